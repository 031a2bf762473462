// The restores of a group waiting for their shared flushes and commits.
// Internal to the store.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/oru/string_util.h"
#include "store/restore_job.h"
#include "store/restore_walks.h"

namespace sv_store {

class RestoreGroup {
 public:
  struct Member {
    std::size_t index;
    std::unique_ptr<RestoreJob> job;
  };

  // Compared without case: on Windows both spellings name one file, and
  // elsewhere the cost of a wrong match is only an earlier commit.
  bool HasPath(const std::string& path) const { return m_paths.count(Folded(path)) != 0; }
  void Add(Member member) {
    m_paths.insert(Folded(member.job->plan.path));
    m_members.push_back(std::move(member));
  }
  std::size_t Size() const { return m_members.size(); }
  // The members, for their commit; the group is empty again.
  std::vector<Member> Take() {
    std::vector<Member> taken = std::move(m_members);
    m_members.clear();
    m_paths.clear();
    return taken;
  }
  // Whether a member restores from the stored copy: two records of one
  // shared copy take its lock in turn.
  bool HasCopy(CopyKind kind, const std::string& quarFile) const {
    for (const Member& m : m_members) {
      if (m.job->plan.kind == kind && m.job->plan.quarFile == quarFile) return true;
    }
    return false;
  }

  // The store folders of own and shared copies, opened once for the members'
  // copies, which borrow them: declared first, they go last.
  oru::CFsHandle storeDirs[2];
  // The folders its members go into, walked once each; they too outlive
  // the members' views.
  RestoreWalks walks;

 private:
  static std::string Folded(std::string path) {
    oru::CStringUtil::stringToLower(path);
    return path;
  }
  std::vector<Member> m_members;
  std::unordered_set<std::string> m_paths;
};

}  // namespace sv_store
