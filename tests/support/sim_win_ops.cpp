/*
 * Answers the Windows calls for handles, processes, memory, volumes and attributes from maps and
 * lists in memory. Test setup fills process tables and drives; the code under test then reads the
 * handle table, opens a process, duplicates a handle out of it, maps the duplicate and asks for
 * its name and volume serial. Handles the code obtains are kept in m_own, apart from the modelled
 * process tables, so a leftover or a bad release shows up. Two changes are timed by the calls
 * themselves: the table grows after the first query, and queued handle reuses take effect when a
 * block is freed after a successful read.
 */
#include "support/sim_win_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/winops/handle_table.h"

namespace svtest {

using winops::Handle;

namespace {

// All bits set, as Windows has it. It is not kept in m_own, so the functions that accept it test
// for it by value.
const Handle kPseudoProcess = ~static_cast<Handle>(0);
const std::uint32_t kGrowthPid = 7000;
const std::uint32_t kUnlistedVolumeSerial = 0x5151F00Du;

const int kErrorFileNotFound = 2;
const int kErrorNotEnoughMemory = 8;
const int kErrorInvalidHandle = 6;
const int kErrorInvalidParameter = 87;
const int kErrorFileInvalid = 1006;

// These codes have the top bit set, so the signed form is negative and a caller testing for status
// < 0 sees a failure, the buffer overflow warning included.
const std::int32_t kStatusNotImplemented = static_cast<std::int32_t>(0xC0000002u);
const std::int32_t kStatusInvalidInfoClass = static_cast<std::int32_t>(0xC0000003u);
const std::int32_t kStatusInfoLengthMismatch = static_cast<std::int32_t>(0xC0000004u);
const std::int32_t kStatusInvalidHandle = static_cast<std::int32_t>(0xC0000008u);
const std::int32_t kStatusBufferOverflow = static_cast<std::int32_t>(0x80000005u);

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

SimObject SimFile(char drive, const std::u16string& volumePath) {
  SimObject object;
  object.drive = drive;
  object.volumePath = volumePath;
  return object;
}

SimWinOps::SimWinOps() { AddProcess(kOwnPid); }

// Frees what the code under test still holds, so OutstandingBlocks must be read while the object
// is alive.
SimWinOps::~SimWinOps() {
  for (void* block : m_blocks) std::free(block);
}

// For a pid already known this changes only the refusal flag; its handles stay.
void SimWinOps::AddProcess(std::uint32_t pid, bool refusesDupHandle) {
  m_processes[pid].refusesDupHandle = refusesDupHandle;
}

void SimWinOps::AddDrive(char letter, std::uint32_t serial) { m_drives.emplace_back(letter, serial); }

void SimWinOps::AddHandle(std::uint32_t pid, Handle value, const SimObject& object) {
  Process& process = m_processes[pid];
  // One entry per handle: adding a value again replaces the object but keeps its place in the
  // table. DuplicateHandle relies on this when it erases a single entry.
  if (process.handles.count(value) == 0) m_tableOrder.push_back({pid, value});
  process.handles[value] = object;
}

void SimWinOps::GrowTableAfterFirstQuery(std::size_t entries) { m_growth = entries; }

void SimWinOps::ReuseHandleAfterSearch(std::uint32_t pid, Handle value, const SimObject& object) {
  m_reuses.push_back({{pid, value}, object});
}

void SimWinOps::FailAllocation(int k) { m_failAllocation = k; }

void SimWinOps::FailTableQueries() { m_failTableQueries = true; }

bool SimWinOps::IsOpen(std::uint32_t pid, Handle value) const {
  const auto it = m_processes.find(pid);
  return it != m_processes.end() && it->second.handles.count(value) != 0;
}

void SimWinOps::SetPath(const std::string& path, std::uint32_t attributes) { m_paths[path] = attributes; }

void SimWinOps::RemovePath(const std::string& path) { m_paths.erase(path); }

// 0 stands both for an unknown path and for one without attribute bits; HasPath tells them apart.
std::uint32_t SimWinOps::PathAttributes(const std::string& path) const {
  const auto it = m_paths.find(path);
  return it == m_paths.end() ? 0 : it->second;
}

// Returns false so that a failing call can set the last error and return in one statement.
bool SimWinOps::Fail(int code) {
  m_lastError = code;
  return false;
}

// Values run 0x10000, 0x10004 and so on, above the modelled ones, and a closed value is not handed
// out again. A second close of the same handle therefore counts as a bad release instead of
// hitting a newer handle.
Handle SimWinOps::NewOwn(const OwnHandle& handle) {
  const Handle value = m_nextOwn;
  m_nextOwn += 4;
  m_own.emplace(value, handle);
  return value;
}

const SimWinOps::OwnHandle* SimWinOps::Own(Handle handle) const {
  const auto it = m_own.find(handle);
  return it == m_own.end() ? nullptr : &it->second;
}

// Null for process and mapping handles as well as unknown ones, so the file calls reject a handle
// of the wrong type.
const SimObject* SimWinOps::OwnFile(Handle handle) const {
  const OwnHandle* own = Own(handle);
  return own != nullptr && own->type == OwnHandle::kFile ? &own->object : nullptr;
}

bool SimWinOps::GetFileAttributes(const std::string& path, std::uint32_t& attributes) {
  const auto it = m_paths.find(path);
  if (it == m_paths.end()) return Fail(kErrorFileNotFound);
  attributes = it->second;
  return true;
}

bool SimWinOps::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
  // Counts attempts, failed ones too. The injected error is tested before the path, so it also
  // hides a missing path.
  ++m_setAttributesCalls;
  if (m_setAttributesError != 0) return Fail(m_setAttributesError);
  const auto it = m_paths.find(path);
  if (it == m_paths.end()) return Fail(kErrorFileNotFound);
  it->second = attributes;
  return true;
}

bool SimWinOps::FormatSystemMessage(int code, std::string& text) {
  const auto it = m_messages.find(code);
  if (it == m_messages.end()) return false;
  text = it->second;
  return true;
}

Handle SimWinOps::GetCurrentProcess() { return kPseudoProcess; }

Handle SimWinOps::OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) {
  // Logged as failed first and marked ok only at the end, so refused calls appear in the record
  // too.
  m_openCalls.push_back({access, inherit, pid, false});
  const auto it = m_processes.find(pid);
  if (it == m_processes.end()) {
    Fail(kErrorInvalidParameter);
    return 0;
  }
  // The refusal depends on the access asked for: the same process still opens for a caller that
  // does not request the duplicate right.
  if ((access & winops::kProcessDupHandle) != 0 && it->second.refusesDupHandle) {
    Fail(static_cast<int>(kAccessDenied));
    return 0;
  }
  m_openCalls.back().ok = true;
  OwnHandle process(OwnHandle::kProcess);
  process.pid = pid;
  // DuplicateHandle later checks this granted access, not the process, so a handle opened without
  // the duplicate right fails there.
  process.access = access;
  return NewOwn(process);
}

bool SimWinOps::DuplicateHandle(Handle sourceProcess, Handle source, Handle targetProcess, Handle* target,
                                std::uint32_t access, bool inherit, std::uint32_t options) {
  // Cleared before any check, so a failed call leaves 0 and not a stale value.
  if (target != nullptr) *target = 0;
  std::uint32_t ownerPid = 0;
  std::uint32_t granted = 0;
  // The pseudo handle carries every right. If neither branch applies, ownerPid stays 0, which is
  // logged and then fails as an invalid handle.
  if (sourceProcess == kPseudoProcess) {
    ownerPid = kOwnPid;
    granted = ~0u;
  } else if (const OwnHandle* process = Own(sourceProcess);
             process != nullptr && process->type == OwnHandle::kProcess) {
    ownerPid = process->pid;
    granted = process->access;
  }
  m_dupCalls.push_back({ownerPid, source, access, inherit, options, false});
  if (ownerPid == 0) return Fail(kErrorInvalidHandle);
  if ((granted & winops::kProcessDupHandle) == 0) return Fail(static_cast<int>(kAccessDenied));
  const OwnHandle* targetOwn = Own(targetProcess);
  const bool intoSelf = targetProcess == kPseudoProcess ||
                        (targetOwn != nullptr && targetOwn->type == OwnHandle::kProcess && targetOwn->pid == kOwnPid);
  if (!intoSelf) return Fail(kErrorInvalidHandle);

  Process& owner = m_processes[ownerPid];
  const auto it = owner.handles.find(source);
  if (it == owner.handles.end()) return Fail(kErrorInvalidHandle);
  // A copy, because erasing the table entry below destroys the original while the duplicate still
  // needs it.
  SimObject object = it->second;
  // Closing the source removes it from the owner's handles and from the table order together, so
  // the next table query no longer lists it. This does not depend on a target: with a null target
  // the call only closes the handle in its owner.
  if ((options & winops::kDuplicateCloseSource) != 0) {
    owner.handles.erase(it);
    m_tableOrder.erase(std::find(m_tableOrder.begin(), m_tableOrder.end(), SimHandleId{ownerPid, source}));
    m_closed.push_back({ownerPid, source});
  }
  if (target != nullptr) {
    // Access 0 without DUPLICATE_SAME_ACCESS grants nothing, reading included.
    if ((options & winops::kDuplicateSameAccess) == 0) object.readAccess = false;
    OwnHandle duplicate(OwnHandle::kFile);
    duplicate.object = object;
    *target = NewOwn(duplicate);
  }
  m_dupCalls.back().ok = true;
  return true;
}

bool SimWinOps::CloseHandle(Handle handle) {
  // Closing the pseudo handle succeeds without effect, so it is not counted as a bad release.
  if (handle == kPseudoProcess) return true;
  if (m_own.erase(handle) == 0) {
    ++m_badReleases;
    return Fail(kErrorInvalidHandle);
  }
  return true;
}

void* SimWinOps::VirtualAlloc(std::size_t size) {
  // The count is 1 at the first call, so the default of 0 matches no call. With 2, the second
  // allocation fails and the third works again.
  if (++m_allocations == m_failAllocation) {
    Fail(kErrorNotEnoughMemory);
    return nullptr;
  }
  void* block = std::calloc(1, size);
  if (block != nullptr) m_blocks.insert(block);
  return block;
}

void SimWinOps::VirtualFree(void* block) {
  if (block == nullptr) return;
  if (m_blocks.erase(block) == 0) {
    ++m_badReleases;
    return;
  }
  std::free(block);
  // A buffer freed after a query that was too small changes nothing, since m_tableRead is still
  // false. After a successful read the first valid free applies the queued reuses once, so the
  // handle found in the table now names another object.
  if (m_tableRead && !m_reuses.empty()) {
    for (const Reuse& reuse : m_reuses) AddHandle(reuse.id.pid, reuse.id.value, reuse.object);
    m_reuses.clear();
  }
}

std::int32_t SimWinOps::NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                                 std::uint32_t* needed) {
  ++m_tableQueries;
  if (needed != nullptr) *needed = 0;
  std::int32_t status = 0;
  if (infoClass != winops::kSystemHandleInformation) {
    status = kStatusInvalidInfoClass;
  } else if (m_failTableQueries) {
    status = kStatusNotImplemented;
  } else {
    namespace table = winops::handle_table;
    const std::size_t bytes = table::BytesFor(m_tableOrder.size());
    if (buffer == nullptr || size < bytes) {
      // The length fits the table as it is now, before any growth below.
      if (needed != nullptr) *needed = static_cast<std::uint32_t>(bytes);
      status = kStatusInfoLengthMismatch;
    } else {
      // The bytes the reader must skip hold noise, so that reading the other
      // width's layout goes wrong visibly.
      unsigned char* out = static_cast<unsigned char*>(buffer);
      for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(0x5A ^ (i * 37));
      table::WriteCount(buffer, static_cast<std::uint32_t>(m_tableOrder.size()));
      for (std::size_t i = 0; i < m_tableOrder.size(); ++i) {
        table::WriteEntry(buffer, i, m_tableOrder[i].pid, m_tableOrder[i].value);
      }
      m_tableRead = true;
    }
  }
  // Runs after the answer is settled, even if the query failed. A caller that sizes its buffer by
  // the first reply meets a longer table on the second. A growth of 3 adds the handles 4, 8 and
  // 12.
  if (m_tableQueries == 1 && m_growth > 0) {
    SimObject pipe;
    pipe.kind = SimKind::Pipe;
    for (std::size_t k = 0; k < m_growth; ++k) AddHandle(kGrowthPid, static_cast<Handle>(4 * (k + 1)), pipe);
  }
  return status;
}

std::int32_t SimWinOps::NtQueryInformationFile(Handle file, void* ioStatus, void* buffer, std::uint32_t size,
                                               std::uint32_t infoClass) {
  const SimObject* object = OwnFile(file);
  if (object == nullptr) return kStatusInvalidHandle;
  if (infoClass != winops::kFileNameInformation) return kStatusInvalidInfoClass;
  // The mapping must have been made from this very handle value and still be open; a mapping of
  // another duplicate of the same file does not count.
  bool mapped = false;
  for (const auto& own : m_own) {
    if (own.second.type == OwnHandle::kMapping && own.second.mappedFile == file) mapped = true;
  }
  if (!mapped) ++m_unguardedNameQueries;

  // Every kind has a name; only the mapping test keeps the others out.
  const std::uint32_t nameBytes = static_cast<std::uint32_t>(object->volumePath.size() * 2);
  // The length field needs 4 bytes; without this test size - 4 below would wrap around to a huge
  // count.
  if (size < 4) return kStatusBufferOverflow;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::memcpy(out, &nameBytes, 4);
  // The length field holds the full name size even when the text is cut. For \data\a.txt that is
  // 22 bytes: a size of 26 takes it whole, while 16 copies 12 bytes and returns the overflow
  // status.
  const std::uint32_t copied = std::min(nameBytes, size - 4);
  std::memcpy(out + 4, object->volumePath.data(), copied);
  const std::int32_t status = copied < nameBytes ? kStatusBufferOverflow : 0;
  const std::uint32_t block[2] = {static_cast<std::uint32_t>(status), copied + 4};
  if (ioStatus != nullptr) std::memcpy(ioStatus, block, sizeof block);
  return status;
}

Handle SimWinOps::CreateFileMappingReadOnly(Handle file) {
  const SimObject* object = OwnFile(file);
  if (object == nullptr || object->kind == SimKind::Pipe || object->kind == SimKind::Device) {
    Fail(kErrorInvalidHandle);
    return 0;
  }
  // A duplicate made without the same-access option has lost read access and ends here, as a
  // directory does.
  if (object->kind == SimKind::Directory || !object->readAccess) {
    Fail(static_cast<int>(kAccessDenied));
    return 0;
  }
  if (object->empty) {
    Fail(kErrorFileInvalid);
    return 0;
  }
  OwnHandle mapping(OwnHandle::kMapping);
  mapping.mappedFile = file;
  return NewOwn(mapping);
}

bool SimWinOps::GetFileVolumeSerial(Handle file, std::uint32_t& serial) {
  const SimObject* object = OwnFile(file);
  if (object == nullptr || object->kind == SimKind::Pipe || object->kind == SimKind::Device) {
    return Fail(kErrorInvalidHandle);
  }
  // Stays in place when the file's drive was not added, which gives a file on a volume that is not
  // listed.
  serial = kUnlistedVolumeSerial;
  for (const auto& drive : m_drives) {
    if (drive.first == object->drive) {
      serial = drive.second;
      break;
    }
  }
  return true;
}

std::uint32_t SimWinOps::GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) {
  const std::uint32_t length = static_cast<std::uint32_t>(m_drives.size() * 4);
  // Each drive takes four units and the list one more NUL. Two drives need 9: a smaller buffer is
  // left untouched and 9 is returned, while a sufficient one is filled and 8 is returned, without
  // the final NUL.
  if (units < length + 1) return length + 1;
  std::uint32_t pos = 0;
  for (const auto& drive : m_drives) {
    buffer[pos++] = static_cast<char16_t>(drive.first);
    buffer[pos++] = u':';
    buffer[pos++] = u'\\';
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  return length;
}

bool SimWinOps::GetVolumeSerial(const char16_t* root, std::uint32_t& serial) {
  if (root == nullptr || root[0] == 0 || root[0] > 0x7F || root[1] != u':' || root[2] != u'\\' || root[3] != 0) {
    return Fail(kErrorInvalidParameter);
  }
  const char letter = Upper(static_cast<char>(root[0]));
  for (const auto& drive : m_drives) {
    if (Upper(drive.first) == letter) {
      serial = drive.second;
      return true;
    }
  }
  return Fail(kErrorFileNotFound);
}

}  // namespace svtest
