/*
 * Reads what the store left on disk without using the store's own reading code, so that a mistake
 * there cannot hide itself. Records come from a separate read-only SQLite connection, stored
 * copies from the folder of their kind. NothingLost joins the two: it takes a path's records,
 * decodes their copies and compares the bytes.
 */
#include "store/store_fixture.h"

#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {

std::string StoreTest::Absolute(const std::string& path) { return oru::CFileInfo(path).absoluteFilePath(); }

std::vector<RawRecord> StoreTest::Records() {
  std::vector<RawRecord> out;
  sqlite3* db = nullptr;
  const std::string path = Probe().DbPath();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, PlainSqliteVfs()) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, and it has to be closed as well. The
    // caller then sees no records.
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "select rowid,srcpath,checksum,quaratine_time,quar_file,permission,quara_type "
                         "from webshell_quarantine order by rowid",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    auto text = [&](int i) {
      const unsigned char* t = sqlite3_column_text(stmt, i);
      // The length comes from SQLite, so embedded zero bytes survive, and a NULL column reads as
      // empty.
      return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, i)) : std::string();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RawRecord r;
      r.rowid = sqlite3_column_int64(stmt, 0);
      r.srcpath = text(1);
      r.checksum = text(2);
      r.time = text(3);
      r.quarFile = text(4);
      r.permission = text(5);
      r.kind = sqlite3_column_int(stmt, 6);
      out.push_back(r);
    }
  }
  // Must come before the close, which SQLite refuses while a statement is still open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> StoreTest::StoredNames(int kind) {
  std::vector<std::string> names;
  const std::string dir = kind == 0 ? Probe().QuaraDir() : Probe().QuaraHexDir();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

std::string StoreTest::StoredPath(int kind, const std::string& name) {
  return oru::CDirCom(kind == 0 ? Probe().QuaraDir() : Probe().QuaraHexDir()).absoluteFilePath(name);
}

std::string StoreTest::Decode(const std::string& storedPath, bool& ok) {
  ok = PathExists(storedPath);
  const std::string text = ReadFileBytes(storedPath);
  std::string bytes;
  // 8192 bytes are 2730 groups of three and 2 bytes over, so 2731 * 4 = 10924 characters with
  // padding at the end. Padding inside the text is why blocks are decoded singly: 25000 bytes give
  // three full blocks and one of 568 characters.
  const std::size_t block = 10924;  // one encoded block of 8192 bytes
  for (std::size_t at = 0; ok && at < text.size(); at += block) {
    const std::string piece = text.substr(at, block);
    const std::string decoded = oru::CAlgorithmUtil::fromBase64(piece);
    if (decoded.empty()) ok = false;
    bytes += decoded;
  }
  return bytes;
}

::testing::AssertionResult StoreTest::NothingLost(const std::string& path, const std::string& bytes) {
  if (PathExists(path) && ReadFileBytes(path) == bytes) return ::testing::AssertionSuccess();
  for (const RawRecord& r : Records()) {
    if (r.srcpath != path || (r.kind != 0 && r.kind != 1)) continue;
    bool ok = false;
    // Decode runs first and sets ok, so a broken copy does not pass by matching bytes.
    if (Decode(StoredPath(r.kind, r.quarFile), ok) == bytes && ok) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << path << " is neither in place nor in the store";
}

}  // namespace svtest
