// A quarantine batch's removed files, and a restore group's removed stored
// copies, are closed on a thread of their own while the next batch is made;
// whatever the store does next finds them closed, and so freed.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

// What this process's descriptors name, as /proc shows them.
std::set<std::string> OpenTargets() {
  std::set<std::string> targets;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec) targets.insert(target.string());
  }
  return targets;
}

// A descriptor of this process on a removed file under `folder`: /proc shows
// it with "(deleted)".
std::string RemovedButOpenUnder(const std::string& folder) {
  for (const std::string& target : OpenTargets()) {
    if (target.rfind(folder, 0) == 0 && target.find(" (deleted)") != std::string::npos) return target;
  }
  return "";
}

class RemovedFilesClosedTest : public StoreTest {
 protected:
  // 40 files in two folders, quarantined in one batch.
  std::vector<QuaraFileRequest> QuarantinedBatch() {
    std::vector<QuaraFileRequest> requests;
    for (int i = 0; i < 40; ++i) {
      const std::string bytes = Pattern(4096, static_cast<unsigned>(i));
      requests.push_back(
          {"", MakeFile("www/d" + std::to_string(i % 2) + "/f" + std::to_string(i), bytes), Md5Hex(bytes)});
    }
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    EXPECT_EQ(requests.size(), answers.size());
    for (const QuaraFileAnswer& a : answers) EXPECT_TRUE(a.stored) << a.err;
    return requests;
  }
};

TEST_F(RemovedFilesClosedTest, TheNextOperationFindsABatchsRemovedFilesClosed) {
  const std::vector<QuaraFileRequest> requests = QuarantinedBatch();
  // Any member waits for the closes first. A removed file that is still
  // open shows under the holding folder it went through.
  std::string checksum;
  EXPECT_TRUE(m_store->GetQuaraFileMd5(requests[0].path, checksum));
  EXPECT_EQ(requests[0].checksum, checksum);
  EXPECT_EQ("", RemovedButOpenUnder(fs::path(requests[0].path).parent_path().parent_path().string() + "/"));
  for (const QuaraFileRequest& r : requests) EXPECT_FALSE(PathExists(r.path)) << r.path;
}

TEST_F(RemovedFilesClosedTest, TheNextOperationFindsARestoreGroupsRemovedCopiesClosed) {
  std::vector<RestoreFileRequest> requests;
  for (const QuaraFileRequest& q : QuarantinedBatch()) requests.push_back({"", q.path, q.checksum});
  std::vector<RestoreFileAnswer> answers;
  m_store->DoRestoreFiles(requests, answers);
  ASSERT_EQ(requests.size(), answers.size());
  for (const RestoreFileAnswer& a : answers) ASSERT_EQ(emRetSuccess, a.result) << a.err;

  std::string checksum;
  EXPECT_FALSE(m_store->GetQuaraFileMd5(requests[0].path, checksum));
  EXPECT_EQ("", RemovedButOpenUnder(Absolute(m_agent.Root()) + "/"));
  EXPECT_TRUE(StoredNames(0).empty());
}

}  // namespace
}  // namespace svtest
