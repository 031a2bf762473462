// Private to ModuleCommon: the white list's database, whitelist.db in the
// store root. One row per listed path; a change is one transaction, so it
// costs one durable commit (the write-ahead log's flush) whatever the
// list's length, and SQLite's locks keep two processes from losing each
// other's changes.
//
// Opening makes a missing database (private to the agent) and, the first
// time, takes over the list file of earlier builds in the transaction that
// creates the table; the old file is renamed aside only once that commit is
// durable. A database or old file that cannot be read is never replaced.
//
// Results are the list's own codes (emWhiteListError).
#pragma once

#include <string>
#include <vector>

#include "platform/common/sqlite_db.h"
#include "platform/common/white_list_json.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/file_system.h"

namespace sv_common {

class WhiteListDb : public CSqliteDb {
 public:
  WhiteListDb();
  ~WhiteListDb() override;

  // Makes the list of `layout` the open one: kept open while it is the same
  // file, opened afresh (and taken over, where due) otherwise. Without
  // `create`, an agent that has no list at all is left without one (and
  // without a database) and lists nothing.
  int Attach(const oru::CAgentLayout& layout, bool create);
  // Whether `path` is listed, with its checksum; a failure is a code, never
  // a no.
  int Find(const std::string& path, bool& listed, std::string& md5);
  // The same for every path of `paths`, in one read transaction: `found`
  // gets those listed, with their checksums.
  int FindAll(const std::vector<std::string>& paths, WhiteListEntries& found);
  // Lists every path of `listed` with its checksum and drops every path of
  // `dropped`, in one transaction.
  int Apply(const WhiteListEntries& listed, const std::vector<std::string>& dropped);
  // Forgets the open list, so that the next Attach opens it afresh: after a
  // failure, whose cause may have left the connection in any state.
  void Detach();

 private:
  int OpenAt(const oru::CAgentLayout& layout, const oru::CFsHandle& dir, bool create);
  // Creates the table in an empty database, with the old file's entries.
  int Initialise(const oru::CAgentLayout& layout, const oru::CFsHandle& dir);
  int SchemaVersion(int& version, bool& empty);
  bool Write(const WhiteListEntries& listed, const std::vector<std::string>& dropped);
  // The code of the last database failure of a change.
  int WriteFailure();
  bool SameFileAsOpened();
  // Neither the database nor the old list file is in the store root held.
  bool NotMadeYet(const oru::CAgentLayout& layout);

  std::string m_strPath;
  // The store root, held while the list is open, or while it is not made
  // yet: the database's identity is checked relative to it (the platform's
  // file identity comes with an entry's look-up there, not with one by
  // name).
  oru::CFsHandle m_dir;
  oru::FsInfo m_opened;
};

}  // namespace sv_common
