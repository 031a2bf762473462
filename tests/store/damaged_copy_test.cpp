// A stored copy that no longer stands for its file (a character changed,
// cut short, an invalid character, emptied) is never served: the restore
// fails, and the path, the record, the copy and the white list are as they
// were. A kind 1 copy left half written is made again by the next
// quarantine of the same content instead of being trusted.
#include <functional>
#include <list>
#include <string>

#include "files/stored_format.h"
#include "platform/common/white_list.h"
#include "store/store_fixture.h"

namespace svtest {
namespace {

struct Damage {
  const char* what;
  std::function<std::string(const std::string&)> spoil;
};

const Damage kDamages[] = {
    {"a character changed",
     [](std::string t) {
       t[t.size() / 2] = t[t.size() / 2] == 'A' ? 'B' : 'A';
       return t;
     }},
    {"cut short", [](const std::string& t) { return t.substr(0, t.size() - 10924); }},
    {"an invalid character",
     [](std::string t) {
       t[100] = '*';
       return t;
     }},
    {"emptied", [](const std::string&) { return std::string(); }},
};

class DamagedCopyTest : public StoreTest {
 protected:
  CWhiteList* List() { return CSingleton<CWhiteList>::GetInstance(); }
};

TEST_F(DamagedCopyTest, ADamagedCopyIsRefusedAndEverythingStaysAsItWas) {
  for (int kind : {0, 1}) {
    for (const Damage& damage : kDamages) {
      for (const bool byTime : {false, true}) {
        SCOPED_TRACE(std::string(damage.what) + (kind == 0 ? ", kind 0" : ", kind 1") + (byTime ? ", by time" : ""));
        const std::string bytes = Pattern(30000, 90 + static_cast<unsigned>(kind));
        const std::string path = MakeFile("damaged/" + std::to_string(kind) + "/f.php", bytes);
        std::string err;
        emResotrOptRetCode code = emRetFailed;
        ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;
        const std::vector<RawRecord> records = Records();
        ASSERT_EQ(1u, records.size());
        const std::string stored = StoredPath(kind, records[0].quarFile);
        const std::string spoiled = damage.spoil(ReadFileBytes(stored));
        WriteFileBytes(stored, spoiled);

        if (byTime) {
          std::list<RestortByminResult> results;
          ASSERT_TRUE(m_store->RestoreByMins(60, true, results));
          ASSERT_EQ(1u, results.size());
          EXPECT_EQ(path, results.front().srcpath);
          EXPECT_EQ("stored copy damaged", results.front().errmsg);
        } else {
          EXPECT_EQ(emRetFailed, kind == 0 ? m_store->DoRestoreFile("", path, Md5Hex(bytes), err)
                                           : m_store->DoRestoreHex(path, Md5Hex(bytes), err));
          EXPECT_EQ("stored copy damaged", err);
        }
        EXPECT_FALSE(PathExists(path));
        EXPECT_EQ(1u, Records().size());
        EXPECT_EQ(spoiled, ReadFileBytes(stored));
        EXPECT_FALSE(List()->IsPathInWhiteList(path, ""));
        // Nothing half made is left beside the path either.
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));

        // Cleared for the next case.
        ASSERT_TRUE(Probe().Db().DeleteRecordByRowid(records[0].rowid));
        std::filesystem::remove(stored);
      }
    }
  }
}

TEST_F(DamagedCopyTest, AHalfWrittenKindOneCopyIsMadeAgainNotTrusted) {
  const std::string bytes = Pattern(200000, 95);
  const std::string md5 = Md5Hex(bytes);
  // What a quarantine killed while encoding left before copies were written
  // under names of their own: the first blocks under the checksum's name.
  const std::string whole = sv_files::EncodeBlock(bytes.substr(0, 8192));
  WriteFileBytes(StoredPath(1, md5), whole);

  const std::string path = MakeFile("half/f.php", bytes);
  std::string err;
  emResotrOptRetCode code = emRetFailed;
  ASSERT_TRUE(Probe().DoQuaraFilePri(1, path, md5, err, code)) << err;
  bool ok = false;
  EXPECT_EQ(bytes, Decode(StoredPath(1, md5), ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::vector<std::string>{md5}, StoredNames(1));  // no name of the writing left
  ASSERT_EQ(emRetSuccess, m_store->DoRestoreHex(path, md5, err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
}

TEST_F(DamagedCopyTest, AWholeKindOneCopyServesTheNextQuarantineUnchanged) {
  const std::string bytes = Pattern(50000, 96);
  const std::string md5 = Md5Hex(bytes);
  std::string err;
  emResotrOptRetCode code = emRetFailed;
  ASSERT_TRUE(Probe().DoQuaraFilePri(1, MakeFile("whole/a.php", bytes), md5, err, code)) << err;
  const std::string copy = ReadFileBytes(StoredPath(1, md5));
  ASSERT_TRUE(Probe().DoQuaraFilePri(1, MakeFile("whole/b.php", bytes), md5, err, code)) << err;
  EXPECT_EQ(copy, ReadFileBytes(StoredPath(1, md5)));
  EXPECT_EQ(2u, Records().size());
  EXPECT_EQ(1u, StoredNames(1).size());
}

}  // namespace
}  // namespace svtest
