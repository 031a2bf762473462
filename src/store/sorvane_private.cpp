// The store's members as the agent's host and handlers know them: each
// hands its work to the operation that does it (store_operations.h).
#include "store/sorvane_private.h"

#include "store/store_files.h"
#include "store/store_operations.h"
#include "store/store_result.h"

namespace {

// The operations, once the files removed by the last quarantine batch are
// closed (and so freed): what comes next finds them as one at a time would.
sv_store::StoreOperations& Ready(const std::unique_ptr<sv_store::StoreOperations>& ops) {
  // The wait is over before the reference is returned, so whatever a member chains onto
  // `Ready(m_ops)` starts after it. The two batch members and the fleet members use `m_ops`
  // directly and so start without waiting; a new member has to choose between the two.
  ops->context.closing.Wait();
  return *ops;
}

}  // namespace

// The operations are built over this object's own directories, database path and database, so the
// store has one set of them however many operations work on it.
CSorvanePrivate::CSorvanePrivate()
    : m_ops(new sv_store::StoreOperations(m_strQuaraDir, m_strQuaraHexDir, m_strDbPath, m_quaraDb)) {}

// Defaulted here and not in the class because destroying the `unique_ptr` needs the complete
// `StoreOperations`, which this source gets from store_operations.h.
CSorvanePrivate::~CSorvanePrivate() = default;

bool CSorvanePrivate::Init() { return Ready(m_ops).setup.Init(); }

// Waits like any single operation: the closes still running from the last batch end before the
// store is shut.
void CSorvanePrivate::Uninit() { Ready(m_ops).setup.Uninit(); }

// A kind 0 quarantine. The caller gets a bool and the text in `err`; the return code that the
// shared path also fills stays here.
bool CSorvanePrivate::DoQuaraFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                                  std::string& err) {
  // Needed as an out-parameter of DoQuaraFilePri and then dropped. It starts as a failure, so it
  // never reads as a success before it is set.
  emResotrOptRetCode code = emRetFailed;
  return DoQuaraFilePri(0, cmdIdx, path, checksum, err, code);
}

void CSorvanePrivate::DoQuaraFiles(const std::vector<QuaraFileRequest>& requests,
                                   std::vector<QuaraFileAnswer>& answers) {
  // The closes of the last batch's removed files run on while this one is made.
  m_ops->quarantines.DoQuaraFiles(requests, answers);
}

// The kind 1 counterpart of DoQuaraFile. It has no server command behind it, so the command index
// goes in empty, and here the return code does reach the caller.
bool CSorvanePrivate::DoQuaraHex(const std::string& path, const std::string& checksum, std::string& err,
                                 emResotrOptRetCode& code) {
  return DoQuaraFilePri(1, "", path, checksum, err, code);
}

bool CSorvanePrivate::GetQuaraFileMd5(const std::string& path, std::string& checksum) {
  return Ready(m_ops).quarantiner.GetQuaraFileMd5(path, checksum);
}

// The operations answer with one `Result`, while the host expects a code and a text. `Reply`
// splits it: the code is returned and `err` is handed over for the text. The other restore members
// that answer with a code do the same.
emResotrOptRetCode CSorvanePrivate::DoRestoreFile(const std::string& cmdIdx, const std::string& path,
                                                  const std::string& checksum, std::string& err) {
  return sv_store::Reply(Ready(m_ops).restorer.DoRestoreFile(cmdIdx, path, checksum), err);
}

void CSorvanePrivate::DoRestoreFiles(const std::vector<RestoreFileRequest>& requests,
                                     std::vector<RestoreFileAnswer>& answers) {
  // As a quarantine batch does, it runs on while the last batch's removed
  // files are closed; a restore that finds no space for its file waits for
  // them and is made again on its own.
  m_ops->restores.DoRestoreFiles(requests, answers);
}

emResotrOptRetCode CSorvanePrivate::DoRestoreHex(const std::string& path, const std::string& checksum,
                                                 std::string& err) {
  return sv_store::Reply(Ready(m_ops).restorer.DoRestoreHex(path, checksum), err);
}

bool CSorvanePrivate::RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results) {
  return Ready(m_ops).restoreByTime.RestoreByMins(minutes, force, results);
}

// `report` may be null, which is its default in the class, and is passed on unchecked.
void CSorvanePrivate::RunHousekeeping(HousekeepingReport* report) { Ready(m_ops).housekeeper.RunHousekeeping(report); }

// The fleet's entries are the database's alone: they need not wait for the
// closes of the last batch's removed files.
void CSorvanePrivate::SetFleetCommand(const FleetTag& tag) { m_ops->context.fleetTag = tag; }

// The answer has more than two values: kUnknown means the look-up could not be read. A caller must
// not treat that as kNo, or a command already applied could be applied again.
CSorvaneDatabase::Answer CSorvanePrivate::FindFleetEntry(const FleetTag& tag, bool& answered, std::string& replies) {
  return m_ops->fleet.FindFleetEntry(tag, answered, replies);
}

bool CSorvanePrivate::SaveFleetReplies(const std::vector<FleetReplies>& answered) {
  return m_ops->fleet.SaveFleetReplies(answered);
}

bool CSorvanePrivate::MarkFleetAcked(const std::vector<std::string>& msgids) {
  return m_ops->fleet.MarkFleetAcked(msgids);
}

// From here to RandomFileName the work is done by static functions of `StoreFiles`. They take
// nothing from `m_ops`, so these members do not wait for pending closes.
std::string CSorvanePrivate::GetErrorStr(int code) { return sv_store::StoreFiles::GetErrorStr(code); }

void CSorvanePrivate::CheckFileAttr(const std::string& path) { sv_store::StoreFiles::CheckFileAttr(path); }

// `ReplyOk` is the bool form of `Reply`: success or failure is returned, and `err` is passed along
// for the text.
bool CSorvanePrivate::RemoveFileHelper(const std::string& path, std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::RemoveFileHelper(path), err);
}

// `retry` and `releaseHandles` are neighbouring bools, so the compiler does not notice when a call
// swaps them.
bool CSorvanePrivate::RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles) {
  return sv_store::ReplyOk(sv_store::StoreFiles::RemoveFile(path, retry, releaseHandles), err);
}

bool CSorvanePrivate::WriteNewFileHelper(const std::string& path, const std::string& content, std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::WriteNewFileHelper(path, content), err);
}

bool CSorvanePrivate::WriteNewFile(const std::string& path, const std::string& content, std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::WriteNewFile(path, content), err);
}

bool CSorvanePrivate::ReadFullFileHelper(const std::string& path, std::string& content, std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::ReadFullFileHelper(path, content), err);
}

bool CSorvanePrivate::ReadFullFile(const std::string& path, std::string& content, std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::ReadFullFile(path, content), err);
}

std::string CSorvanePrivate::FileDataEncode(const std::string& data) {
  return sv_store::StoreFiles::FileDataEncode(data);
}

// There is no `err` here, unlike in FileEnDecodeToFile: the returned string is all a caller has to
// judge the decoding by.
std::string CSorvanePrivate::FileDataDecode(const std::string& text) {
  return sv_store::StoreFiles::FileDataDecode(text);
}

// One member serves both directions: `encode` true writes the coded form of `src` to `dest`, false
// the decoded one.
bool CSorvanePrivate::FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode,
                                         std::string& err) {
  return sv_store::ReplyOk(sv_store::StoreFiles::FileEnDecodeToFile(src, dest, encode), err);
}

std::string CSorvanePrivate::RandomFileName(const std::string& dir, const std::string& seedText) {
  return sv_store::StoreFiles::RandomFileName(dir, seedText);
}

// Where DoQuaraFile (kind 0) and DoQuaraHex (kind 1) meet. The wait for pending closes happens
// here, so neither of them makes it. This operation fills `err` and `code` itself, so no `Reply`
// is needed.
bool CSorvanePrivate::DoQuaraFilePri(int kind, const std::string& cmdIdx, const std::string& path,
                                     const std::string& checksum, std::string& err, emResotrOptRetCode& code) {
  return Ready(m_ops).quarantines.DoQuaraFilePri(kind, cmdIdx, path, checksum, err, code);
}

bool CSorvanePrivate::QuaraFile(int kind, const std::string& path, const std::string& checksum, std::string& err,
                                std::string& computed, emResotrOptRetCode& code) {
  return Ready(m_ops).quarantines.QuaraFile(kind, path, checksum, err, computed, code);
}

bool CSorvanePrivate::MakeSureDirPath(const std::string& dir, std::string& err) {
  return sv_store::ReplyOk(Ready(m_ops).quarantiner.MakeSureDirPath(dir), err);
}

// The first four arguments are all strings, so a swapped pair compiles and would put the wrong
// text in the record. Keep the order: source path, checksum, stored name, permission.
bool CSorvanePrivate::WebShellToDb(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                                   const std::string& permission, int kind, std::string& err) {
  return sv_store::ReplyOk(Ready(m_ops).quarantiner.WebShellToDb(srcpath, checksum, quarFile, permission, kind), err);
}

bool CSorvanePrivate::WebShellToDb_pri(const std::string& srcpath, const std::string& checksum,
                                       const std::string& quarFile, const std::string& permission, int kind,
                                       std::string& err) {
  return sv_store::ReplyOk(Ready(m_ops).quarantiner.WebShellToDb_pri(srcpath, checksum, quarFile, permission, kind),
                           err);
}

// A bool cannot tell a missing record from one that could not be read. The restorer's
// FindRestoreRecord gives a decided `Result` for that.
bool CSorvanePrivate::GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum,
                                                 std::int64_t& rowid, int& kind) {
  return Ready(m_ops).context.GetQuaraRecordRowidAndType(path, checksum, rowid, kind);
}

// `kind` stays a plain int here and in the restorer's member of this name, while RestoreOne takes
// a `CopyKind`; any conversion is therefore the restorer's work.
emResotrOptRetCode CSorvanePrivate::RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                                const std::string& cmdIdx, std::int64_t rowid, std::string& err) {
  return sv_store::Reply(Ready(m_ops).restorer.RestoreFile(kind, path, checksum, cmdIdx, rowid), err);
}

emResotrOptRetCode CSorvanePrivate::RestoreFileToPath(int kind, const std::string& path, const std::string& checksum,
                                                      std::int64_t rowid, std::string& err) {
  return sv_store::Reply(Ready(m_ops).restorer.RestoreFileToPath(kind, path, checksum, rowid), err);
}

emResotrOptRetCode CSorvanePrivate::CreateRestoreFileDir(const std::string& dir, const std::string& descp,
                                                         std::string& err) {
  return sv_store::Reply(Ready(m_ops).restorer.CreateRestoreFileDir(dir, descp), err);
}

void CSorvanePrivate::QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
                                                       std::list<QUARA_FILE_INFO>& order) {
  Ready(m_ops).restoreByTime.QuaraOrderListToRestoreOrderList(records, order);
}

// Static like IsRowidInMd5List: the answer comes from the caller's set alone, with no wait and no
// look at the database.
bool CSorvanePrivate::IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path) {
  return sv_store::RestoreByTime::IsPathInOrderList(listed, path);
}

// What is looked up is a record's rowid, not a checksum, whatever the name suggests.
bool CSorvanePrivate::IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid) {
  return sv_store::RestoreByTime::IsRowidInMd5List(rowids, rowid);
}

// This pass and the two below can be run singly, each after its own wait. RunHousekeeping goes
// straight to the housekeeper, so a change made in these members does not reach it.
void CSorvanePrivate::CleanupQuaraedFiles(HousekeepingReport* report) {
  Ready(m_ops).housekeeper.CleanupQuaraedFiles(report);
}

void CSorvanePrivate::CleanupQuaraedHexFiles(HousekeepingReport* report) {
  Ready(m_ops).housekeeper.CleanupQuaraedHexFiles(report);
}

void CSorvanePrivate::CleanupQuaraDatabase(HousekeepingReport* report) {
  Ready(m_ops).housekeeper.CleanupQuaraDatabase(report);
}
