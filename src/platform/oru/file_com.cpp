#include "platform/oru/file_com.h"

#include <utility>

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_com_sys.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

using detail::Fail;
using detail::kClosedFile;

// Whether an operation on the open file may go ahead: the file must be open
// and the fault seam must not claim the operation.
bool MayUse(bool open, CFaultSeam::Op op, int& err) {
  if (!open) {
    err = Fail(detail::ErrBadHandle());
    return false;
  }
  return !detail::Injected(op, err);
}

// Moves exactly `count` bytes, one system call at a time; a call that moves
// nothing ends it with `shortCode`.
template <typename Byte, typename Step>
bool TransferAll(std::intptr_t file, Byte* buffer, std::uint32_t count, std::uint32_t& done,
                 int shortCode, Step step, int& err) {
  while (done < count) {
    std::uint32_t n = 0;
    if (!step(file, buffer + done, count - done, n)) {
      err = detail::LastSystemError();
      return false;
    }
    if (n == 0) {
      err = Fail(shortCode);
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

CFileCom::CFileCom(const std::string& path) : m_strPath(path), m_hFile(kClosedFile), m_nError(0) {}

CFileCom::~CFileCom() { close(); }

CFileCom::CFileCom(CFileCom&& other) noexcept
    : m_strPath(std::move(other.m_strPath)), m_hFile(other.m_hFile), m_nError(other.m_nError) {
  other.m_hFile = kClosedFile;
}

CFileCom& CFileCom::operator=(CFileCom&& other) noexcept {
  if (this != &other) {
    close();
    m_strPath = std::move(other.m_strPath);
    m_hFile = other.m_hFile;
    m_nError = other.m_nError;
    other.m_hFile = kClosedFile;
  }
  return *this;
}

bool CFileCom::isOpen() const { return m_hFile != kClosedFile; }

bool CFileCom::read(void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!MayUse(isOpen(), CFaultSeam::OpRead, m_nError)) return false;
  return TransferAll(m_hFile, static_cast<char*>(buffer), count, done, detail::ErrEndOfFile(),
                     detail::ReadSome, m_nError);
}

bool CFileCom::write(const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!MayUse(isOpen(), CFaultSeam::OpWrite, m_nError)) return false;
  return TransferAll(m_hFile, static_cast<const char*>(buffer), count, done,
                     detail::ErrDiskFull(), detail::WriteSome, m_nError);
}

bool CFileCom::flush() {
  if (!MayUse(isOpen(), CFaultSeam::OpFlush, m_nError)) return false;
  if (!detail::SyncFile(m_hFile)) {
    m_nError = detail::LastSystemError();
    return false;
  }
  // A new file's name must survive a power cut as well as its bytes.
  int err = 0;
  if (!detail::SyncEntry(m_strPath, err)) {
    m_nError = err;
    return false;
  }
  return true;
}

void CFileCom::startFlush() {
  if (isOpen()) detail::StartWriteback(m_hFile);
}

bool CFileCom::exists() const {
  const detail::EntryKind kind = detail::QueryEntry(m_strPath);
  return kind == detail::EntryKind::File || kind == detail::EntryKind::Other;
}

}  // namespace oru
