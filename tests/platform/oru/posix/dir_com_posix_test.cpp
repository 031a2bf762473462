#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "../oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"

using PrivateDirTest = orutest::ScratchDir;

// A folder made is 0700 (private) or 0755, never what the umask leaves.
TEST_F(PrivateDirTest, MkdirGivesItsOwnModeWhateverTheUmask) {
  oru::CDirCom dir(m_dir);
  const mode_t saved = ::umask(0);
  struct Case {
    mode_t mask;
    const char* name;
  };
  for (const Case& c : {Case{0, "open0"}, Case{077, "open077"}, Case{0777, "open0777"}}) {
    SCOPED_TRACE(c.name);
    ::umask(c.mask);
    ASSERT_TRUE(dir.mkdir(std::string("private-") + c.name, true));
    ASSERT_TRUE(dir.mkdir(std::string("shared-") + c.name, false));
    struct stat st;
    ASSERT_EQ(::stat(At(std::string("private-") + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(At(std::string("shared-") + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  ::umask(saved);
}
