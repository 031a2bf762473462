/*
 * Makes the locked temporary file a restore writes into, and clears away those that earlier
 * restores left behind. Create and RemoveLeftovers meet only in MarkOf: the same name gives the
 * same mark in any process, so a later run can find the file. Unless Placed is called first, the
 * destructor removes what Create made.
 */
#include "store/staging_file.h"

#include <cstdint>
#include <vector>

#include "files/opened_path.h"
#include "store/restore_folders.h"

namespace sv_store {

namespace {
const int kCreateTries = 8;

// `work` with the actor's user's rights, when there is one.
template <typename Work>
int As(RestoreActor* actor, Work work) {
  return actor != nullptr ? actor->AsUser(work) : work();
}
}  // namespace

std::string StagingFile::MarkOf(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string mark = "~";
  // Starts at 1 because "~" already fills the first place: six passes take six
  // base-kNameCharacterCount digits of the hash, lowest first.
  for (std::size_t i = 1; i < kMarkLength; ++i, hash /= sv_files::kNameCharacterCount) {
    mark.push_back(sv_files::kNameCharacters[hash % sv_files::kNameCharacterCount]);
  }
  return mark;
}

std::vector<std::string> StagingFile::RemoveLeftovers(const oru::CFsHandle& dir, const std::string& name,
                                                      RestoreActor* actor, const std::vector<std::string>* listed) {
  oru::IFileSystem& fs = oru::FileSystem();
  const std::string mark = MarkOf(name);
  std::vector<std::string> names, removed;
  if (listed == nullptr && fs.ListDir(dir, names) != 0) return removed;
  for (const std::string& entry : listed != nullptr ? *listed : names) {
    if (entry.size() != kNameLength || entry.compare(0, mark.size(), mark) != 0) continue;
    oru::FsInfo info;
    if (fs.InfoAt(dir, entry, info) != 0 || info.kind != oru::FsInfo::File || !info.trustedOwner) continue;
    // A restore that is still running holds its staging file locked.
    oru::CFsHandle held;
    if (As(actor, [&] { return fs.OpenFileAt(dir, entry, oru::IFileSystem::Access::Read, held); }) != 0) continue;
    oru::FsInfo opened;
    // The entry may have been replaced between InfoAt and the open, so the locked file must be the
    // one that was checked before its name is removed.
    if (fs.LockExclusive(held, false) != 0 || fs.InfoOf(held, opened) != 0 || !opened.SameFileAs(info)) continue;
    if (As(actor, [&] { return fs.RemoveAt(dir, entry); }) == 0) removed.push_back(oru::JoinPath(dir.path(), entry));
  }
  return removed;
}

StagingFile::~StagingFile() {
  // An empty name means Create never made a file, so there is nothing to remove.
  if (m_name.empty() || m_bPlaced) return;
  m_file.reset();
  As(m_actor, [&] { return oru::FileSystem().RemoveAt(m_dir, m_name); });
}

int StagingFile::Create(const std::string& beside) {
  int err = 0;
  for (int i = 0; i < kCreateTries; ++i) {
    const std::string random = sv_files::UnguessableName(kNameLength - kMarkLength);
    if (random.empty()) return oru::FileSystem().NotAFileCode();
    const std::string name = MarkOf(beside) + random;
    err = As(m_actor, [&] { return oru::FileSystem().CreateFileAt(m_dir, name, m_file); });
    if (err == 0) {
      // Set before the lock is tried: if locking fails, Create returns an error but the destructor
      // still removes the file.
      m_name = name;
      return oru::FileSystem().LockExclusive(m_file, false);
    }
  }
  return err;
}

}  // namespace sv_store
