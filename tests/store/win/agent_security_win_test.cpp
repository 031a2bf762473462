// What Wine shows of the security the agent gives its own folders and
// files, and of who may change the folders above it.
#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/oru/install_trust.h"
#include "platform/oru/security_trust.h"
#include "platform/oru/string_util.h"
#include "store/store_fixture.h"

namespace svtest {
namespace {

std::string ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::string text;
  LPSTR sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// The owner and DACL as the system hands them out, read through a handle.
bool ReadBack(const std::string& path, oru::SecurityModel& model) {
  const std::wstring wide = oru::CStringUtil::s2ws(path);
  HANDLE h = CreateFileW(wide.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, nullptr, nullptr, &sd);
  CloseHandle(h);
  if (rc != ERROR_SUCCESS) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(sd);
  const bool parsed =
      oru::ParseSecurityDescriptor(std::vector<std::uint8_t>(bytes, bytes + GetSecurityDescriptorLength(sd)), model);
  LocalFree(sd);
  return parsed;
}

// The SIDs that the entries applying to the object itself name.
std::set<std::string> Named(const oru::SecurityModel& model) {
  std::set<std::string> sids;
  for (const oru::AceModel& ace : model.aces) {
    if (!ace.inheritOnly) sids.insert(ace.sid);
  }
  return sids;
}

using AgentSecurityTest = StoreTest;

// Real Windows keeps the DACL as given: protected, nothing inherited, SYSTEM,
// Administrators and the agent only. Wine keeps a Unix mode and makes the
// DACL up from it (SYSTEM and the owner for the owner's bits, Everyone for
// the others'): there what shows is that no one else was let in, where a
// folder made without a DACL of its own lets Everyone read.
TEST_F(AgentSecurityTest, TheAgentsFoldersAndFilesHoldAProtectedDaclOfTheirOwn) {
  // A line makes the log and its folder.
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, "test", __LINE__, "a line");
  const std::string log = oru::CLogMessage::GetInstance()->LogFilePath();
  ASSERT_FALSE(log.empty());
  const std::string user = ProcessUserSid();
  ASSERT_FALSE(user.empty());
  const std::set<std::string> expected = {"S-1-5-18", "S-1-5-32-544", user};
  const bool wine = RunningUnderWine();

  const std::string control = m_agent.Path("control");
  ASSERT_TRUE(CreateDirectoryA(control.c_str(), nullptr));
  oru::SecurityModel inherited;
  ASSERT_TRUE(ReadBack(control, inherited));
  if (wine) {
    ASSERT_EQ(1u, Named(inherited).count("S-1-1-0")) << "Wine gives Everyone the others' bits of 0755";
  }

  const std::string store = m_agent.StoreRoot();
  const std::string logDir = log.substr(0, log.find_last_of("\\/"));
  struct Made {
    std::string path;
    bool describedAgain;  // the log's folder gets its private DACL a second time
  };
  const std::vector<Made> made = {{store + "/quarantine", false},
                                  {store + "/quara_hex", false},
                                  {store + "/vestradb", false},
                                  {store + "/vestradb/webshell.db", false},
                                  {logDir, true},
                                  {log, false}};
  for (const Made& m : made) {
    SCOPED_TRACE(m.path);
    oru::SecurityModel model;
    ASSERT_TRUE(ReadBack(m.path, model));
    ASSERT_TRUE(model.hasDacl);
    const std::set<std::string> named = Named(model);
    if (!wine) {
      EXPECT_TRUE(model.protectedDacl) << "nothing is inherited from the parent";
      EXPECT_EQ(expected, named);
      for (const oru::AceModel& ace : model.aces) {
        EXPECT_TRUE(ace.allow) << ace.sid;
        EXPECT_FALSE(ace.inherited) << ace.sid;
        EXPECT_EQ(0x001F01FFu, ace.mask) << ace.sid;
      }
      continue;
    }
    EXPECT_EQ(1u, named.count(user));
    // Wine turns a DACL set on an existing folder into a mode that lets
    // others read (seen: Everyone 0x1200A9 after SetSecurityInfo of this
    // very DACL); made with it, nobody else is named at all.
    for (const oru::AceModel& ace : model.aces) {
      if (expected.count(ace.sid) == 0) {
        EXPECT_TRUE(m.describedAgain) << ace.sid;
        EXPECT_EQ(0u, ace.mask & 0x000D0146u) << ace.sid << " may write";
      }
    }
  }
}

// The scratch agent lies in this system's temporary folder, which only the
// system and the account that runs the tests can change (under Wine, its
// drive C: is a folder of the prefix, the account's own). Wine's
// descriptors stand for Unix modes: the verdict there is logged, not
// enforced (the refusal of a changeable folder under Wine is in
// file_system_win_test.cpp).
TEST_F(AgentSecurityTest, TheScratchAgentsPathIsTrusted) {
  const oru::AgentPathTrust trust = oru::CheckAgentPath(m_agent.AgentDir());
  EXPECT_EQ(oru::AgentPathTrust::kTrusted, trust.verdict) << trust.folder << " err " << trust.error;
  EXPECT_EQ(RunningUnderWine(), trust.advisory);
}

}  // namespace
}  // namespace svtest
