#include "files/file_handle_closer.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/oru/string_util.h"
#include "platform/oru/tool_util.h"
#include "platform/winops/handle_table.h"
#include "platform/winops/win_owners.h"

using winops::Handle;
using winops::UniqueHandle;
using winops::VirtualBlock;
using winops::WinOps;

namespace {

const std::size_t kFirstTableSize = 8192;
const std::size_t kTableSlack = 4096;
const std::uint32_t kNameRecordSize = 4096;
const std::size_t kNameLengthSize = 4;

// s2ws gives UTF-16 on Windows and UTF-32 on Linux; the name record is
// UTF-16 either way.
std::u16string ToUtf16(const std::wstring& wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (const wchar_t c : wide) {
    const std::uint32_t cp = static_cast<std::uint32_t>(c);
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// _wcsnicmp(a, b, n) == 0 in the C locale: ASCII letters without case, up to
// n units or a terminator met in both.
bool EqualNoCase(const char16_t* a, const char16_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Whether a handle valid in this process names the target file. One test
// for the search and for the check just before closing, so a value the
// owner has reused since is recognised the same way.
class TargetFile {
 public:
  // `path` is the prepared path, at least 3 bytes.
  explicit TargetFile(const std::string& path)
      : m_path(path), m_wide(ToUtf16(oru::CStringUtil::s2ws(path))), m_record(kNameRecordSize, 0) {}

  template <class DriveLetterOf>
  bool IsNamedBy(Handle duplicate, DriveLetterOf driveLetterOf) {
    winops::IWinOps& ops = WinOps();
    // Only a non-empty disk file opened for reading can be mapped; pipes,
    // devices and directories never reach the name query (on some of them it
    // would not return).
    UniqueHandle mapping(ops.CreateFileMappingReadOnly(duplicate));
    if (!mapping) return false;
    if (ops.NtQueryInformationFile(duplicate, m_ioStatus, m_record.data(), kNameRecordSize,
                                   winops::kFileNameInformation) != 0) {
      return false;
    }
    const char letter = driveLetterOf(duplicate);
    if (letter < 'C' || letter > 'Z') return false;
    if (std::toupper(static_cast<unsigned char>(m_path[0])) != letter || m_path[1] != ':') return false;

    std::uint32_t nameBytes = 0;
    std::memcpy(&nameBytes, m_record.data(), sizeof nameBytes);
    const std::size_t units = nameBytes / 2;
    if (units > (kNameRecordSize - kNameLengthSize) / 2) return false;
    if (m_wide.size() < 2 || m_wide.size() - 2 != units) return false;
    std::u16string name(units, u'\0');
    std::memcpy(&name[0], m_record.data() + kNameLengthSize, units * 2);
    return EqualNoCase(name.data(), m_wide.data() + 2, units);
  }

 private:
  const std::string& m_path;
  std::u16string m_wide;
  // Zero-filled once; each query overwrites what it answers.
  std::vector<unsigned char> m_record;
  unsigned char m_ioStatus[8] = {};
};

// A duplicate of `value` (owned by `process`) in this process, with the
// owner's access rights; 0 when it cannot be had.
Handle DuplicateIntoSelf(Handle process, Handle value) {
  winops::IWinOps& ops = WinOps();
  Handle duplicate = 0;
  if (!ops.DuplicateHandle(process, value, ops.GetCurrentProcess(), &duplicate, 0, false,
                           winops::kDuplicateSameAccess)) {
    return 0;
  }
  return duplicate;
}

// One query of the handle table into `table`; the NTSTATUS.
std::int32_t QueryHandleTable(const VirtualBlock& table, std::uint32_t& needed) {
  needed = 0;
  if (!table) return -1;  // the larger buffer could not be had
  return WinOps().NtQuerySystemInformation(winops::kSystemHandleInformation, table.Data(),
                                           static_cast<std::uint32_t>(table.Size()), &needed);
}

// The handle table, queried twice 100 ms apart (the first answer sizes the
// buffer when 8192 bytes are too few); an empty block when the second query
// fails too, as when the table outgrew the larger buffer meanwhile.
VirtualBlock ReadHandleTable() {
  VirtualBlock table(kFirstTableSize);
  if (!table) return table;
  std::uint32_t needed = 0;
  if (QueryHandleTable(table, needed) != 0) {
    if (needed == 0) return VirtualBlock();
    table.Reset();
    table = VirtualBlock(static_cast<std::size_t>(needed) + kTableSlack);
  }
  oru::CToolUtil::msleep(100);
  if (QueryHandleTable(table, needed) != 0) return VirtualBlock();
  return table;
}

}  // namespace

CFileHandleCloser::CFileHandleCloser() = default;
CFileHandleCloser::~CFileHandleCloser() = default;

bool CFileHandleCloser::CloseFileHandles(const std::string& path) {
  std::string prepared = path;
  oru::CStringUtil::stringReplace(prepared, "/", "\\");
  if (!FindFileHandles(prepared)) return true;

  winops::IWinOps& ops = WinOps();
  TargetFile target(prepared);
  const auto driveLetterOf = [this](Handle file) { return GetHandleDriveLetter(file); };
  for (const auto& owner : m_mapProcessHandles) {
    UniqueHandle process(ops.OpenProcess(winops::kProcessDupHandle, true, owner.first));
    if (!process) continue;
    for (const Handle value : owner.second) {
      // The owner may have closed the handle since the search and reused the
      // value for something else; closing that would break the other process.
      {
        UniqueHandle check(DuplicateIntoSelf(process.Get(), value));
        if (!check || !target.IsNamedBy(check.Get(), driveLetterOf)) continue;
      }
      Handle duplicate = 0;
      ops.DuplicateHandle(process.Get(), value, ops.GetCurrentProcess(), &duplicate, 0, true,
                          winops::kDuplicateCloseSource);
      UniqueHandle closedCopy(duplicate);
    }
  }
  return true;
}

bool CFileHandleCloser::FindFileHandles(const std::string& path) {
  if (path.size() < 3) return false;
  m_mapProcessHandles.clear();
  TargetFile target(path);
  const auto driveLetterOf = [this](Handle file) { return GetHandleDriveLetter(file); };

  VirtualBlock table = ReadHandleTable();
  const std::size_t count = table ? winops::handle_table::EntryCount(table.Data(), table.Size()) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pid = 0;
    Handle value = 0;
    winops::handle_table::ReadEntry(table.Data(), i, pid, value);
    Handle rawProcess = 0;
    Handle rawDuplicate = 0;
    DupProcessHandle(value, pid, rawProcess, rawDuplicate);
    UniqueHandle process(rawProcess);
    UniqueHandle duplicate(rawDuplicate);
    if (!duplicate) continue;
    if (target.IsNamedBy(duplicate.Get(), driveLetterOf)) m_mapProcessHandles[pid].insert(value);
    duplicate.Reset();
    if (i % 50 == 0) oru::CToolUtil::msleep(1);
  }
  table.Reset();
  return !m_mapProcessHandles.empty();
}

bool CFileHandleCloser::DupProcessHandle(Handle handle, std::uint32_t pid, Handle& process, Handle& duplicate) {
  process = 0;
  duplicate = 0;
  winops::IWinOps& ops = WinOps();
  if (pid == ops.GetCurrentProcessId()) return false;
  process = ops.OpenProcess(winops::kProcessDupHandle, true, pid);
  if (process == 0) return false;
  duplicate = DuplicateIntoSelf(process, handle);
  return duplicate != 0;
}

char CFileHandleCloser::GetHandleDriveLetter(Handle handle) {
  winops::IWinOps& ops = WinOps();
  std::uint32_t fileSerial = 0;
  if (!ops.GetFileVolumeSerial(handle, fileSerial)) return 0;

  const std::uint32_t kUnits = 260;
  char16_t roots[kUnits] = {};
  const std::uint32_t length = ops.GetLogicalDriveStrings(kUnits, roots);
  // When two drives report one serial, the first listed wins.
  std::uint32_t pos = 0;
  while (pos < kUnits && roots[pos] != 0) {
    const char16_t root[] = {roots[pos], u':', u'\\', 0};
    std::uint32_t serial = 0;
    ops.GetVolumeSerial(root, serial);
    if (serial == fileSerial) return static_cast<char>(roots[pos] & 0xDF);
    while (pos < kUnits && roots[pos] != 0) ++pos;
    ++pos;
    if (pos > length) break;
  }
  return 0;
}
