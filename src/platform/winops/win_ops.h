// The Windows operations that file deletion and handle release need, behind
// one interface, so that the logic above them is written once:
//  - Win32: the real calls (Windows builds). NtQuerySystemInformation and
//    NtQueryInformationFile are resolved from the loaded ntdll.dll while the
//    module loads; without them the handle table reads as failed.
//  - POSIX: the Linux counterparts. The attributes that block deletion are
//    the immutable and append-only inode flags, reported and cleared as the
//    read-only and system bits; error texts come from strerror; an open file
//    never blocks unlink, so the handle table is empty.
//  - Simulated, for tests (tests/support): processes, handles, drives.
// Handles and codes are plain integers; 0 is no handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/export.h"

namespace winops {

using Handle = std::uintptr_t;

// File attribute bits, as Windows numbers them.
const std::uint32_t kAttrReadOnly = 0x1;
const std::uint32_t kAttrHidden = 0x2;
const std::uint32_t kAttrSystem = 0x4;

const std::uint32_t kProcessDupHandle = 0x40;
const std::uint32_t kDuplicateCloseSource = 0x1;
const std::uint32_t kDuplicateSameAccess = 0x2;

const std::uint32_t kSystemHandleInformation = 16;
const std::uint32_t kFileNameInformation = 9;

class WINOPS_API IWinOps {
 public:
  virtual ~IWinOps();

  // GetFileAttributesA / SetFileAttributesA, through the file-system seam
  // (oru::IFileSystem::AttributesOfPath). False when they cannot be read or
  // written; the thread's last error is set then.
  virtual bool GetFileAttributes(const std::string& path, std::uint32_t& attributes) = 0;
  virtual bool SetFileAttributes(const std::string& path, std::uint32_t attributes) = 0;

  // The system's US-English message text of an error code, its trailing
  // line break included (FormatMessageA with 0x1100, then from netmsg.dll
  // with 0x1900); false when neither has one.
  virtual bool FormatSystemMessage(int code, std::string& text) = 0;
  // The thread's last error: GetLastError / errno.
  virtual int GetLastError() = 0;
  virtual void SetLastError(int code) = 0;

  virtual std::uint32_t GetCurrentProcessId() = 0;
  virtual Handle GetCurrentProcess() = 0;
  virtual Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) = 0;
  virtual bool DuplicateHandle(Handle sourceProcess, Handle source, Handle targetProcess, Handle* target,
                               std::uint32_t access, bool inherit, std::uint32_t options) = 0;
  virtual bool CloseHandle(Handle handle) = 0;

  // VirtualAlloc(MEM_COMMIT, PAGE_READWRITE): zero-filled; null on failure.
  virtual void* VirtualAlloc(std::size_t size) = 0;
  virtual void VirtualFree(void* block) = 0;
  // NtQuerySystemInformation; the NTSTATUS, 0 on success.
  virtual std::int32_t NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                                std::uint32_t* needed) = 0;
  // NtQueryInformationFile; `ioStatus` is the 8-byte I/O status block.
  virtual std::int32_t NtQueryInformationFile(Handle file, void* ioStatus, void* buffer, std::uint32_t size,
                                              std::uint32_t infoClass) = 0;

  // CreateFileMappingW(file, no attributes, PAGE_READONLY, 0, 0, no name).
  virtual Handle CreateFileMappingReadOnly(Handle file) = 0;
  // The volume serial number from GetFileInformationByHandle.
  virtual bool GetFileVolumeSerial(Handle file, std::uint32_t& serial) = 0;
  // GetLogicalDriveStringsW: the roots "C:\" ... each terminated, then an
  // empty one; the number of units written.
  virtual std::uint32_t GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) = 0;
  // GetVolumeInformationW of a root such as u"C:\\", serial number only.
  virtual bool GetVolumeSerial(const char16_t* root, std::uint32_t& serial) = 0;
};

// Whether a system error code means access denied: 5 on Windows, EACCES or
// EPERM on Linux.
WINOPS_API bool IsAccessDenied(int code);
// Whether it means that another process holds the file without sharing it:
// 32 or 33 on Windows; never on Linux, where an open file blocks nothing.
WINOPS_API bool IsSharingViolation(int code);
// Whether another process keeps the file from being opened or taken now:
// a sharing violation on Windows; a lease or busy file on Linux.
WINOPS_API bool IsHeldByAnother(int code);

// The operations of this platform, or those a test installed.
WINOPS_API IWinOps& WinOps();
#if defined(SORVANE_FAULT_INJECTION)
// Test-only: route every call to `ops` (null goes back to the platform's).
WINOPS_API void SetWinOpsForTesting(IWinOps* ops);
#endif

}  // namespace winops
