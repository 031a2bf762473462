// What a restore does in folders that others can change: it goes on with
// the rights of the user who can change them, and it makes the missing
// folders of the path where nobody else can reach them before they take
// their place.
#pragma once

#include <string>
#include <vector>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "platform/oru/fs_identity.h"

namespace sv_store {

// The identity the restoring thread acts with. The agent's own while only
// the system and the agent can change the folders walked; from the first
// folder that one other user can change (it, or a folder above it), that
// user's; where several users can, the file's recorded owner's, and a
// refusal when that owner is the agent, who would then act for none of
// them. The agent's own again when it goes.
class RestoreActor final : public oru::IFsWalkHook {
 public:
  explicit RestoreActor(const std::string& descp);
  ~RestoreActor() override;
  RestoreActor(const RestoreActor&) = delete;
  RestoreActor& operator=(const RestoreActor&) = delete;

  int OnEntered(const oru::CFsHandle& dir) override;

  // Someone other than the agent.
  bool Acting() const { return !m_user.agent; }
  const oru::FsUser& User() const { return m_user; }
  // The first folder that made the restore act as someone else.
  const std::string& Since() const { return m_since; }
  // Why the walk was refused ("" when it was not).
  const std::string& Refusal() const { return m_refusal; }

  // The walk is over: the thread is the agent's again (the store's own
  // files, the database, the white list and the log are the agent's to
  // write), and takes the user's rights only for the calls in its folders.
  void EndWalk();

  // What a walk decided, for the next restore into the same folder.
  struct Decision {
    oru::FsUser user;
    std::vector<oru::FsUser> changers;
    bool several = false;
    std::string since;
    // The owner it was decided for, where that decided the user.
    bool ownerKnown = false;
    oru::FsUser owner;
  };
  Decision Decided() const;
  // Takes the decision of a walk of the same folders instead of walking:
  // false, and nothing taken, when the user was chosen for the file's owner
  // and this file's recorded owner is another.
  bool Take(const Decision& walked);
  // Runs `work` (0 or a platform code) with the user's rights, then goes
  // back to the agent's; a user whose rights cannot be taken gives that
  // code and `work` is not run.
  template <typename Work>
  int AsUser(Work work) {
    if (!Acting()) return work();
    oru::IFileSystem& fs = oru::FileSystem();
    if (const int err = fs.ActAs(m_user)) return err;
    const int result = work();
    fs.ActAs(oru::FsUser::Agent());
    return result;
  }

 private:
  oru::FsUser m_owner;
  bool m_bOwnerKnown = false;
  oru::FsUser m_user;
  std::vector<oru::FsUser> m_changers;
  bool m_bSeveral = false;
  bool m_bWalking = false;
  std::string m_since;
  std::string m_refusal;
};

// The kind a holding folder's note has when a restore made the folder (a
// quarantine's notes carry the record's kind, 0 or 1).
constexpr int kRestoreHoldingKind = -1;

// The user a restore acted as, in a note's text and back.
std::string UserNoteOf(const oru::FsUser& user);
bool UserFromNote(const std::string& text, oru::FsUser& user);

// Notes the holding folder a restore makes, once made and before anything
// goes into it, and drops the note once the folder is gone: a kill in
// between leaves a note the next start clears the folder by.
class HoldingRecorder final {
 public:
  HoldingRecorder(CSorvaneDatabase& db, std::string srcpath) : m_db(db), m_srcpath(std::move(srcpath)) {}
  bool Note(const std::string& parent, const std::string& hold, const oru::FsInfo& made, const oru::FsUser& user);
  void Drop(const std::string& parent, const std::string& hold);

 private:
  CSorvaneDatabase& m_db;
  std::string m_srcpath;
};

// The missing folders of a restore path, made one inside the other in a
// holding folder of the restore's own (a ".sorvane-" name) inside the
// deepest folder there is, and put in place by Place in one rename that
// replaces nothing, so that a folder swapped in at the name meanwhile is
// never touched. Until then nobody else can reach them; if they are never
// placed, they go again with the holding folder.
class NewFolders {
 public:
  NewFolders(RestoreActor& actor, const std::string& descp, HoldingRecorder* recorder = nullptr)
      : m_actor(actor), m_descp(descp), m_recorder(recorder) {}
  ~NewFolders();
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;

  // Makes `names` inside `parent` (held here until Place): `deepest` gets
  // the last one's handle, where the file is to go. `where` names the
  // folder that refused.
  int Make(oru::CFsHandle parent, const std::vector<std::string>& names, oru::CFsHandle& deepest, std::string& where);
  // Describes every level with the file's description made fit for a
  // folder (`deepest` last, as it is the one the file went into), puts the
  // first in place and flushes each into its parent. `describeFailed` says
  // that a description could not be applied.
  int Place(const oru::CFsHandle& deepest, std::string& where, bool& describeFailed);
  bool Placed() const { return m_bPlaced; }

 private:
  int MakeHolding(std::string& where);
  void RemoveUnplaced();
  void HoldingGone();

  RestoreActor& m_actor;
  std::string m_descp;
  HoldingRecorder* m_recorder;
  bool m_bNoted = false;
  oru::CFsHandle m_parent;
  oru::CFsHandle m_hold;
  std::string m_holdName;
  std::vector<std::string> m_names;
  // The levels above the deepest, whose handle is the caller's.
  std::vector<oru::CFsHandle> m_levels;
  const oru::CFsHandle* m_deepest = nullptr;
  bool m_bPlaced = false;
};

}  // namespace sv_store
