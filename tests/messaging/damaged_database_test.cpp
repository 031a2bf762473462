// A quarantine database with one damaged page, where a restore must look:
// the record's table or the index of paths and checksums. The look-up
// cannot tell whether the record is there, so no reply says "not found" or
// done: each is a failure in the database's own words, the copy stays in
// the store and the path stays off the white list.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "support/db_pages.h"
#include "support/store_probe.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const char kShell[] = "<?php system($_GET['x']); ?>\n";
const char kFindFailed[] = "restore_file find target file Error:11 (database disk image is malformed)";

class DamagedDatabaseTest : public HandlerTest {
 protected:
  // Quarantines a file, then damages the root page of `object` in the
  // closed database and opens the store again.
  void QuarantineThenDamage(const std::string& object) {
    ASSERT_TRUE(Server(ServerJson("quara_file", "q", m_md5, m_path)));
    ASSERT_EQ(1u, StoredCount());
    const std::string db = CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).DbPath();
    m_sorvane->Unint();
    ASSERT_TRUE(CheckpointInto(db));
    const std::uint32_t root = RootPageOf(db, object);
    ASSERT_NE(0u, root) << object;
    ASSERT_TRUE(DbPages(db).Damage(root));
    ASSERT_TRUE(m_sorvane->Init());
    m_net.sent.clear();
    m_log.Clear();
  }
  Body Reply() const { return Body(m_net.sent.at(0).body); }

  std::string m_path = MakeFile("site/shell.php", kShell);
  std::string m_md5 = Md5Hex(kShell);
};

TEST_F(DamagedDatabaseTest, ARestoreThatCannotReadItsRecordFailsWithTheDatabasesWords) {
  for (const char* object : {"webshell_quarantine", "webshell_quarantine_path_md5"}) {
    SCOPED_TRACE(object);
    m_path = MakeFile(std::string("site/") + object + ".php", kShell);
    QuarantineThenDamage(object);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(Server(ServerJson("restore_file", "r", m_md5, m_path)));
    ASSERT_EQ(1u, m_net.sent.size());
    EXPECT_EQ(0, Reply().Int("iresult"));
    EXPECT_EQ(kFindFailed, Reply().Text("sresult"));
    EXPECT_TRUE(m_log.HasText("restore:" + m_path +
                              " target record cannot be read, err:11 (database disk image is malformed)"));

    m_net.sent.clear();
    ASSERT_TRUE(Console(ConsoleJson("restore", "c", m_path, m_md5)));
    ASSERT_EQ(1u, m_net.sent.size());
    EXPECT_EQ(0, Reply().Int("iresult"));
    EXPECT_EQ(kFindFailed, Reply().Text("sresult"));

    // Under its relative form no record is found, under its absolute form
    // the record cannot be read: that failure is the answer.
    const fs::path before = fs::current_path();
    fs::current_path(m_agent.Path("www"));
    m_net.sent.clear();
    ASSERT_TRUE(Console(ConsoleJson("restore", "c", std::string("site/") + object + ".php", m_md5)));
    fs::current_path(before);
    ASSERT_EQ(1u, m_net.sent.size());
    EXPECT_EQ(0, Reply().Int("iresult"));
    EXPECT_EQ(kFindFailed, Reply().Text("sresult"));

    // Allowing it would answer done while the file is still in quarantine.
    m_net.sent.clear();
    ASSERT_TRUE(Console(ConsoleJson("addwhitelist", "a", m_path, m_md5)));
    ASSERT_EQ(1u, m_net.sent.size());
    EXPECT_EQ(0, Reply().Int("iresult"));
    EXPECT_EQ(std::string("opt:addwhitelist restore failed: ") + kFindFailed, Reply().Text("sresult"));
    EXPECT_EQ("", Listed(m_path));

    EXPECT_FALSE(PathExists(m_path));
    EXPECT_EQ(1u, StoredCount());

    // A fresh store for the next page.
    const CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
    const std::string db = probe.DbPath();
    const std::string quaraDir = probe.QuaraDir();
    m_sorvane->Unint();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db + suffix).c_str());
    for (const auto& entry : fs::directory_iterator(quaraDir)) fs::remove(entry);
    ASSERT_TRUE(m_sorvane->Init());
  }
}

// The file already back at its path is found whatever the database says.
TEST_F(DamagedDatabaseTest, AFileAlreadyBackIsStillFoundWhenTheRecordCannotBeRead) {
  QuarantineThenDamage("webshell_quarantine_path_md5");
  WriteFileBytes(m_path, kShell);
  ASSERT_TRUE(Server(ServerJson("restore_file", "r", m_md5, m_path)));
  ASSERT_EQ(1u, m_net.sent.size());
  EXPECT_EQ(1, Reply().Int("iresult"));
  EXPECT_EQ("restore_file ok", Reply().Text("sresult"));
  EXPECT_EQ(1u, StoredCount());
}

// A record whose copy is gone cannot be allowed by putting it back: the
// reply says why, and the path stays off the list.
TEST_F(DamagedDatabaseTest, AllowingAFileWhoseCopyIsGoneAnswersTheRestoresFailure) {
  ASSERT_TRUE(Server(ServerJson("quara_file", "q", m_md5, m_path)));
  for (const auto& entry :
       fs::directory_iterator(CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).QuaraDir())) {
    fs::remove(entry);
  }
  m_net.sent.clear();
  ASSERT_TRUE(Console(ConsoleJson("addwhitelist", "a", m_path, m_md5)));
  ASSERT_EQ(1u, m_net.sent.size());
  EXPECT_EQ(0, Reply().Int("iresult"));
  EXPECT_EQ("opt:addwhitelist restore failed: restore err:4 (the stored copy is missing)", Reply().Text("sresult"));
  EXPECT_EQ("", Listed(m_path));
}

}  // namespace
}  // namespace svtest
