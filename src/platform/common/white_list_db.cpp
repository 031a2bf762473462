#include "platform/common/white_list_db.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/common/white_list.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"

namespace sv_common {

namespace {

// user_version of a database this code made. Any other value, or tables it
// did not make, is a list it may neither read as its own nor rewrite.
const int kSchemaVersion = 1;
// One statement, so that both are read from one version of the database
// (another process may be making it meanwhile).
const char kSchemaState[] =
    "SELECT user_version, (SELECT count(*) FROM sqlite_master) AS tables FROM pragma_user_version";
const char kSetUserVersion[] = "PRAGMA user_version=1";
// Paths compare as bytes (BINARY), as they always have.
const char kCreateTable[] = "CREATE TABLE white_list(path TEXT NOT NULL PRIMARY KEY, md5 TEXT NOT NULL) WITHOUT ROWID";
const char kFind[] = "SELECT md5 FROM white_list WHERE path=:path";
const char kList[] = "INSERT OR REPLACE INTO white_list(path, md5) VALUES(:path, :md5)";
const char kDrop[] = "DELETE FROM white_list WHERE path=:path";

std::string NameOf(const std::string& path) { return oru::CFileInfo(path).fileName(); }

void LogFailure(const char* what, const std::string& path, int code) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogError, __FILE__, __LINE__, "white list: %s %s (error %d)", what,
                                       path.c_str(), code);
}

bool IsDamage(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

// SQLite takes a file shorter than a page for an empty database and would
// write over it: a file that is not empty must begin as a database does.
bool BeginsAsADatabase(const oru::CFsHandle& dir, const std::string& name, int& sysError) {
  static const char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle file;
  char head[sizeof(kMagic)] = {};
  std::uint32_t got = 0;
  if ((sysError = fs.OpenFileAt(dir, name, oru::IFileSystem::Access::Read, file)) != 0 ||
      (sysError = fs.ReadAt(file, 0, head, sizeof(head), got)) != 0) {
    return false;
  }
  return got == sizeof(head) && std::memcmp(head, kMagic, sizeof(head)) == 0;
}

}  // namespace

WhiteListDb::WhiteListDb() = default;

WhiteListDb::~WhiteListDb() = default;

void WhiteListDb::Detach() {
  Close();
  m_strPath.clear();
  m_dir.reset();
}

bool WhiteListDb::SameFileAsOpened() {
  // A database replaced or removed under the connection would take changes
  // that nobody reads again.
  oru::FsInfo now;
  return oru::FileSystem().InfoAt(m_dir, NameOf(m_strPath), now) == 0 && now.kind == oru::FsInfo::File &&
         now.SameFileAs(m_opened);
}

bool WhiteListDb::NotMadeYet(const oru::CAgentLayout& layout) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo info, old;
  return fs.InfoAt(m_dir, NameOf(layout.WhiteListDatabase()), info) == 0 && info.kind == oru::FsInfo::None &&
         fs.InfoAt(m_dir, NameOf(layout.WhiteListFile()), old) == 0 && old.kind == oru::FsInfo::None;
}

int WhiteListDb::Attach(const oru::CAgentLayout& layout, bool create) {
  const std::string path = layout.WhiteListDatabase();
  if (IsOpen() && path == m_strPath && SameFileAsOpened()) return emWhiteListOk;
  // A list not made yet is looked for again in the folder where it was not
  // found, without a walk from the root for every look.
  if (!IsOpen() && !create && path == m_strPath && m_dir.valid() && NotMadeYet(layout)) return emWhiteListOk;
  Detach();
  oru::IFileSystem& fs = oru::FileSystem();
  // The store root belongs to the installation; a missing one is not made
  // here. Everything below works relative to its handle.
  oru::CFsHandle dir;
  if (const int err = fs.OpenDirectory(layout.StoreRoot(), oru::FsLinks::FollowTrusted, nullptr, dir)) {
    LogFailure("no directory for", path, err);
    return emWhiteListWriteFailed;
  }
  m_strPath = path;
  const int code = OpenAt(layout, dir, create);
  if (code != emWhiteListOk) {
    Detach();
    return code;
  }
  if (!IsOpen()) {
    m_dir = std::move(dir);
    return code;
  }

  // The old file is put aside only now that the database holds its entries
  // durably, and under a name of its own rather than removed: nothing is
  // lost if a later look finds something unexpected in it. Its name must
  // not outlast a crash without the database's: the folder is flushed
  // first. Failing, it is tried again at the next opening (the database is
  // already taken over and will not read it again).
  const std::string oldName = NameOf(layout.WhiteListFile());
  oru::FsInfo old;
  if (fs.InfoAt(dir, oldName, old) == 0 && old.kind != oru::FsInfo::None) {
    int err = fs.Sync(dir);
    if (err == 0) err = fs.RenameAt(dir, oldName, dir, NameOf(layout.WhiteListImportedFile()));
    if (err == 0) err = fs.Sync(dir);
    if (err != 0) LogFailure("cannot put aside the taken over", layout.WhiteListFile(), err);
  }
  m_dir = std::move(dir);
  return emWhiteListOk;
}

int WhiteListDb::OpenAt(const oru::CAgentLayout& layout, const oru::CFsHandle& dir, bool create) {
  oru::IFileSystem& fs = oru::FileSystem();
  const std::string path = layout.WhiteListDatabase();
  const std::string name = NameOf(path);
  oru::FsInfo info;
  if (const int err = fs.InfoAt(dir, name, info)) {
    LogFailure("cannot examine", path, err);
    return emWhiteListReadFailed;
  }
  if (info.kind == oru::FsInfo::None && !create) {
    oru::FsInfo old;
    if (fs.InfoAt(dir, NameOf(layout.WhiteListFile()), old) == 0 && old.kind == oru::FsInfo::None) {
      return emWhiteListOk;
    }
  }
  if (info.kind == oru::FsInfo::None) {
    // Made here, exclusively and private to the agent, rather than by
    // SQLite under the umask: its log and index take the file's mode.
    oru::CFsHandle file;
    const int err = fs.CreateFileAt(dir, name, file);
    if (err != 0 && !(fs.InfoAt(dir, name, info) == 0 && info.kind == oru::FsInfo::File)) {
      LogFailure("cannot create", path, err);
      return emWhiteListWriteFailed;
    }
  } else if (info.kind != oru::FsInfo::File) {
    LogFailure("not a file:", path, 0);
    return emWhiteListReadFailed;
  } else if (info.size > 0) {
    int err = 0;
    if (!BeginsAsADatabase(dir, name, err)) {
      LogFailure("not a database:", path, err);
      return emWhiteListReadFailed;
    }
  }
  if (!Open(path)) {
    LogFailure("cannot open", path, GetError());
    return emWhiteListReadFailed;
  }
  if (const int err = fs.InfoAt(dir, name, m_opened)) {
    LogFailure("cannot examine", path, err);
    return emWhiteListReadFailed;
  }

  int version = 0;
  bool empty = false;
  if (const int code = SchemaVersion(version, empty)) return code;
  if (version == kSchemaVersion) return emWhiteListOk;
  if (version == 0 && empty) return Initialise(layout, dir);
  LogFailure("not a list of this build:", path, version);
  return emWhiteListReadFailed;
}

int WhiteListDb::SchemaVersion(int& version, bool& empty) {
  int tables = 0;
  const bool read = Select(kSchemaState, {}, [&](oru::ISqliteQuery& q) {
    return !q.Eof() && q.GetIntField("user_version", version) && q.GetIntField("tables", tables);
  });
  if (!read) {
    LogFailure("cannot read", m_strPath, GetError());
    return emWhiteListReadFailed;
  }
  empty = tables == 0;
  return emWhiteListOk;
}

int WhiteListDb::Initialise(const oru::CAgentLayout& layout, const oru::CFsHandle& dir) {
  // With the write lock taken, the database is looked at again: another
  // process may have made it meanwhile, and then it is left as it is.
  if (!Begin()) return WriteFailure();
  int version = 0;
  bool empty = false;
  int code = SchemaVersion(version, empty);
  if (code == emWhiteListOk && version == kSchemaVersion) {
    code = Commit() ? emWhiteListOk : WriteFailure();
    if (code != emWhiteListOk) RollBack();
    return code;
  }
  if (code == emWhiteListOk && !(version == 0 && empty)) code = emWhiteListReadFailed;
  WhiteListEntries entries;
  if (code == emWhiteListOk) {
    int sysError = 0;
    if (ReadJsonList(dir, NameOf(layout.WhiteListFile()), entries, sysError) == JsonListRead::kUnreadable) {
      // Neither used nor replaced: the list stays unusable until someone
      // repairs or removes the file.
      LogFailure("not a valid list:", layout.WhiteListFile(), sysError);
      code = emWhiteListReadFailed;
    }
  }
  if (code == emWhiteListOk) {
    const bool made = Execute(kCreateTable, {}) && Write(entries, {}) && Execute(kSetUserVersion, {}) && Commit();
    if (!made) code = WriteFailure();
  }
  if (code != emWhiteListOk) RollBack();
  return code;
}

int WhiteListDb::Find(const std::string& path, bool& listed, std::string& md5) {
  listed = false;
  if (!IsOpen()) return emWhiteListOk;  // no list yet
  const bool read = Select(kFind, {Text(":path", path)}, [&](oru::ISqliteQuery& q) {
    if (q.Eof()) return true;
    listed = true;
    return q.GetTextField("md5", md5);
  });
  if (read) return emWhiteListOk;
  LogFailure("cannot read", m_strPath, GetError());
  return emWhiteListReadFailed;
}

int WhiteListDb::FindAll(const std::vector<std::string>& paths, WhiteListEntries& found) {
  found.clear();
  if (!IsOpen() || paths.empty()) return emWhiteListOk;
  // One snapshot for all: the list's lock is taken once, not per path.
  if (!Execute("BEGIN", {})) {
    LogFailure("cannot read", m_strPath, GetError());
    return emWhiteListReadFailed;
  }
  int code = emWhiteListOk;
  for (auto path = paths.begin(); code == emWhiteListOk && path != paths.end(); ++path) {
    bool listed = false;
    std::string md5;
    code = Find(*path, listed, md5);
    if (code == emWhiteListOk && listed) found[*path] = md5;
  }
  if (code == emWhiteListOk && !Commit()) {
    LogFailure("cannot read", m_strPath, GetError());
    code = emWhiteListReadFailed;
  }
  if (code != emWhiteListOk) {
    RollBack();
    found.clear();
  }
  return code;
}

bool WhiteListDb::Write(const WhiteListEntries& listed, const std::vector<std::string>& dropped) {
  for (const auto& entry : listed) {
    if (!Execute(kList, {Text(":path", entry.first), Text(":md5", entry.second)})) return false;
  }
  for (const std::string& path : dropped) {
    if (!Execute(kDrop, {Text(":path", path)})) return false;
  }
  return true;
}

int WhiteListDb::Apply(const WhiteListEntries& listed, const std::vector<std::string>& dropped) {
  if (!Begin()) return WriteFailure();
  if (Write(listed, dropped) && Commit()) return emWhiteListOk;
  const int code = WriteFailure();
  RollBack();
  return code;
}

int WhiteListDb::WriteFailure() {
  const int code = GetError();
  LogFailure("cannot change", m_strPath, code);
  return IsDamage(code) ? emWhiteListReadFailed : emWhiteListWriteFailed;
}

}  // namespace sv_common
