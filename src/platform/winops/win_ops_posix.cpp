// The Linux counterparts of the Windows operations.
//
// Attributes: what blocks deleting a file here are the inode flags, so they
// stand in for the attribute bits:
//   immutable (FS_IMMUTABLE_FL)   <-> read-only (0x1)
//   append-only (FS_APPEND_FL)    <-> system (0x4)
//   hidden (0x2) has no counterpart: never reported, ignored when written.
// Clearing the read-only, hidden and system bits, as deletion does, clears
// both flags. A file system without inode flags, and anything that is not a
// regular file or directory (a symbolic link is removed as itself, whatever
// its target's flags), reports 0. A missing file fails with errno.
//
// Handles: an open file never blocks unlink, so the handle table is read
// successfully and is empty; nothing that would touch another process
// exists.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/oru/file_system.h"
#include "platform/winops/handle_table.h"
#include "platform/winops/win_ops.h"
#include "platform/winops/win_ops_platform.h"

namespace winops {

namespace {

const std::int32_t kStatusNotImplemented = static_cast<std::int32_t>(0xC0000002u);
const Handle kCurrentProcessPseudo = ~static_cast<Handle>(0);

// strerror_r comes in a GNU and an XSI form; take whichever this C library has.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

class PosixOps final : public IWinOps {
 public:
  bool GetFileAttributes(const std::string& path, std::uint32_t& attributes) override {
    const int savedErrno = errno;
    std::uint32_t read = 0;
    if (const int err = oru::FileSystem().AttributesOfPath(path, read)) {
      errno = err;
      return false;
    }
    errno = savedErrno;
    attributes = read;
    return true;
  }

  bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override {
    if (const int err = oru::FileSystem().SetAttributesOfPath(path, attributes)) {
      errno = err;
      return false;
    }
    return true;
  }

  bool FormatSystemMessage(int code, std::string& text) override {
    const int savedErrno = errno;
    char buffer[256] = {};
    const char* message = ErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
    errno = savedErrno;
    if (message == nullptr || *message == '\0') return false;
    text = message;
    return true;
  }

  int GetLastError() override { return errno; }
  void SetLastError(int code) override { errno = code; }

  std::uint32_t GetCurrentProcessId() override { return static_cast<std::uint32_t>(::getpid()); }
  Handle GetCurrentProcess() override { return kCurrentProcessPseudo; }

  Handle OpenProcess(std::uint32_t, bool, std::uint32_t) override {
    errno = ENOSYS;
    return 0;
  }

  bool DuplicateHandle(Handle, Handle, Handle, Handle* target, std::uint32_t, bool, std::uint32_t) override {
    if (target != nullptr) *target = 0;
    errno = ENOSYS;
    return false;
  }

  bool CloseHandle(Handle handle) override {
    if (handle == kCurrentProcessPseudo) return true;
    errno = EBADF;
    return false;
  }

  void* VirtualAlloc(std::size_t size) override { return std::calloc(1, size); }
  void VirtualFree(void* block) override { std::free(block); }

  std::int32_t NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                        std::uint32_t* needed) override {
    if (needed != nullptr) *needed = 0;
    if (infoClass != kSystemHandleInformation) return kStatusNotImplemented;
    const std::uint32_t empty = static_cast<std::uint32_t>(handle_table::BytesFor(0));
    if (buffer == nullptr || size < empty) {
      if (needed != nullptr) *needed = empty;
      return static_cast<std::int32_t>(0xC0000004u);  // info length mismatch
    }
    handle_table::WriteCount(buffer, 0);
    return 0;
  }

  std::int32_t NtQueryInformationFile(Handle, void*, void*, std::uint32_t, std::uint32_t) override {
    return kStatusNotImplemented;
  }

  Handle CreateFileMappingReadOnly(Handle) override {
    errno = EBADF;
    return 0;
  }

  bool GetFileVolumeSerial(Handle, std::uint32_t&) override {
    errno = EBADF;
    return false;
  }

  std::uint32_t GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) override {
    if (units > 0 && buffer != nullptr) buffer[0] = 0;
    return 0;
  }

  bool GetVolumeSerial(const char16_t*, std::uint32_t&) override {
    errno = ENOENT;
    return false;
  }
};

}  // namespace

IWinOps& PlatformWinOps() {
  static PosixOps ops;
  return ops;
}

}  // namespace winops
