/*
 * Picks whose rights a restore takes in folders others can change, and builds missing folders out
 * of sight before moving them into place. RestoreActor settles the user folder by folder as the
 * walk enters them; after EndWalk it still remembers that user, and AsUser switches to them around
 * single calls. NewFolders borrows the actor: Make builds the chain in a holding folder, Place
 * syncs, describes and moves it, and the destructor removes a chain never placed. A
 * HoldingRecorder, when given, keeps a database note for as long as the holding folder stands.
 */
#include "store/restore_folders.h"

#include <algorithm>
#include <cstdio>

#include "files/error_text.h"
#include "files/opened_path.h"
#include "platform/common/file_permission.h"
#include "platform/oru/log_message.h"
#include "store/log_lines.h"

namespace sv_store {

namespace {

const char kLogSource[] = "SorvanePrivate";
const char kHoldingPrefix[] = ".sorvane-";
const std::size_t kHoldingRandom = 12;
const int kHoldingTries = 4;

}  // namespace

// An unknown owner is no error here: it matters only once several users can change a folder, and
// OnEntered refuses then.
RestoreActor::RestoreActor(const std::string& descp) { m_bOwnerKnown = CFilePermission::OwnerOf(descp, m_owner); }

// Gives the agent's rights back if the walk was left early; after EndWalk or Take, m_bWalking is
// false and nothing is switched.
RestoreActor::~RestoreActor() {
  if (m_bWalking && Acting()) oru::FileSystem().ActAs(oru::FsUser::Agent());
}

// m_user stays as decided, so Acting() remains true and AsUser can still take that user's rights.
void RestoreActor::EndWalk() {
  if (m_bWalking && Acting()) oru::FileSystem().ActAs(oru::FsUser::Agent());
  m_bWalking = false;
}

// The values are matched to Decision's members by position, so a change of order there must be
// made here too.
RestoreActor::Decision RestoreActor::Decided() const {
  return {m_user, m_changers, m_bSeveral, m_since, m_bOwnerKnown, m_owner};
}

bool RestoreActor::Take(const Decision& walked) {
  // One changer decides the user whatever the file, so uid 1000 alone holds for the next file too.
  // With uids 1000 and 1001 the owner decided, and a file with another owner needs its own walk.
  const bool byOwner = walked.several || walked.changers.size() > 1;
  if (byOwner && (walked.ownerKnown != m_bOwnerKnown || walked.owner != m_owner)) return false;
  m_user = walked.user;
  m_changers = walked.changers;
  m_bSeveral = walked.several;
  m_since = walked.since;
  return true;
}

// What is learned adds up over the walk and is never taken back. If uid 1000 can change one folder
// and uid 1001 a deeper one, the first makes the thread act as 1000 and the second, with two
// changers now known, as the file's owner.
int RestoreActor::OnEntered(const oru::CFsHandle& dir) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FolderChangers who;
  if (const int err = fs.ChangersOf(dir, who)) {
    m_refusal = "cannot tell who may change " + dir.path() + ": " + sv_files::ErrorText(err);
    return err;
  }
  if (who.kind == oru::FolderChangers::Several) m_bSeveral = true;
  if (who.kind == oru::FolderChangers::OneUser &&
      std::find(m_changers.begin(), m_changers.end(), who.user) == m_changers.end()) {
    m_changers.push_back(who.user);
  }
  oru::FsUser wanted = oru::FsUser::Agent();
  if (m_bSeveral || m_changers.size() > 1) {
    // The agent would act for none of those users: what a restore does
    // there must be what the file's owner could do.
    if (!m_bOwnerKnown || m_owner.agent) {
      m_refusal = "several users can change " + dir.path() + " and the file's recorded owner is " +
                  (m_bOwnerKnown ? "root or the agent, who acts for none of them" : "not known");
      return fs.ChangedCode();
    }
    wanted = m_owner;
  } else if (m_changers.size() == 1) {
    wanted = m_changers.front();
  }
  if (wanted == m_user) return 0;
  // Set once, so later switches keep the first folder that called for another user.
  if (m_since.empty()) m_since = dir.path();
  if (const int err = fs.ActAs(wanted)) {
    m_refusal = "cannot act as " + wanted.Text() + ", who can change " + dir.path() + ": " + sv_files::ErrorText(err);
    m_user = oru::FsUser::Agent();
    return err;
  }
  m_user = wanted;
  m_bWalking = true;
  return 0;
}

NewFolders::~NewFolders() {
  if (!m_bPlaced) RemoveUnplaced();
}

// Tries another random name only when something already stands at the one tried; another failure
// ends the loop, since a new name would not cure it.
int NewFolders::MakeHolding(std::string& where) {
  oru::IFileSystem& fs = oru::FileSystem();
  int err = 0;
  for (int attempt = 0; attempt < kHoldingTries; ++attempt) {
    const std::string random = sv_files::UnguessableName(kHoldingRandom);
    if (random.empty()) return fs.NotAFileCode();
    const std::string name = kHoldingPrefix + random;
    err = m_actor.AsUser([&] { return fs.MakeDirectoryAt(m_parent, name, m_hold); });
    if (err == 0) {
      m_holdName = name;
      if (m_recorder == nullptr) return 0;
      // Nothing goes into it before its note is written.
      oru::FsInfo made;
      if (fs.InfoOf(m_hold, made) == 0 && m_recorder->Note(m_parent.path(), name, made, m_actor.User())) {
        m_bNoted = true;
        return 0;
      }
      // Without its note the folder could not be found again after a kill, so it goes at once. The
      // handle is reset only afterwards, as the removal needs it, and the reset keeps
      // RemoveUnplaced from trying again.
      m_actor.AsUser([&] { return fs.RemoveFolderAt(m_parent, name, m_hold); });
      m_hold.reset();
      where = oru::JoinPath(m_parent.path(), m_names.front());
      return fs.NotAFileCode();
    }
    oru::FsInfo there;
    if (fs.InfoAt(m_parent, name, there) != 0 || there.kind == oru::FsInfo::None) break;
  }
  where = oru::JoinPath(m_parent.path(), m_names.front());
  return err;
}

int NewFolders::Make(oru::CFsHandle parent, const std::vector<std::string>& names, oru::CFsHandle& deepest,
                     std::string& where) {
  oru::IFileSystem& fs = oru::FileSystem();
  m_parent = std::move(parent);
  m_names = names;
  if (names.empty()) return fs.NotAFileCode();

  if (const int err = MakeHolding(where)) return err;
  // `at` points into m_levels, so the vector must not reallocate while the loop runs.
  m_levels.reserve(names.size());
  std::string finalPath = m_parent.path();
  const oru::CFsHandle* at = &m_hold;
  for (std::size_t i = 0; i < names.size(); ++i) {
    finalPath = oru::JoinPath(finalPath, names[i]);
    oru::CFsHandle made;
    if (const int err = m_actor.AsUser([&] { return fs.MakeDirectoryAt(*at, names[i], made); })) {
      where = finalPath;
      return err;
    }
    // For a/b/c, m_levels keeps a and b while c goes to the caller. Only a pointer to the caller's
    // handle is kept, so that handle must outlive this object unless the chain is placed.
    if (i + 1 == names.size()) {
      deepest = std::move(made);
      m_deepest = &deepest;
    } else {
      m_levels.push_back(std::move(made));
      at = &m_levels.back();
    }
  }
  return 0;
}

int NewFolders::Place(const oru::CFsHandle& deepest, std::string& where, bool& describeFailed) {
  oru::IFileSystem& fs = oru::FileSystem();
  describeFailed = false;
  // A file without a description takes its folder's; so do the folders.
  CFilePermission permission;
  const std::string descp =
      CFilePermission::ForDirectory(m_descp.empty() ? permission.GetFilePermissionDescp(m_parent) : m_descp);
  // Deepest first, the reverse of finalPaths: for a/b/c, i = 0 is c and its path is finalPaths[2].
  std::vector<const oru::CFsHandle*> bottomUp = {&deepest};
  for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) bottomUp.push_back(&*it);
  std::string finalPath = m_parent.path();
  std::vector<std::string> finalPaths;
  for (const std::string& name : m_names) finalPaths.push_back(finalPath = oru::JoinPath(finalPath, name));
  for (std::size_t i = 0; i < bottomUp.size(); ++i) {
    const std::string& shown = finalPaths[finalPaths.size() - 1 - i];
    // Each level's entries first, then its description, all through its
    // handle: nothing anyone swapped in at a name is described.
    if (const int err = fs.Sync(*bottomUp[i])) {
      where = shown;
      return err;
    }
    if (!permission.RecoverFilePermission(*bottomUp[i], descp)) {
      oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, kLineDirPermissionFailed,
                                           "recover dir permission %s err", shown.c_str());
      describeFailed = true;
      where = shown;
      // A failure without a code of its own must still not return 0, which would read as success.
      return permission.GetError() != 0 ? permission.GetError() : fs.NotAFileCode();
    }
  }
  // The user could make the holding folder in the parent, so the parent
  // takes an entry from them; the move of the first level itself is the
  // agent's, as the folder may by now be another owner's (its ".." entry
  // changes with the move).
  if (const int err = fs.RenameAtNoReplace(m_hold, m_names.front(), m_parent, m_names.front())) {
    where = finalPaths.front();
    return err;
  }
  // Set before the steps that can still fail, so that the destructor does not take folders already
  // in place for unplaced ones. An error returned below therefore comes with Placed() true.
  m_bPlaced = true;
  // A holding folder that cannot be removed does not fail the restore; its note then stays as
  // well.
  if (m_actor.AsUser([&] { return fs.RemoveFolderAt(m_parent, m_holdName, m_hold); }) == 0) HoldingGone();
  // In place, but not yet for certain after a power cut when this fails.
  if (const int err = fs.Sync(m_parent)) {
    where = m_parent.path();
    return err;
  }
  return 0;
}

void NewFolders::RemoveUnplaced() {
  // No holding folder means nothing was made.
  if (!m_hold.valid()) return;
  oru::IFileSystem& fs = oru::FileSystem();
  // Only the folders made here, each while its name still names it, the
  // deepest first.
  std::vector<std::pair<const oru::CFsHandle*, const oru::CFsHandle*>> made;  // (parent, folder)
  const oru::CFsHandle* parent = &m_hold;
  // Entry i of `made` matches m_names[i], also when Make stopped half way: if c failed in a/b/c,
  // the list holds a and b, and b goes first.
  for (std::size_t i = 0; i < m_levels.size(); ++i) {
    made.emplace_back(parent, &m_levels[i]);
    parent = &m_levels[i];
  }
  if (m_deepest != nullptr && m_deepest->valid()) made.emplace_back(parent, m_deepest);
  for (std::size_t i = made.size(); i-- > 0;) {
    fs.RemoveFolderAt(*made[i].first, m_names[i], *made[i].second);
  }
  if (m_actor.AsUser([&] { return fs.RemoveFolderAt(m_parent, m_holdName, m_hold); }) == 0) HoldingGone();
}

void NewFolders::HoldingGone() {
  // m_bNoted is set only with a recorder present, so the pointer needs no check.
  if (m_bNoted) m_recorder->Drop(m_parent.path(), m_holdName);
  m_bNoted = false;
}

// UserFromNote must read back exactly these forms; uid 1000 with gid 100 becomes "uid 1000 100".
std::string UserNoteOf(const oru::FsUser& user) {
  if (user.agent) return "agent";
  if (!user.sid.empty()) return "sid " + user.sid;
  return "uid " + std::to_string(user.uid) + " " + std::to_string(user.gid);
}

bool UserFromNote(const std::string& text, oru::FsUser& user) {
  // On false `user` is left as the agent, so callers must check the result before using it.
  user = oru::FsUser::Agent();
  if (text == "agent") return true;
  if (text.compare(0, 4, "sid ") == 0 && text.size() > 4) {
    user.agent = false;
    user.sid = text.substr(4);
    return true;
  }
  unsigned long uid = 0, gid = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "uid 1000 100" converts two fields and passes, "uid 1000
  // 100x" converts three and "uid 1000" one, and both are refused.
  if (std::sscanf(text.c_str(), "uid %lu %lu%c", &uid, &gid, &tail) != 2) return false;
  user.agent = false;
  user.uid = static_cast<std::uint32_t>(uid);
  user.gid = static_cast<std::uint32_t>(gid);
  return true;
}

bool HoldingRecorder::Note(const std::string& parent, const std::string& hold, const oru::FsInfo& made,
                           const oru::FsUser& user) {
  CSorvaneDatabase::HoldingNote note;
  note.parent = parent;
  note.hold = hold;
  note.srcpath = m_srcpath;
  note.quara_type = kRestoreHoldingKind;
  // Device and inode record which folder was made, beyond its name.
  note.device = static_cast<std::int64_t>(made.device);
  note.inode = static_cast<std::int64_t>(made.inode);
  note.permission = UserNoteOf(user);
  return m_db.AddHoldingNote(note);
}

void HoldingRecorder::Drop(const std::string& parent, const std::string& hold) {
  // A note left behind costs a look at the next start.
  m_db.DropHoldingNote(parent, hold);
}

}  // namespace sv_store
