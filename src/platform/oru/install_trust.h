// Whether the agent's own folder can be reached only through folders that
// nobody but the system and the agent can change. The store, the database
// and the log are used by name inside it; that is sound only when no other
// user can rename, replace or re-point a folder above them. Checked once
// when the store is set up.
#pragma once

#include <functional>
#include <string>

#include "platform/export.h"
#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"

namespace oru {

struct AgentPathTrust {
  enum Verdict { kTrusted, kChangeable, kCannotTell };
  Verdict verdict = kTrusted;
  std::string folder;  // the first folder that is not trusted
  int error = 0;       // why it cannot tell
  // The system's descriptors say nothing of who may write (Wine makes them
  // up from Unix modes): the verdict is to be reported, not enforced.
  bool advisory = false;
};

// Walks from the volume root to `agentDir` through no link of another
// user's and judges each folder's descriptor (security_trust.h). Linux has
// no such check here (its store and log folders are judged by owner and
// mode where they are used): kTrusted.
ORU_API AgentPathTrust CheckAgentPath(const std::string& agentDir);

#if defined(SORVANE_FAULT_INJECTION)
// Test-only: the descriptor to judge a folder by, in place of the system's
// (true when `source` gives one). With a source installed the verdict is
// enforced on every platform. An empty function removes it.
using PathSecuritySource = std::function<bool(const std::string& folder, SecurityModel& model)>;
ORU_API void SetPathSecurityForTesting(PathSecuritySource source);
#endif

namespace detail {
// The platform's part: the descriptor of an open folder (0, or the
// platform's code); `judged` false where the platform has none to judge.
int PathFolderSecurity(const CFsHandle& folder, SecurityModel& model, bool& judged);
// The process's own account as the descriptors name it.
std::string AgentSidText();
// Whether the system's descriptors stand for who may write.
bool DescriptorsAreReal();
// Whether the platform has descriptors to judge at all (Windows).
bool PlatformJudgesPath();
}  // namespace detail

}  // namespace oru
