/*
 * Keeps a directory as a path text, made absolute where the system allows, and resolves names
 * against it before asking the environment to query or create entries. Beside that it holds one
 * application path for the whole process, an override or else the program's own folder, guarded by
 * a mutex and paired with a generation counter. A failed creation leaves its code as the last
 * system error, and the caller gets only false.
 */
#include "platform/oru/dir_com.h"

#include <atomic>
#include <mutex>

#include "platform/oru/env.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/path_text.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

struct AppPathState {
  std::mutex mutex;
  std::string overridePath;
  std::string programDir;
  bool programDirKnown = false;
};

AppPathState& AppState() {
  static AppPathState* state = new AppPathState;  // outlives static destructors
  return *state;
}

std::atomic<unsigned> g_appPathGeneration{0};

}  // namespace

namespace detail {

// Climbs until it meets an existing directory, then makes the missing levels on the way back: with
// only /a there, /a/b/c makes /a/b first, then /a/b/c. Go by the result, not by err, which can be
// non-zero beside true when another maker won the race.
bool MakePath(const std::string& path, int& err) {
  const EntryKind kind = QueryEntry(path);
  if (kind == EntryKind::Directory) return true;
  if (kind != EntryKind::None) {
    err = ErrAlreadyExists();
    SetLastSystemError(err);
    return false;
  }
  const std::string parent = DirPart(path);
  // The comparison with path ends the recursion where a path is its own parent.
  if (!parent.empty() && parent != path && !MakePath(parent, err)) return false;
  err = Env().MakeDirectory(path, false);
  if (err == 0) return true;
  // Someone else may have made it meanwhile.
  if (QueryEntry(path) == EntryKind::Directory) return true;
  SetLastSystemError(err);
  return false;
}

}  // namespace detail

CDirCom::CDirCom() : m_strPath(detail::CurrentDirectory()) {}

CDirCom::CDirCom(const std::string& path) : m_strPath(detail::MakeAbsolute(path)) {}

CDirCom& CDirCom::operator=(const std::string& path) {
  m_strPath = detail::MakeAbsolute(path);
  return *this;
}

std::string CDirCom::currentAppPath() {
  AppPathState& state = AppState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.overridePath.empty()) return state.overridePath;
  if (!state.programDirKnown) {
    state.programDir = detail::ProgramDirectory();
    // Only a non-empty answer is remembered, so a failed look-up is tried again on the next call.
    state.programDirKnown = !state.programDir.empty();
  }
  return state.programDir;
}

void CDirCom::SetCurrentAppPath(const std::string& dir) {
  {
    AppPathState& state = AppState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.overridePath = dir.empty() ? std::string() : detail::MakeAbsolute(dir);
    // Counted after the override is stored and still under the lock, so whoever sees the new
    // number and then asks for the path cannot get the older one.
    g_appPathGeneration.fetch_add(1);
  }
  // Outside our lock: the logger takes its own and then asks for the path.
  detail::ReleaseLogFile();
}

unsigned CDirCom::AppPathGeneration() { return g_appPathGeneration.load(); }

bool CDirCom::cd(const std::string& rel) {
  // The path moves even when the answer is false; a caller who may need to go back must keep the
  // old one.
  m_strPath = detail::MakeAbsolute(detail::ResolveAgainst(m_strPath, rel));
  return exists();
}

bool CDirCom::exists() const { return detail::QueryEntry(m_strPath) == detail::EntryKind::Directory; }

// An entry of whatever kind counts here, while the form without a name accepts only a directory.
bool CDirCom::exists(const std::string& name) const {
  return detail::QueryEntry(absoluteFilePath(name)) != detail::EntryKind::None;
}

bool CDirCom::isRoot() const {
  const std::string abs = detail::MakeAbsolute(m_strPath);
  return !abs.empty() && detail::RootLength(abs) == abs.size();
}

bool CDirCom::mkdir(const std::string& name, bool privateToOwner) const {
  if (const int err = Env().MakeDirectory(absoluteFilePath(name), privateToOwner)) {
    detail::SetLastSystemError(err);
    return false;
  }
  return true;
}

bool CDirCom::mkpath(const std::string& path) const {
  int err = 0;
  return detail::MakePath(absoluteFilePath(path), err);
}

std::string CDirCom::absolutePath() const { return detail::MakeAbsolute(m_strPath); }

std::string CDirCom::absoluteFilePath(const std::string& name) const {
  return detail::MakeAbsolute(detail::ResolveAgainst(m_strPath, name));
}

}  // namespace oru
