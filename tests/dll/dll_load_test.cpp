// Loads Sorvane.dll at run time, as the agent's host does, and drives the
// lifecycle through the DLL's exported names alone.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows_api.h"
#include "support/temp_agent.h"

namespace {

// Member functions are called with the object as their hidden first
// argument; 32-bit code passes it the thiscall way.
#if defined(__i386__)
#define SV_THISCALL __attribute__((thiscall))
#else
#define SV_THISCALL
#endif

using NewInstanceFn = void* (*)();
using RemoveInstanceFn = void (*)();
using GetInstanceFn = void* (*)();
// GCC warns that thiscall is meant for member functions, and applies it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using InitFn = bool(SV_THISCALL*)(void*);
using UnintFn = void(SV_THISCALL*)(void*);
#pragma GCC diagnostic pop

template <class Fn>
Fn Export(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

TEST(DllLoad, HostDrivesInitAndUnintThroughTheExports) {
  svtest::TempAgent agent;
  HMODULE dll = LoadLibraryA("Sorvane.dll");
  ASSERT_NE(nullptr, dll) << GetLastError();

  auto newInstance = Export<NewInstanceFn>(dll, "_ZN10CSingletonI8CSorvaneE11NewInstanceEv");
  auto removeInstance = Export<RemoveInstanceFn>(dll, "_ZN10CSingletonI8CSorvaneE14RemoveInstanceEv");
  auto storeInstance = Export<GetInstanceFn>(dll, "_ZN10CSingletonI15CSorvanePrivateE11GetInstanceEv");
  auto init = Export<InitFn>(dll, "_ZN8CSorvane4InitEv");
  auto unint = Export<UnintFn>(dll, "_ZN8CSorvane5UnintEv");
  ASSERT_NE(nullptr, newInstance);
  ASSERT_NE(nullptr, removeInstance);
  ASSERT_NE(nullptr, storeInstance);
  ASSERT_NE(nullptr, init);
  ASSERT_NE(nullptr, unint);

  void* sorvane = newInstance();
  ASSERT_NE(nullptr, sorvane);
  EXPECT_EQ(nullptr, storeInstance());
  ASSERT_TRUE(init(sorvane));
  EXPECT_NE(nullptr, storeInstance());
  EXPECT_TRUE(std::filesystem::is_regular_file(agent.StoreRoot() + "/vestradb/webshell.db"));
  unint(sorvane);
  EXPECT_EQ(nullptr, storeInstance());
  removeInstance();

  // The entry point reports success for every notification: unloading and
  // loading again works.
  EXPECT_TRUE(FreeLibrary(dll));
  dll = LoadLibraryA("Sorvane.dll");
  ASSERT_NE(nullptr, dll);
  EXPECT_TRUE(FreeLibrary(dll));
}

}  // namespace
