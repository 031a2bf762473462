// A quarantine batch's removed files are closed on a thread of its own
// while the next batch is made; whatever the store does next finds them
// closed, and so freed.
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

class RemovedFilesClosedTest : public StoreTest {};

TEST_F(RemovedFilesClosedTest, TheNextOperationFindsABatchsRemovedFilesClosed) {
  std::vector<QuaraFileRequest> requests;
  for (int i = 0; i < 40; ++i) {
    const std::string bytes = Pattern(4096, static_cast<unsigned>(i));
    requests.push_back(
        {"", MakeFile("www/d" + std::to_string(i % 2) + "/f" + std::to_string(i), bytes), Md5Hex(bytes)});
  }
  std::vector<QuaraFileAnswer> answers;
  m_store->DoQuaraFiles(requests, answers);
  ASSERT_EQ(requests.size(), answers.size());
  for (const QuaraFileAnswer& a : answers) ASSERT_TRUE(a.stored) << a.err;

  // Any member waits for the closes first. A removed file that is still
  // open shows under the holding folder it went through, "(deleted)".
  std::string checksum;
  EXPECT_TRUE(m_store->GetQuaraFileMd5(requests[0].path, checksum));
  EXPECT_EQ(requests[0].checksum, checksum);
  const std::string www = fs::path(requests[0].path).parent_path().parent_path().string() + "/";
  for (const std::string& target : OpenTargets()) {
    EXPECT_FALSE(target.rfind(www, 0) == 0 && target.find(" (deleted)") != std::string::npos) << target;
  }
  for (const QuaraFileRequest& r : requests) EXPECT_FALSE(PathExists(r.path)) << r.path;
}

}  // namespace
}  // namespace svtest
