// The one way the module tries again a step that another process can
// block (a scanner's open handle, a holder that shares nothing): at once,
// again after a pause, then a last time after the other processes' handles
// of the file are closed.
#pragma once

#include <string>

#include "files/file_handle_closer.h"
#include "platform/oru/tool_util.h"

namespace sv_files {

// Obstacles such as a scanner's open handle usually pass within this
// pause, taken between attempts.
constexpr unsigned kRetryPauseMs = 300;

// Runs `attempt` until `stands` takes its result. Before the last attempt
// the handles of `path` in other processes are closed when `release`; a
// last attempt that `settles` is followed by a pause, so that the owners
// of the closed handles can react before the caller goes on.
template <typename Attempt, typename Stands, typename Settles>
auto RetryWhileBlocked(const std::string& path, bool release, Attempt attempt, Stands stands, Settles settles)
    -> decltype(attempt()) {
  auto result = attempt();
  if (stands(result)) return result;
  oru::CToolUtil::msleep(kRetryPauseMs);
  result = attempt();
  if (stands(result)) return result;
  if (release) CFileHandleCloser().CloseFileHandles(path);
  result = attempt();
  if (settles(result)) oru::CToolUtil::msleep(kRetryPauseMs);
  return result;
}

}  // namespace sv_files
