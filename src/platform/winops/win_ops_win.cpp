/*
 * Carries out the IWinOps calls with Win32 functions, and two of them with native entry points of
 * ntdll.dll. PlatformWinOps hands out one Win32Ops object, which has no fields: what calls share
 * is g_nt, filled at load, and the thread's last error. A Win32 call that fails leaves its code
 * there, so it must be read before another call replaces it, while the two native queries return
 * their status directly. Handles pass through ToWin on the way in and FromWin on the way out.
 */
#include "platform/windows_api.h"

// <windows.h> maps these names to their A/W forms; here they are the
// interface's own names.
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetLogicalDriveStrings

#include <cstring>

#include "platform/oru/file_system.h"
#include "platform/winops/win_ops.h"
#include "platform/winops/win_ops_platform.h"

namespace winops {

namespace {

using NtQuerySystemInformationFn = LONG(NTAPI*)(ULONG infoClass, PVOID buffer, ULONG size, PULONG needed);
using NtQueryInformationFileFn = LONG(NTAPI*)(HANDLE file, PVOID ioStatus, PVOID buffer, ULONG size, ULONG infoClass);

// Negative as a signed number (-1073741822), like the native error statuses, so a test for a
// status below zero takes it as a failure.
const std::int32_t kStatusNotImplemented = static_cast<std::int32_t>(0xC0000002u);

// Null when the module is null or does not export the name, so test the result before calling it.
// Nothing checks Fn against the real function: its parameters and calling convention must match.
template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void(*)(), the one function type any other converts to cleanly.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The two native entry points, looked up in the already loaded ntdll.dll
// while the module loads (before any export can run) and never changed.
struct NtEntryPoints {
  NtEntryPoints()
      : querySystemInformation(
            Lookup<NtQuerySystemInformationFn>(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")),
        queryInformationFile(
            Lookup<NtQueryInformationFileFn>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")) {}
  NtQuerySystemInformationFn querySystemInformation;
  NtQueryInformationFileFn queryInformationFile;
};

const NtEntryPoints g_nt;

HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
// A null HANDLE becomes 0, but INVALID_HANDLE_VALUE does not, so a test against 0 misses it.
Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

// Owners of what FormatMessageA allocates and of the message module.
struct LocalText {
  char* text = nullptr;
  ~LocalText() {
    if (text != nullptr) LocalFree(text);
  }
};
struct LoadedModule {
  HMODULE module = nullptr;
  // Runs when the netmsg lookup's block ends, before the saved last error is put back.
  ~LoadedModule() {
    if (module != nullptr) FreeLibrary(module);
  }
};

const DWORD kEnglishUs = 0x409;

// The flags must include FORMAT_MESSAGE_ALLOCATE_BUFFER: only then is the buffer argument read as
// the address of a pointer to fill, which is why &out.text is cast.
DWORD FormatInto(DWORD flags, HMODULE source, DWORD code, LocalText& out) {
  return FormatMessageA(flags, source, code, kEnglishUs, reinterpret_cast<LPSTR>(&out.text), 0, nullptr);
}

class Win32Ops final : public IWinOps {
 public:
  bool GetFileAttributes(const std::string& path, std::uint32_t& attributes) override {
    std::uint32_t read = 0;
    // The file system returns its error code; storing it as the last error makes this fail as a
    // Win32 call would, with `attributes` untouched.
    if (const int err = oru::FileSystem().AttributesOfPath(path, read)) {
      ::SetLastError(static_cast<DWORD>(err));
      return false;
    }
    attributes = read;
    return true;
  }

  bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override {
    if (const int err = oru::FileSystem().SetAttributesOfPath(path, attributes)) {
      ::SetLastError(static_cast<DWORD>(err));
      return false;
    }
    return true;
  }

  bool FormatSystemMessage(int code, std::string& text) override {
    // The caller reports the code it had; looking up its text must not
    // replace the thread's last error.
    const DWORD saved = ::GetLastError();
    // Keeps the bits of a negative code: -2147024891 is looked up as 0x80070005.
    const DWORD dwCode = static_cast<DWORD>(code);
    LocalText message;
    DWORD length = FormatInto(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, dwCode, message);
    if (length == 0 || message.text == nullptr) {
      // Network error texts live in netmsg.dll (absent under Wine).
      LoadedModule netmsg;
      // The flag maps the file without running its DllMain or loading its imports, which is enough
      // to read message texts.
      netmsg.module = LoadLibraryExW(L"netmsg.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
      if (netmsg.module != nullptr) {
        length = FormatInto(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM,
                            netmsg.module, dwCode, message);
      }
    }
    const bool found = length != 0 && message.text != nullptr;
    // The line break that system texts usually end in is kept. When nothing was found, `text`
    // stays as it was.
    if (found) text.assign(message.text, length);
    ::SetLastError(saved);
    return found;
  }

  int GetLastError() override { return static_cast<int>(::GetLastError()); }
  void SetLastError(int code) override { ::SetLastError(static_cast<DWORD>(code)); }

  std::uint32_t GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
  // A pseudo handle: it needs no closing, and in another process it would mean that process.
  Handle GetCurrentProcess() override { return FromWin(::GetCurrentProcess()); }

  Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
    return FromWin(::OpenProcess(access, inherit ? TRUE : FALSE, pid));
  }

  bool DuplicateHandle(Handle sourceProcess, Handle source, Handle targetProcess, Handle* target, std::uint32_t access,
                       bool inherit, std::uint32_t options) override {
    HANDLE duplicate = nullptr;
    const BOOL ok =
        ::DuplicateHandle(ToWin(sourceProcess), ToWin(source), ToWin(targetProcess),
                          target != nullptr ? &duplicate : nullptr, access, inherit ? TRUE : FALSE, options);
    // The duplicate's value is valid in the target process, so only there can it be used or
    // closed.
    if (target != nullptr) *target = ok ? FromWin(duplicate) : 0;
    return ok != FALSE;
  }

  bool CloseHandle(Handle handle) override { return ::CloseHandle(ToWin(handle)) != FALSE; }

  // With no address given, MEM_COMMIT reserves the pages too; they start zeroed.
  void* VirtualAlloc(std::size_t size) override { return ::VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE); }
  void VirtualFree(void* block) override {
    // MEM_RELEASE requires size 0 and the very address VirtualAlloc returned.
    if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
  }

  std::int32_t NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                        std::uint32_t* needed) override {
    // Without the entry point the table reads as failed with nothing
    // needed, so the release finds no handles.
    ULONG length = 0;
    const std::int32_t status = g_nt.querySystemInformation != nullptr
                                    ? g_nt.querySystemInformation(infoClass, buffer, size, &length)
                                    : kStatusNotImplemented;
    if (needed != nullptr) *needed = length;
    return status;
  }

  std::int32_t NtQueryInformationFile(Handle file, void* ioStatus, void* buffer, std::uint32_t size,
                                      std::uint32_t infoClass) override {
    if (g_nt.queryInformationFile == nullptr) return kStatusNotImplemented;
    // The kernel writes two pointer-sized fields, 16 bytes in a 64-bit
    // process; the caller's block is the 8 bytes of a 32-bit one.
    struct {
      void* status;
      ULONG_PTR information;
    } block = {nullptr, 0};
    const std::int32_t status = g_nt.queryInformationFile(ToWin(file), &block, buffer, size, infoClass);
    // In a 64-bit process these 8 bytes cover the status field alone; in a 32-bit one they hold
    // both fields, 4 bytes each.
    if (ioStatus != nullptr) std::memcpy(ioStatus, &block, 8);
    return status;
  }

  Handle CreateFileMappingReadOnly(Handle file) override {
    // Sizes of 0 map the file at its current length, so an empty file fails. Failure gives 0.
    return FromWin(CreateFileMappingW(ToWin(file), nullptr, PAGE_READONLY, 0, 0, nullptr));
  }

  bool GetFileVolumeSerial(Handle file, std::uint32_t& serial) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(ToWin(file), &info)) return false;
    serial = info.dwVolumeSerialNumber;
    return true;
  }

  std::uint32_t GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) override {
    return GetLogicalDriveStringsW(units, reinterpret_cast<wchar_t*>(buffer));
  }

  bool GetVolumeSerial(const char16_t* root, std::uint32_t& serial) override {
    DWORD value = 0;
    // The root needs its trailing backslash, as GetLogicalDriveStrings gives it.
    if (!GetVolumeInformationW(reinterpret_cast<const wchar_t*>(root), nullptr, 0, &value, nullptr, nullptr, nullptr,
                               0)) {
      return false;
    }
    serial = value;
    return true;
  }
};

}  // namespace

IWinOps& PlatformWinOps() {
  // Built on the first call, once even when threads race, and owned here: callers must not delete
  // it.
  static Win32Ops ops;
  return ops;
}

}  // namespace winops
