// Helpers for the tests that play the web server's user against the store:
// running code as that user in a child process, snapshots of entries taken
// without following links, whole trees compared before and after, and paths
// longer than PATH_MAX made and read one folder at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/forwarding_env.h"

namespace svtest::attack {

// The web server's user: nobody.
constexpr uid_t kWebUid = 65534;
constexpr gid_t kWebGid = 65534;

inline bool IsRoot() { return ::geteuid() == 0; }

#define ATTACK_REQUIRE_ROOT()                                                                       \
  do {                                                                                              \
    if (!::svtest::attack::IsRoot()) GTEST_SKIP() << "needs root: plays a second user (uid 65534)"; \
  } while (0)

// Forks a child that drops to uid/gid (no supplementary groups) and runs
// `fn`; the child ends with fn's result and never returns into the caller.
inline pid_t SpawnAs(uid_t uid, gid_t gid, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int rc = 125;
  if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
    try {
      rc = fn();
    } catch (...) {
      rc = 126;
    }
  }
  ::_exit(rc);
}

// The child's exit code; 128 + the signal when it was killed.
inline int WaitExit(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

inline int RunAs(uid_t uid, gid_t gid, const std::function<int()>& fn) { return WaitExit(SpawnAs(uid, gid, fn)); }
inline int RunAsWebUser(const std::function<int()>& fn) { return RunAs(kWebUid, kWebGid, fn); }

// 0 when the call succeeded, else the errno (exit codes keep its low byte).
inline int Errno(int rc) { return rc == 0 ? 0 : (errno == 0 ? 1 : errno); }

// What an entry is, seen without following it: enough to tell that nobody
// wrote, moved, chmod'ed or chown'ed it (ctime moves with every change of
// the inode).
struct Entry {
  bool exists = false;
  mode_t mode = 0;  // st_mode, type bits included
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t links = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0, ctimeNs = 0;
  std::string bytes;   // a regular file's content
  std::string target;  // a link's target

  bool operator==(const Entry& o) const {
    return exists == o.exists && mode == o.mode && uid == o.uid && gid == o.gid && dev == o.dev && ino == o.ino &&
           links == o.links && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs && bytes == o.bytes &&
           target == o.target;
  }
  bool operator!=(const Entry& o) const { return !(*this == o); }
  bool IsFile() const { return exists && S_ISREG(mode); }
  bool IsLink() const { return exists && S_ISLNK(mode); }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  if (!e.exists) return os << "(absent)";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(e.mode));
  os << "mode=" << mode << " uid=" << e.uid << " gid=" << e.gid << " ino=" << e.ino << " links=" << e.links
     << " size=" << e.size << " mtime=" << e.mtimeNs << " ctime=" << e.ctimeNs;
  if (S_ISLNK(e.mode)) os << " -> " << e.target;
  return os;
}

inline Entry SnapAt(int dirfd, const std::string& name) {
  Entry e;
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
  e.exists = true;
  e.mode = st.st_mode;
  e.uid = st.st_uid;
  e.gid = st.st_gid;
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.links = st.st_nlink;
  e.size = st.st_size;
  e.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  if (S_ISLNK(st.st_mode)) {
    char buf[8192];
    const ssize_t n = ::readlinkat(dirfd, name.c_str(), buf, sizeof buf);
    if (n > 0) e.target.assign(buf, static_cast<std::size_t>(n));
  } else if (S_ISREG(st.st_mode)) {
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) e.bytes.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
    }
  }
  return e;
}

inline Entry Snap(const std::string& path) { return SnapAt(AT_FDCWD, path); }

// Every entry below `root` (links not followed), by path; `skip` subtrees
// are left out (the agent's own folder, which logs and stores change).
inline std::map<std::string, Entry> SnapTree(const std::string& root, const std::vector<std::string>& skip = {}) {
  std::map<std::string, Entry> out;
  out[root] = Snap(root);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || p == s;
    if (skipped) {
      it.disable_recursion_pending();
      continue;
    }
    out[p] = Snap(p);
  }
  return out;
}

// The paths whose entries differ between two snapshots, with both sides.
inline std::vector<std::string> TreeChanges(const std::map<std::string, Entry>& before,
                                            const std::map<std::string, Entry>& after, std::string* report) {
  std::vector<std::string> changed;
  std::ostringstream text;
  auto note = [&](const std::string& p, const Entry& a, const Entry& b) {
    changed.push_back(p);
    text << "  " << p << ": " << a << "  =>  " << b << "\n";
  };
  for (const auto& [p, e] : before) {
    const auto it = after.find(p);
    const Entry now = it == after.end() ? Entry{} : it->second;
    if (now != e) note(p, e, now);
  }
  for (const auto& [p, e] : after) {
    if (before.count(p) == 0) note(p, Entry{}, e);
  }
  if (report != nullptr) *report = text.str();
  return changed;
}

// Writes a file of the web user's (owned by it, `mode`) at `path`; true when
// all of it went.
inline bool PlantWebFile(const std::string& path, const std::string& bytes, mode_t mode = 0755) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool given = ::fchown(fd, kWebUid, kWebGid) == 0 && ::fchmod(fd, mode) == 0;
  ::close(fd);
  return whole && given;
}

// --- Paths longer than PATH_MAX: made, read and removed one folder at a time.

// The components of an absolute path.
inline std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> comps;
  std::string cur;
  for (const char c : path) {
    if (c == '/') {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) comps.push_back(cur);
  return comps;
}

// Opens the folder at `path` (absolute) from the root, making missing
// folders (mode 0755) when `create`; -1 on failure.
inline int OpenDirChain(const std::string& path, bool create) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& comp : Components(path)) {
    if (fd < 0) return -1;
    if (create) ::mkdirat(fd, comp.c_str(), 0755);
    const int next = ::openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

inline void SplitLast(const std::string& path, std::string& dir, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  dir = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

// Writes a file at a path of any length; its folders are made.
inline bool WriteDeep(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::string dir, name;
  SplitLast(path, dir, name);
  const int dfd = OpenDirChain(dir, true);
  if (dfd < 0) return false;
  const int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  ::close(dfd);
  if (fd < 0) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return at == bytes.size();
}

// The entry at a path of any length, not followed.
inline Entry SnapDeep(const std::string& path) {
  std::string dir, name;
  SplitLast(path, dir, name);
  const int dfd = OpenDirChain(dir, false);
  if (dfd < 0) return Entry{};
  Entry e = SnapAt(dfd, name);
  ::close(dfd);
  return e;
}

// Removes `name` in `dirfd` and everything below it.
inline void RemoveAllAt(int dirfd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(dirfd, name.c_str(), 0);
    return;
  }
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(fd))) {
    while (const dirent* ent = ::readdir(d)) {
      if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0) names.push_back(ent->d_name);
    }
    ::closedir(d);
  }
  for (const std::string& n : names) RemoveAllAt(fd, n);
  ::close(fd);
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

// A path of exactly `length` bytes: `base` (an existing folder), folders of
// at most 200 bytes, then `fileName`.
inline std::string DeepPath(const std::string& base, std::size_t length, const std::string& fileName) {
  std::string path = base;
  long rest = static_cast<long>(length) - static_cast<long>(base.size()) - 1 - static_cast<long>(fileName.size());
  int level = 0;
  while (rest > 0) {
    const long take = rest > 250 ? 200 : rest - 1;
    path += "/" + std::string(static_cast<std::size_t>(take), static_cast<char>('a' + level % 26));
    rest -= take + 1;
    ++level;
  }
  return path + "/" + fileName;
}

// Removes the first folder below `base` of a deep path when it goes, which
// std::filesystem (and so the scratch agent) cannot do past PATH_MAX.
class DeepTreeGuard {
 public:
  DeepTreeGuard(std::string base, std::string first) : m_base(std::move(base)), m_first(std::move(first)) {}
  ~DeepTreeGuard() {
    const int fd = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      RemoveAllAt(fd, m_first);
      ::close(fd);
    }
  }
  DeepTreeGuard(const DeepTreeGuard&) = delete;
  DeepTreeGuard& operator=(const DeepTreeGuard&) = delete;

 private:
  std::string m_base, m_first;
};

// Runs `swap` once, right after the file `name` was opened.
class SwapAfterOpen final : public ForwardingEnv {
 public:
  SwapAfterOpen(oru::IEnv& inner, std::string name, std::function<void()> swap)
      : ForwardingEnv(inner), m_name(std::move(name)), m_swap(std::move(swap)) {}
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    const int err = ForwardingEnv::OpenFileAt(dir, name, access, file);
    if (err == 0 && name == m_name && m_swap) {
      std::function<void()> swap;
      swap.swap(m_swap);
      swap();
    }
    return err;
  }

 private:
  std::string m_name;
  std::function<void()> m_swap;
};

}  // namespace svtest::attack
