#include <filesystem>

#include <gtest/gtest.h>

#include "module/sorvane.h"
#include "platform/oru/log_message.h"
#include "platform/windows_api.h"
#include "support/log_recorder.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

// A database that another process holds open without sharing cannot be
// read by the agent: Init fails with the engine's code and the file stays.
TEST(StoreLockedDb, DatabaseHeldWithoutSharingFailsToOpenAndIsLeftAlone) {
  TempAgent agent;
  const std::string db = agent.StoreRoot() + "/vestradb/webshell.db";
  std::filesystem::create_directories(agent.StoreRoot() + "/vestradb");
  WriteFileBytes(db, "held by someone else");
  HANDLE holder = CreateFileA(db.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder) << GetLastError();

  LogRecorder log;
  CSorvane* sorvane = CSingleton<CSorvane>::NewInstance();
  EXPECT_FALSE(sorvane->Init());
  EXPECT_TRUE(log.Has(oru::OruLogError, "SorvanePrivate", 90, "open webshell db err:14"));
  ShutDownModule(sorvane);

  CloseHandle(holder);
  EXPECT_EQ("held by someone else", ReadFileBytes(db));
}

}  // namespace
}  // namespace svtest
