// Raw access to the b-tree pages of a closed SQLite database file, to damage
// one page the way a bad sector or a torn write does. Header only: the
// suites that use it link SQLite themselves.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace svtest {

// Moves what a write-ahead log holds into the file itself, so that raw
// reads and writes of the file see and change what SQLite will read.
inline bool CheckpointInto(const std::string& db) {
  sqlite3* raw = nullptr;
  bool ok = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(raw);
  return ok;
}

// The root page of a table or index, 0 when there is none.
inline std::uint32_t RootPageOf(const std::string& db, const std::string& name) {
  sqlite3* raw = nullptr;
  std::uint32_t root = 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(raw, "select rootpage from sqlite_master where name=?", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) root = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return root;
}

// The first line PRAGMA integrity_check gives: "ok" for a sound file.
inline std::string IntegrityCheck(const std::string& db) {
  sqlite3* raw = nullptr;
  std::string first = "<no answer>";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      first = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
    } else {
      first = std::string("<") + sqlite3_errstr(rc) + ">";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return first;
}

class DbPages {
 public:
  explicit DbPages(const std::string& db) : m_path(db) {
    std::ifstream in(db, std::ios::binary);
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m_bytes.size() >= 100) {
      // Bytes 16 and 17 of the file header, big-endian; 1 stands for 65536.
      const std::uint32_t size = Byte(16) << 8 | Byte(17);
      m_pageSize = size == 1 ? 65536 : size;
    }
  }

  bool Loaded() const { return m_pageSize != 0 && m_bytes.size() % m_pageSize == 0; }
  std::uint32_t PageCount() const { return Loaded() ? static_cast<std::uint32_t>(m_bytes.size() / m_pageSize) : 0; }

  // The b-tree page type byte (0x0d table leaf, 0x05 table interior, 0x0a
  // index leaf, 0x02 index interior), 0 for a page out of range.
  std::uint32_t Type(std::uint32_t page) const { return InRange(page) ? Byte(HeaderAt(page)) : 0; }

  // The children of an interior page, left to right: the left pointer of
  // every cell, then the right-most pointer. Empty for a leaf.
  std::vector<std::uint32_t> Children(std::uint32_t page) const {
    std::vector<std::uint32_t> out;
    const std::uint32_t type = Type(page);
    if (type != 0x05 && type != 0x02) return out;
    const std::size_t header = HeaderAt(page);
    const std::size_t base = PageStart(page);
    const std::uint32_t cells = Byte(header + 3) << 8 | Byte(header + 4);
    for (std::uint32_t i = 0; i < cells; ++i) {
      const std::size_t pointer = header + 12 + 2 * i;
      const std::size_t cell = base + (Byte(pointer) << 8 | Byte(pointer + 1));
      out.push_back(Word(cell));
    }
    out.push_back(Word(header + 8));
    return out;
  }

  // Overwrites the page's b-tree header with bytes that no page has: the
  // page can no longer be read, while every other page stays intact.
  bool Damage(std::uint32_t page) {
    if (!InRange(page)) return false;
    const std::size_t header = HeaderAt(page);
    for (std::size_t i = 0; i < 8; ++i) m_bytes[header + i] = static_cast<char>(0xA5);
    std::fstream out(m_path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(header));
    out.write(&m_bytes[header], 8);
    return static_cast<bool>(out.flush());
  }

 private:
  bool InRange(std::uint32_t page) const { return Loaded() && page >= 1 && page <= PageCount(); }
  std::size_t PageStart(std::uint32_t page) const { return static_cast<std::size_t>(page - 1) * m_pageSize; }
  // Page 1 begins with the 100-byte file header.
  std::size_t HeaderAt(std::uint32_t page) const { return PageStart(page) + (page == 1 ? 100 : 0); }
  std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(m_bytes[at]); }
  std::uint32_t Word(std::size_t at) const {
    return Byte(at) << 24 | Byte(at + 1) << 16 | Byte(at + 2) << 8 | Byte(at + 3);
  }

  std::string m_path;
  std::vector<char> m_bytes;
  std::uint32_t m_pageSize = 0;
};

// An older build's webshell.db (rollback journal, no indexes yet) with
// `rows` records of kind 0, rowid 1 to `rows`, and one damaged table page
// in the middle: a scan of the whole table fails on it, while a look-up
// by rowid, a scan from the newest end that stops early and an append do
// not reach it. `allColumns` false leaves out permission and quara_type, as
// the oldest builds did. The page damaged, or 0 when the file could not be
// made so.
inline std::uint32_t MakeOlderDbWithDamagedPage(const std::string& db, bool allColumns, int rows = 200) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(db.c_str(), &raw) != SQLITE_OK) {
    sqlite3_close(raw);
    return 0;
  }
  std::string sql =
      "PRAGMA journal_mode=delete; PRAGMA page_size=4096; begin;"
      "create table webshell_md5file(showpath NVARCHAR, checksum CHAR(32),srcpath NVARCHAR);";
  sql += allColumns ? "create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
                      "quar_file NVARCHAR,permission NVARCHAR,quara_type int);"
                    : "create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
                      "quar_file NVARCHAR);";
  // Long paths spread the rows over many pages.
  for (int i = 1; i <= rows; ++i) {
    const std::string n = std::to_string(i);
    sql += "insert into webshell_quarantine(srcpath,checksum,quaratine_time,quar_file) values('/www/" +
           std::string(300, 'p') + "/" + n + ".php','0123456789abcdef0123456789abcdef','2024-01-01 00:00:00','OLD" + n +
           "');";
  }
  sql += "commit;";
  const bool made = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(raw);
  if (!made) return 0;

  const std::uint32_t root = RootPageOf(db, "webshell_quarantine");
  DbPages pages(db);
  const std::vector<std::uint32_t> leaves = pages.Children(root);
  // Neither the first leaf nor the last, which appends and the newest rows use.
  if (pages.Type(root) != 0x05 || leaves.size() < 4) return 0;
  const std::uint32_t damaged = leaves[leaves.size() / 2];
  if (pages.Type(damaged) != 0x0d || !pages.Damage(damaged)) return 0;
  return damaged;
}

}  // namespace svtest
