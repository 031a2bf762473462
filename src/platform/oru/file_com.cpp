/*
 * Wraps one file, named by a path, over the environment's file calls. open takes ownership of a
 * raw handle, reading, writing and flushing borrow it for one call, and close or the destructor
 * gives it up. Size, permissions and removal can also work by name with nothing open. Calls that
 * fail with a code keep it in m_nError, which a later success does not clear, so look at it only
 * after a failure.
 */
#include "platform/oru/file_com.h"

#include <utility>

#include "platform/oru/env.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

using detail::Fail;

constexpr std::intptr_t kClosedFile = CFsHandle::kNone;

// Fewer bytes than asked for is a failure with `shortCode`.
bool Transferred(int err, std::uint32_t done, std::uint32_t count, int shortCode, int& error) {
  if (err == 0 && done == count) return true;
  // The environment's own code wins; with err 0, 10 bytes moved out of 16 asked for end up as
  // shortCode.
  error = Fail(err != 0 ? err : shortCode);
  return false;
}

}  // namespace

CFileCom::CFileCom(const std::string& path) : m_strPath(path), m_hFile(kClosedFile), m_nError(0) {}

CFileCom::~CFileCom() { close(); }

CFileCom::CFileCom(CFileCom&& other) noexcept
    : m_strPath(std::move(other.m_strPath)), m_hFile(other.m_hFile), m_nError(other.m_nError) {
  // Marked closed so that the two destructors do not both close the same handle.
  other.m_hFile = kClosedFile;
}

CFileCom& CFileCom::operator=(CFileCom&& other) noexcept {
  // Without this test, moving an object onto itself would close its own file.
  if (this != &other) {
    close();
    m_strPath = std::move(other.m_strPath);
    m_hFile = other.m_hFile;
    m_nError = other.m_nError;
    other.m_hFile = kClosedFile;
  }
  return *this;
}

bool CFileCom::open(int flag) {
  // Done before the flag is checked, so a refused flag or a failed open also leaves the object
  // closed.
  close();
  IFileSystem::PathAccess access;
  switch (flag) {
    case FileComReadOnly:
      access = IFileSystem::PathAccess::Read;
      break;
    case FileComWriteOnly:
      access = IFileSystem::PathAccess::Write;
      break;
    case FileComReadWrite:
      access = IFileSystem::PathAccess::ReadWrite;
      break;
    default:
      m_nError = Fail(detail::ErrInvalidArg());
      return false;
  }
  CFsHandle file;
  if (const int err = Env().OpenPath(m_strPath, access, file)) {
    m_nError = Fail(err);
    return false;
  }
  // Ownership passes to the member; otherwise the local handle would close the file on return.
  m_hFile = file.release();
  return true;
}

bool CFileCom::isOpen() const { return m_hFile != kClosedFile; }

void CFileCom::close() {
  if (m_hFile == kClosedFile) return;
  // A temporary owner takes the raw handle back just to close it.
  CFsHandle(m_hFile, m_strPath).reset();
  m_hFile = kClosedFile;
}

// An open file is measured through its handle, a closed one by name with a final link followed. An
// empty file gives 0 and a failure -1, so test for a negative result.
std::int64_t CFileCom::size() {
  std::int64_t bytes = 0;
  if (isOpen()) {
    if (const int err = Env().SizeOf(CFsHandle::Borrowed(m_hFile, m_strPath), bytes)) {
      m_nError = Fail(err);
      return -1;
    }
    return bytes;
  }
  FsInfo info;
  if (const int err = Env().InfoOfPath(m_strPath, true, info)) {
    m_nError = Fail(err);
    return -1;
  }
  if (info.kind == FsInfo::Directory) {
    m_nError = Fail(detail::ErrIsDirectory());
    return -1;
  }
  return info.size;
}

// False does not mean that nothing arrived: after a short read, done tells how many bytes at the
// front of the buffer count.
bool CFileCom::read(void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!isOpen()) {
    m_nError = Fail(detail::ErrBadHandle());
    return false;
  }
  const int err = Env().ReadFully(CFsHandle::Borrowed(m_hFile, m_strPath), buffer, count, done);
  return Transferred(err, done, count, detail::ErrEndOfFile(), m_nError);
}

bool CFileCom::write(const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!isOpen()) {
    m_nError = Fail(detail::ErrBadHandle());
    return false;
  }
  const int err = Env().WriteFully(CFsHandle::Borrowed(m_hFile, m_strPath), buffer, count, done);
  return Transferred(err, done, count, detail::ErrDiskFull(), m_nError);
}

bool CFileCom::flush() {
  if (!isOpen()) {
    m_nError = Fail(detail::ErrBadHandle());
    return false;
  }
  IEnv& env = Env();
  // The folder is synced only once the file's own sync has worked, so m_nError holds the first
  // failure.
  int err = env.Sync(CFsHandle::Borrowed(m_hFile, m_strPath));
  // A new file's name must survive a power cut as well as its bytes.
  if (err == 0) err = env.SyncParentOf(m_strPath);
  if (err != 0) {
    m_nError = Fail(err);
    return false;
  }
  return true;
}

// Reports no failure and promises nothing about the disk; use flush where the data must last.
void CFileCom::startFlush() {
  if (isOpen()) Env().StartWriteback(CFsHandle::Borrowed(m_hFile, m_strPath));
}

// A directory at the path gives false.
bool CFileCom::exists() const {
  const detail::EntryKind kind = detail::QueryEntry(m_strPath);
  return kind == detail::EntryKind::File || kind == detail::EntryKind::Other;
}

bool CFileCom::remove() {
  // An open handle of our own would leave the name pending deletion on
  // Windows until it closes.
  close();
  if (const int err = Env().RemovePath(m_strPath)) {
    m_nError = Fail(err);
    return false;
  }
  return true;
}

// Goes by the path even while the file is open, so it acts on what the name leads to now.
bool CFileCom::SetPermissions(std::uint32_t word) {
  if (const int err = Env().SetPermissionWordOfPath(m_strPath, word)) {
    m_nError = Fail(err);
    return false;
  }
  return true;
}

}  // namespace oru
