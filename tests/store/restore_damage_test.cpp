// A restore whose record cannot be deleted (a damaged index page that the
// look-ups do not reach, but the deletion must change): the file is back,
// but the answer is no "ok", and record and copy both stay, so that the
// restore can be asked for again.
#include <sqlite3.h>

#include "store/store_fixture.h"
#include "support/db_pages.h"

namespace svtest {
namespace {

using RestoreDamageTest = StoreTest;

TEST_F(RestoreDamageTest, ARecordThatCannotBeDeletedKeepsItsCopyAndIsReported) {
  for (const char* index : {"webshell_quarantine_quar_file", "webshell_quarantine_time"}) {
    SCOPED_TRACE(index);
    const std::string bytes = Pattern(5000, 61);
    const std::string path = MakeFile(std::string("damage/") + index + ".php", bytes);
    std::string err;
    ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    const std::vector<std::string> copies = StoredNames(0);
    ASSERT_EQ(1u, copies.size());

    Probe().Db().Close();
    const std::string db = Probe().DbPath();
    ASSERT_TRUE(CheckpointInto(db));
    const std::string sound = ReadFileBytes(db);
    DbPages pages(db);
    ASSERT_TRUE(pages.Damage(RootPageOf(db, index)));

    err.clear();
    EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
    EXPECT_EQ("restore_file delete record Error:" + std::to_string(SQLITE_CORRUPT), err);
    EXPECT_EQ(copies, StoredNames(0)) << "the copy went while its record stays";
    EXPECT_EQ(1u, Records().size());
    EXPECT_TRUE(NothingLost(path, bytes));

    // With the page sound again, the same restore goes through.
    Probe().Db().Close();
    WriteFileBytes(db, sound);
    EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
    EXPECT_EQ(bytes, ReadFileBytes(path));
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(StoredNames(0).empty());
  }
}

}  // namespace
}  // namespace svtest
