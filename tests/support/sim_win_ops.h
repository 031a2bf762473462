// An in-memory Windows behind winops::IWinOps, for tests of the code above
// it on every platform: processes and the handles in their tables, what each
// handle names, drives and their volume serials, and the module's own
// process. It records what was opened, duplicated and closed, so a test can
// tell which handles were closed in which order and that everything the code
// obtained was released. Install it with winops::SetWinOpsForTesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/winops/win_ops.h"

namespace svtest {

enum class SimKind { File, Directory, Pipe, Device };

// What one handle names. A file lives on a drive and has its path on that
// volume (u"\\data\\a.txt" for C:\data\a.txt).
struct SimObject {
  SimKind kind = SimKind::File;
  char drive = 'C';
  std::u16string volumePath;
  bool empty = false;      // size 0: cannot be mapped
  bool readAccess = true;  // the handle was opened with read access
};

SimObject SimFile(char drive, const std::u16string& volumePath);

struct SimHandleId {
  std::uint32_t pid;
  winops::Handle value;
  bool operator==(const SimHandleId& o) const { return pid == o.pid && value == o.value; }
};

class SimWinOps : public winops::IWinOps {
 public:
  static constexpr std::uint32_t kOwnPid = 900;
  static constexpr std::uint32_t kAccessDenied = 5;

  struct OpenProcessCall {
    std::uint32_t access;
    bool inherit;
    std::uint32_t pid;
    bool ok;
  };
  struct DuplicateCall {
    std::uint32_t ownerPid;  // 0 when the process handle was not valid
    winops::Handle value;
    std::uint32_t access;
    bool inherit;
    std::uint32_t options;
    bool ok;
  };

  SimWinOps();
  ~SimWinOps() override;
  SimWinOps(const SimWinOps&) = delete;
  SimWinOps& operator=(const SimWinOps&) = delete;

  // --- The model.
  void AddProcess(std::uint32_t pid, bool refusesDupHandle = false);
  // Drives are listed in the order they are added.
  void AddDrive(char letter, std::uint32_t serial);
  // A handle in pid's table (values below 0x10000); adds the process if new.
  // Table order is the order of adding.
  void AddHandle(std::uint32_t pid, winops::Handle value, const SimObject& object);
  // Once the table has been read for the first time, `entries` more handles
  // (pipes of a process of their own) appear in it.
  void GrowTableAfterFirstQuery(std::size_t entries);
  // When the search is over (a table buffer is released after a successful
  // read), pid's `value` names `object` instead: closed and reused.
  void ReuseHandleAfterSearch(std::uint32_t pid, winops::Handle value, const SimObject& object);
  // The k-th VirtualAlloc (from 1) fails.
  void FailAllocation(int k);
  // Every table query fails without naming a needed length.
  void FailTableQueries();

  // --- What happened.
  const std::vector<SimHandleId>& Closed() const { return m_closed; }
  bool IsOpen(std::uint32_t pid, winops::Handle value) const;
  const std::vector<OpenProcessCall>& OpenProcessCalls() const { return m_openCalls; }
  const std::vector<DuplicateCall>& DuplicateCalls() const { return m_dupCalls; }
  int TableQueries() const { return m_tableQueries; }
  // Handles and blocks obtained from this object and not yet released.
  std::size_t OutstandingHandles() const { return m_own.size(); }
  std::size_t OutstandingBlocks() const { return m_blocks.size(); }
  // CloseHandle or VirtualFree of something not held.
  int BadReleases() const { return m_badReleases; }
  // Name queries on a handle without a live mapping: on Windows such a query
  // may never return (a pipe, for one).
  int UnguardedNameQueries() const { return m_unguardedNameQueries; }

  // --- Attributes and messages, in memory.
  // A path that exists, with its attribute bits.
  void SetPath(const std::string& path, std::uint32_t attributes);
  void RemovePath(const std::string& path);
  bool HasPath(const std::string& path) const { return m_paths.count(path) != 0; }
  std::uint32_t PathAttributes(const std::string& path) const;
  // SetFileAttributes fails with `code` (0: works again).
  void FailSetAttributes(int code) { m_setAttributesError = code; }
  int SetAttributesCalls() const { return m_setAttributesCalls; }
  // The system's text of an error code (none unless set).
  void SetMessage(int code, const std::string& text) { m_messages[code] = text; }

  // --- IWinOps.
  bool GetFileAttributes(const std::string& path, std::uint32_t& attributes) override;
  bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
  bool FormatSystemMessage(int code, std::string& text) override;
  int GetLastError() override { return m_lastError; }
  void SetLastError(int code) override { m_lastError = code; }

  std::uint32_t GetCurrentProcessId() override { return kOwnPid; }
  winops::Handle GetCurrentProcess() override;
  winops::Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override;
  bool DuplicateHandle(winops::Handle sourceProcess, winops::Handle source, winops::Handle targetProcess,
                       winops::Handle* target, std::uint32_t access, bool inherit, std::uint32_t options) override;
  bool CloseHandle(winops::Handle handle) override;

  void* VirtualAlloc(std::size_t size) override;
  void VirtualFree(void* block) override;
  std::int32_t NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                        std::uint32_t* needed) override;
  std::int32_t NtQueryInformationFile(winops::Handle file, void* ioStatus, void* buffer, std::uint32_t size,
                                      std::uint32_t infoClass) override;
  winops::Handle CreateFileMappingReadOnly(winops::Handle file) override;
  bool GetFileVolumeSerial(winops::Handle file, std::uint32_t& serial) override;
  std::uint32_t GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) override;
  bool GetVolumeSerial(const char16_t* root, std::uint32_t& serial) override;

 private:
  struct Process {
    bool refusesDupHandle = false;
    std::map<winops::Handle, SimObject> handles;
  };
  // A handle of the module's own process that the code obtained.
  struct OwnHandle {
    enum Type { kProcess, kFile, kMapping };
    explicit OwnHandle(Type t) : type(t) {}
    Type type;
    std::uint32_t pid = 0;  // kProcess: whose; its granted access below
    std::uint32_t access = 0;
    SimObject object;               // kFile
    winops::Handle mappedFile = 0;  // kMapping: the file handle it maps
  };
  struct Reuse {
    SimHandleId id;
    SimObject object;
  };

  winops::Handle NewOwn(const OwnHandle& handle);
  const OwnHandle* Own(winops::Handle handle) const;
  const SimObject* OwnFile(winops::Handle handle) const;
  bool Fail(int code);

  std::map<std::uint32_t, Process> m_processes;
  std::vector<SimHandleId> m_tableOrder;
  std::vector<std::pair<char, std::uint32_t>> m_drives;
  std::map<winops::Handle, OwnHandle> m_own;
  winops::Handle m_nextOwn = 0x10000;
  std::set<void*> m_blocks;

  std::size_t m_growth = 0;
  std::vector<Reuse> m_reuses;
  int m_failAllocation = 0;
  int m_allocations = 0;
  bool m_failTableQueries = false;
  bool m_tableRead = false;

  std::vector<SimHandleId> m_closed;
  std::vector<OpenProcessCall> m_openCalls;
  std::vector<DuplicateCall> m_dupCalls;
  int m_tableQueries = 0;
  int m_badReleases = 0;
  int m_unguardedNameQueries = 0;

  std::map<std::string, std::uint32_t> m_paths;
  std::map<int, std::string> m_messages;
  int m_setAttributesError = 0;
  int m_setAttributesCalls = 0;
  int m_lastError = 0;
};

}  // namespace svtest
