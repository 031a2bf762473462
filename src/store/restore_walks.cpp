/*
 * Lends one opened folder and its listing to several restores: Keep holds what a first walk
 * reached, and Reuse hands it to later jobs with the same parent folder text.
 */
#include "store/restore_walks.h"

#include "store/restore_job.h"

namespace sv_store {

const std::vector<std::string>* FolderListing::Names(const oru::CFsHandle& dir) {
  if (!m_bRead) {
    m_error = oru::FileSystem().ListDir(dir, m_names);
    // Set after a failure too: a folder that could not be listed is not tried again.
    m_bRead = true;
  }
  return m_error == 0 ? &m_names : nullptr;
}

bool RestoreWalks::Reuse(RestoreJob& job) {
  RestorePlan& plan = job.plan;
  std::string dirText, name;
  if (!oru::SplitParent(plan.path, dirText, name)) return false;
  // The newest first: a run goes folder by folder.
  for (auto it = m_walks.rbegin(); it != m_walks.rend(); ++it) {
    Walk& walk = **it;
    // One folder can be held under several decisions, so a refused one leads on to older walks.
    if (walk.dirText != dirText || !job.actor->Take(walk.decided)) continue;
    plan.dir = oru::CFsHandle::Borrowed(walk.dir.native(), walk.dir.path());
    plan.name = name;
    job.listing = &walk.listing;
    return true;
  }
  return false;
}

void RestoreWalks::Keep(RestoreJob& job) {
  RestorePlan& plan = job.plan;
  std::string dirText, name;
  if (!plan.dir.valid() || !oru::SplitParent(plan.path, dirText, name)) return;
  auto walk = std::make_unique<Walk>();
  walk->dirText = dirText;
  walk->decided = job.actor->Decided();
  walk->dir = std::move(plan.dir);
  plan.dir = oru::CFsHandle::Borrowed(walk->dir.native(), walk->dir.path());
  // The walk lives on the heap, so this pointer survives growth of m_walks.
  job.listing = &walk->listing;
  m_walks.push_back(std::move(walk));
}

}  // namespace sv_store
