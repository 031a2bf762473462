// CFilePermission::RecoverFilePermission on arbitrary description text,
// applied to a scratch entry. The first byte chooses the entry: 'd' a
// directory, anything else a file; the rest is the description. It must
// refuse or apply: a refusal leaves the entry as it was, an applied text
// reads back as a description that applies again to the same effect, and
// nothing else (a sibling, the folder, a file outside the fence) changes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/scratch_dir.h"
#include "platform/common/file_permission.h"
#include "support/path_fence.h"

namespace {

struct PermissionAgent {
  PermissionAgent() {
    svtest::TestEnv::Install();
    scratch = svfuzz::MakeScratchDir("sorvane-fuzz-perm-");
    svfuzz::RemoveAtExit(scratch);
    fenced = scratch + "/fenced";
    work = fenced + "/work";
    outside = scratch + "/outside";
    svfuzz::MakeDirs(work);
    svfuzz::MakeDirs(outside);
    svfuzz::WriteAll(outside + "/keep", "outside");
    svfuzz::WriteAll(work + "/sibling", "sibling");
    CFilePermission reader;
    outsideDescp = reader.GetFilePermissionDescp(outside + "/keep");
    siblingDescp = reader.GetFilePermissionDescp(work + "/sibling");
    workDescp = reader.GetFilePermissionDescp(work);
    svfuzz::Check(!outsideDescp.empty() && !siblingDescp.empty() && !workDescp.empty(),
                  "permission descriptions of fresh files cannot be read");
    fence.emplace(fenced);
  }
  std::string scratch, fenced, work, outside;
  std::optional<svtest::PathFence> fence;
  std::string outsideDescp, siblingDescp, workDescp;
};

PermissionAgent& Agent() {
  static PermissionAgent* agent = new PermissionAgent;
  return *agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PermissionAgent& agent = Agent();
  if (size == 0) return 0;
  const bool directory = data[0] == 'd';
  const std::string descp(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string target = agent.work + "/target";

  // A fresh entry each run, as the process makes it.
  svfuzz::RemoveTree(target);
  if (directory) {
    svfuzz::MakeDirs(target);
  } else {
    svfuzz::WriteAll(target, "target");
  }

  CFilePermission perm;
  const std::string before = perm.GetFilePermissionDescp(target);
  svfuzz::Check(!before.empty(), "the description of a fresh entry cannot be read");
  if (perm.RecoverFilePermission(target, descp)) {
    const std::string applied = perm.GetFilePermissionDescp(target);
    svfuzz::Check(!applied.empty(), "an applied description does not read back");
    svfuzz::Check(perm.RecoverFilePermission(target, applied), "the description read back does not apply");
    svfuzz::Check(perm.GetFilePermissionDescp(target) == applied, "applying what was read changed the entry");
  } else {
    svfuzz::Check(perm.GetFilePermissionDescp(target) == before, "a refused description changed the entry");
  }

  CFilePermission reader;
  svfuzz::Check(reader.GetFilePermissionDescp(agent.work + "/sibling") == agent.siblingDescp,
                "the sibling's permissions changed");
  svfuzz::Check(reader.GetFilePermissionDescp(agent.work) == agent.workDescp, "the folder's permissions changed");
  agent.fence.reset();
  const std::string outsideNow = reader.GetFilePermissionDescp(agent.outside + "/keep");
  agent.fence.emplace(agent.fenced);
  svfuzz::Check(outsideNow == agent.outsideDescp, "the file outside the fence changed");
  svfuzz::Check(svfuzz::ReadAll(agent.outside + "/keep") == "outside", "the file outside the fence changed");
  svfuzz::Check(svfuzz::List(agent.work) == std::vector<std::string>({"sibling", "target"}),
                "an entry appeared beside the target");
  return 0;
}
