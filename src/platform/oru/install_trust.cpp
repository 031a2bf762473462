/*
 * Judges the folders on the way to the agent's directory by who else could change them.
 * CheckAgentPath walks the path with a Collector as its hook, which records a descriptor or a read
 * error for the folders entered; the records are judged only once the walk has succeeded, in walk
 * order, and the first bad one decides the verdict.
 */
#include "platform/oru/install_trust.h"

#include <mutex>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/security_trust.h"

namespace oru {

namespace {

#if defined(SORVANE_FAULT_INJECTION)
std::mutex g_sourceMutex;
PathSecuritySource g_source;

bool SourceInstalled() {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  return static_cast<bool>(g_source);
}

// The source runs under the lock, so it must not call SetPathSecurityForTesting itself.
// `installed` may be true with a false result: the platform's descriptor is then read.
bool FromSource(const std::string& folder, SecurityModel& model, bool& installed) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  installed = static_cast<bool>(g_source);
  return installed && g_source(folder, model);
}
#else
bool SourceInstalled() { return false; }

bool FromSource(const std::string&, SecurityModel&, bool& installed) {
  installed = false;
  return false;
}
#endif

struct Seen {
  std::string path;
  SecurityModel model;
  int error = 0;
};

// Reads each folder's descriptor while the walk holds it.
class Collector final : public IFsWalkHook {
 public:
  // A failed read is recorded and 0 returned, so the walk goes on and the error is weighed in path
  // order.
  int OnEntered(const CFsHandle& dir) override {
    Seen seen;
    seen.path = dir.path();
    bool judged = true;
    if (FromSource(seen.path, seen.model, m_testing)) {
      m_folders.push_back(seen);
      return 0;
    }
    seen.error = detail::PathFolderSecurity(dir, seen.model, judged);
    if (judged) m_folders.push_back(seen);
    return 0;
  }
  const std::vector<Seen>& Folders() const { return m_folders; }
  bool Testing() const { return m_testing; }

 private:
  std::vector<Seen> m_folders;
  bool m_testing = false;
};

}  // namespace

#if defined(SORVANE_FAULT_INJECTION)
void SetPathSecurityForTesting(PathSecuritySource source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = std::move(source);
}
#endif

AgentPathTrust CheckAgentPath(const std::string& agentDir) {
  AgentPathTrust trust;
  if (!detail::PlatformJudgesPath() && !SourceInstalled()) return trust;
  IFileSystem& fs = FileSystem();
  Collector collector;
  CFsHandle dir;
  std::vector<std::string> missing;
  std::string where;
  const int err = fs.OpenExistingDirectory(agentDir, FsLinks::FollowTrusted, &collector, dir, missing, &where);
  // Set before the error return, so that a failed walk carries it too.
  trust.advisory = !collector.Testing() && !detail::DescriptorsAreReal();
  if (err != 0) {
    trust.folder = where.empty() ? agentDir : where;
    trust.verdict = err == fs.UntrustedLinkCode() ? AgentPathTrust::kChangeable : AgentPathTrust::kCannotTell;
    trust.error = err;
    return trust;
  }
  const std::string agentSid = detail::AgentSidText();
  const std::vector<Seen>& folders = collector.Folders();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Seen& seen = folders[i];
    const bool last = i + 1 == folders.size() && missing.empty();
    if (seen.error != 0) {
      trust.verdict = AgentPathTrust::kCannotTell;
      trust.error = seen.error;
    } else if (PathFolderChangeableByOthers(seen.model, last, agentSid)) {
      trust.verdict = AgentPathTrust::kChangeable;
    } else {
      continue;
    }
    trust.folder = seen.path;
    return trust;
  }
  return trust;
}

}  // namespace oru
