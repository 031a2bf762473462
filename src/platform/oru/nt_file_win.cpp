/*
 * Opens, lists, renames and deletes entries relative to folder handles, through ntdll functions
 * looked up once at run time. NtName turns names into counted UTF-16 and ErrorOf turns failed
 * statuses into Windows error codes. OpenAt repeats Create through OpenBeforeDeadline while an
 * oplock is being broken; Create in turn calls CreateOnce, and remembers for the whole process
 * when the system refuses the don't-reparse flag. RenameOpened and Dispose act on an entry the
 * caller has already opened, for instance with OpenForDelete.
 */
#include "platform/oru/nt_file_win.h"

#include <winternl.h>

#include <atomic>
#include <cstring>

#include "platform/oru/env.h"
#include "platform/oru/fs_path_win.h"
#include "platform/oru/open_deadline.h"

namespace oru::winfs {

namespace {

// NTSTATUS values (ntstatus.h clashes with <windows.h>).
constexpr NTSTATUS kOplockBreakInProgress = static_cast<NTSTATUS>(0x00000108L);
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kReparsePointEncountered = static_cast<NTSTATUS>(0xC000050BL);

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kObjDontReparse = 0x1000;
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kSynchronousIo = 0x00000020;
constexpr ULONG kCompleteIfOplocked = 0x00000100;
constexpr ULONG kBackupIntent = 0x00004000;

// A reparse point met on the way, which the open was told not to cross:
// what Windows answers when it will not resolve a name.
constexpr int kWillNotResolve = ERROR_CANT_RESOLVE_FILENAME;

// How long an open waits on an oplock being broken before it gives up.
constexpr OpenDeadline kOplockDeadline{50, 2000};

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

// Usable only as a whole: the functions that call through this table test complete() first and
// return ERROR_PROC_NOT_FOUND, so a null pointer is not called.
struct Ntdll {
  NtCreateFileFn createFile = nullptr;
  NtQueryDirectoryFileFn queryDirectory = nullptr;
  NtSetInformationFileFn setInformation = nullptr;
  RtlNtStatusToDosErrorFn toDosError = nullptr;
  bool complete() const {
    return createFile != nullptr && queryDirectory != nullptr && setInformation != nullptr && toDosError != nullptr;
  }
};

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  // The step through a plain function pointer type keeps compilers from warning about a cast
  // between mismatched function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const Ntdll& Api() {
  // Filled in once, on first use, even with several threads calling. GetModuleHandleW adds no
  // reference to ntdll, so there is nothing to release.
  static const Ntdll api = [] {
    Ntdll found;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return found;
    found.createFile = Find<NtCreateFileFn>(ntdll, "NtCreateFile");
    found.queryDirectory = Find<NtQueryDirectoryFileFn>(ntdll, "NtQueryDirectoryFile");
    found.setInformation = Find<NtSetInformationFileFn>(ntdll, "NtSetInformationFile");
    found.toDosError = Find<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
    return found;
  }();
  return api;
}

int ErrorOf(NTSTATUS status) {
  // Success and informational statuses are non-negative and become 0. That includes
  // kOplockBreakInProgress, which OpenAt therefore tests before it looks for errors. Warnings and
  // errors have the top bit set and are negative.
  if (status >= 0) return 0;
  if (status == kReparsePointEncountered) return kWillNotResolve;
  const ULONG code = Api().toDosError(status);
  // A failed status must not come back as 0, which callers read as success.
  return code != 0 ? static_cast<int>(code) : ERROR_GEN_FAILURE;
}

// A name as the NT calls take it: counted UTF-16, no terminator.
class NtName {
 public:
  int Set(const std::string& name) {
    if (!Wide(name, m_text)) return ERROR_NO_UNICODE_TRANSLATION;
    // UNICODE_STRING counts bytes in a USHORT, so a name may have at most 32767 units (0xFFFE
    // bytes). One unit more is 65536 bytes, which would wrap to a length of 0.
    if (m_text.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
    // Points into m_text, so the string from get() holds only while this object stays in place and
    // m_text is unchanged.
    m_string.Buffer = m_text.empty() ? nullptr : &m_text[0];
    m_string.Length = static_cast<USHORT>(m_text.size() * sizeof(wchar_t));
    m_string.MaximumLength = m_string.Length;
    return 0;
  }
  UNICODE_STRING* get() { return &m_string; }
  const std::wstring& text() const { return m_text; }

 private:
  std::wstring m_text;
  UNICODE_STRING m_string{};
};

// Whether OBJ_DONT_REPARSE may be given: systems before it refuse the open
// as a whole with STATUS_INVALID_PARAMETER.
std::atomic<bool> g_dontReparse{true};

NTSTATUS CreateOnce(HANDLE dir, NtName& name, const NtOpen& how, ULONG objectFlags, HANDLE& out) {
  OBJECT_ATTRIBUTES attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = dir;
  attributes.ObjectName = name.get();
  attributes.Attributes = objectFlags;
  attributes.SecurityDescriptor = how.security;
  IO_STATUS_BLOCK io;
  std::memset(&io, 0, sizeof io);
  // Synchronous I/O needs SYNCHRONIZE in the access mask, which the call below adds. With
  // kCompleteIfOplocked the call returns kOplockBreakInProgress at once instead of blocking until
  // the oplock's holder lets go.
  ULONG options = how.options | kSynchronousIo | kCompleteIfOplocked;
  if (!how.followLink) options |= kOpenReparsePoint;
  if (how.backup) options |= kBackupIntent;
  out = nullptr;
  return Api().createFile(&out, how.access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                          how.attributes, how.share, how.disposition, options, nullptr, 0);
}

NTSTATUS Create(HANDLE dir, NtName& name, const NtOpen& how, HANDLE& out) {
  ULONG flags = kObjCaseInsensitive;
  // An open that follows a link has to cross a reparse point, so the flag is left out there.
  const bool dontReparse = !how.followLink && g_dontReparse.load();
  if (dontReparse) flags |= kObjDontReparse;
  NTSTATUS status = CreateOnce(dir, name, how, flags, out);
  // The status may also come from another bad argument, so the same open is repeated without the
  // flag. Only a different answer proves that the flag was the cause; if the second try is refused
  // alike, the flag stays in use for later opens.
  if (dontReparse && status == kInvalidParameter) {
    status = CreateOnce(dir, name, how, flags & ~kObjDontReparse, out);
    // Refused for the flag alone: this system does not have it.
    if (status != kInvalidParameter) g_dontReparse.store(false);
  }
  return status;
}

}  // namespace

int OpenAt(HANDLE dir, const std::string& name, const NtOpen& how, ScopedHandle& out, NtOutcome* outcome) {
  out.reset();
  if (!Api().complete()) return ERROR_PROC_NOT_FOUND;
  // With a null root directory NtCreateFile would take the name as a full object path instead of
  // one inside a folder.
  if (dir == nullptr || dir == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  NtName nt;
  if (const int rc = nt.Set(name)) return rc;
  if (how.backup) EnableBackupPrivileges();
  NTSTATUS last = 0;
  const auto attempt = [&](bool& pending) {
    HANDLE h = nullptr;
    last = Create(dir, nt, how, h);
    if (last == kOplockBreakInProgress) {
      // Opened, but the holder of the oplock has yet to let go: anything
      // done through this handle would wait on it for as long as it likes.
      CloseHandle(h);
      pending = true;
      return 0;
    }
    if (last < 0) return ErrorOf(last);
    out.reset(h);
    return 0;
  };
  const auto pause = [](std::uint32_t ms) { oru::Env().SleepMilliseconds(ms); };
  // With pauses of 50 ms and a deadline of 2000 ms, an open that stays blocked is tried 41 times
  // with 40 pauses between. Blocked tries store no handle, so out is then empty.
  const int rc = OpenBeforeDeadline(attempt, pause, kOplockDeadline, ERROR_SHARING_VIOLATION);
  if (outcome != nullptr) {
    // After giving up, status is still kOplockBreakInProgress, which is not negative: success is
    // told by the return code, not by this field. The earlier returns above leave outcome
    // untouched.
    outcome->status = last;
    outcome->isFolder = last == kFileIsADirectory;
  }
  return rc;
}

int AttributesAt(HANDLE dir, const std::string& name, DWORD& attributes) {
  attributes = INVALID_FILE_ATTRIBUTES;
  if (!Api().complete()) return ERROR_PROC_NOT_FOUND;
  NtName nt;
  if (const int rc = nt.Set(name)) return rc;
  // The folder's own listing of that one name, through a handle of its own
  // (a listing keeps its place in the handle). Wine reports a Unix link as
  // a reparse point in a listing, not in a query of the opened entry.
  ScopedHandle lister(ReOpenFile(dir, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS));
  if (!lister.valid()) return LastError();
  // 8 KiB, held as 64-bit units so that the entries read from it are aligned.
  std::vector<ULONGLONG> buffer(1024);
  // The name is taken as a pattern: only the entry of that very name counts,
  // however many others it matches.
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io;
    std::memset(&io, 0, sizeof io);
    const NTSTATUS status = Api().queryDirectory(lister.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                                                 static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                                 FileDirectoryInformation, FALSE, nt.get(), restart);
    if (status == kNoMoreFiles || status == kNoSuchFile) return ERROR_FILE_NOT_FOUND;
    if (status < 0) return ErrorOf(status);
    const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
    for (ULONG offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(base + offset);
      // Listed names have no terminator and their length is in bytes, so it is halved to count
      // UTF-16 units.
      const int len = static_cast<int>(entry->FileNameLength / sizeof(wchar_t));
      // Compared without regard to case, as the opens look names up with kObjCaseInsensitive.
      if (CompareStringOrdinal(entry->FileName, len, nt.text().data(), static_cast<int>(nt.text().size()), TRUE) ==
          CSTR_EQUAL) {
        attributes = entry->FileAttributes;
        return 0;
      }
      // The offset is relative to the current entry, and 0 marks the last one in this buffer. The
      // outer loop then asks for the next batch.
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

// Reads through the caller's own handle and moves its listing position; the first query restarts
// the scan, so an earlier listing does no harm. An error midway leaves the names found so far in
// names.
int ListNames(HANDLE dir, std::vector<std::string>& names) {
  names.clear();
  if (!Api().complete()) return ERROR_PROC_NOT_FOUND;
  std::vector<ULONGLONG> buffer(8192);  // 64 KiB, aligned for the entries
  const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io;
    std::memset(&io, 0, sizeof io);
    const NTSTATUS status = Api().queryDirectory(dir, nullptr, nullptr, nullptr, &io, buffer.data(), bytes,
                                                 FileDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles || status == kNoSuchFile) return 0;  // an empty drive root has no "." either
    if (status < 0 || status == kBufferOverflow) return status < 0 ? ErrorOf(status) : ERROR_MORE_DATA;
    const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
    for (ULONG offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(base + offset);
      const std::size_t len = entry->FileNameLength / sizeof(wchar_t);
      const wchar_t* text = entry->FileName;
      const bool dots = (len == 1 && text[0] == L'.') || (len == 2 && text[0] == L'.' && text[1] == L'.');
      std::string narrow;
      if (!dots && Narrow(text, len, narrow)) names.push_back(std::move(narrow));
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

int RenameOpened(HANDLE file, HANDLE toDir, const std::string& to, bool replace) {
  if (!Api().complete()) return ERROR_PROC_NOT_FOUND;
  NtName nt;
  if (const int rc = nt.Set(to)) return rc;
  const std::size_t nameBytes = nt.text().size() * sizeof(wchar_t);
  // The division drops a remainder and the 1 added makes up for it, so the buffer is never short.
  // On 64-bit Windows the structure takes 24 bytes; with the 22 bytes of "sorvane.log" that gives
  // 46 / 8 + 1 = 6 units, or 48 bytes.
  std::vector<ULONGLONG> buffer((sizeof(FILE_RENAME_INFORMATION) + nameBytes) / sizeof(ULONGLONG) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = toDir;
  // Counted in bytes, without a terminator. This length, not the size of the buffer, tells where
  // the name ends.
  info->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(info->FileName, nt.text().data(), nameBytes);
  IO_STATUS_BLOCK io;
  std::memset(&io, 0, sizeof io);
  const NTSTATUS status = Api().setInformation(file, &io, info, static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                               FileRenameInformation);
  return ErrorOf(status);
}

// The handle must have been opened with DELETE access, as OpenForDelete does.
int Dispose(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return LastError();
  return 0;
}

void EnableBackupPrivileges() {
  // The static runs this once per process, even with concurrent callers. A failure to open the
  // token is not tried again.
  static const bool done = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    ScopedHandle keep(token);
    for (const wchar_t* name : {L"SeBackupPrivilege", L"SeRestorePrivilege"}) {
      TOKEN_PRIVILEGES privileges{};
      privileges.PrivilegeCount = 1;
      privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      // A token without the privilege is left as it is.
      if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
      }
    }
    return true;
  }();
  (void)done;
}

int OpenForDelete(HANDLE dir, const std::string& name, ScopedHandle& h) {
  // followLink keeps its default of false, so for a link the handle is the link itself, and
  // deleting through it leaves the target alone.
  NtOpen how;
  how.access = DELETE | FILE_READ_ATTRIBUTES;
  how.backup = true;
  return OpenAt(dir, name, how, h);
}

}  // namespace oru::winfs
