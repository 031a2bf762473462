// The order of a program's file-system calls, as `strace -f -y` writes them,
// judged for durability: at every destructive step (a removal or a rename
// of a name in the `destroyed` tree), nothing the `kept` tree holds may be
// waiting for a flush: no data written to one of its files and not yet
// synced, and no entry made in one of its folders (an exclusive creation, a
// folder, a rename or link into it) before that folder was synced. A power
// cut at the removal would otherwise lose what was to keep the data.
#pragma once

#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace svtest {

struct TraceCall {
  std::string name;               // the system call
  std::vector<std::string> args;  // as written, split at the top level
  std::string result;             // after " = "
};

// Joins "<unfinished ...>" calls with their "resumed" rest; drops the
// lines of signals and exits.
inline std::vector<TraceCall> ParseTrace(const std::string& text) {
  std::vector<TraceCall> calls;
  std::map<std::string, std::string> unfinished;  // pid: the call's start
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string pid;
    std::size_t at = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') pid += line[at++];
    while (at < line.size() && line[at] == ' ') ++at;
    std::string rest = line.substr(at);
    const std::string cut = " <unfinished ...>";
    if (rest.size() > cut.size() && rest.compare(rest.size() - cut.size(), cut.size(), cut) == 0) {
      unfinished[pid] = rest.substr(0, rest.size() - cut.size());
      continue;
    }
    if (rest.rfind("<... ", 0) == 0) {
      const std::size_t resumed = rest.find(" resumed>");
      if (resumed == std::string::npos || unfinished.count(pid) == 0) continue;
      std::string tail = rest.substr(resumed + 9);
      const std::string head = unfinished[pid];
      unfinished.erase(pid);
      // The start holds the arguments written so far, the rest the others.
      rest = head + tail;
    }
    const std::size_t open = rest.find('(');
    const std::size_t eq = rest.rfind(") = ");
    if (open == std::string::npos || eq == std::string::npos || eq < open) continue;
    TraceCall call;
    call.name = rest.substr(0, open);
    call.result = rest.substr(eq + 4);
    const std::string args = rest.substr(open + 1, eq - open - 1);
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const char c = args[i];
      if (quoted) {
        if (c == '\\' && i + 1 < args.size()) {
          current += c;
          current += args[++i];
          continue;
        }
        if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '<' || c == '[' || c == '{') {
        ++depth;
      } else if (c == '>' || c == ']' || c == '}') {
        --depth;
      } else if (c == ',' && depth == 0) {
        call.args.push_back(current);
        current.clear();
        if (i + 1 < args.size() && args[i + 1] == ' ') ++i;
        continue;
      }
      current += c;
    }
    if (!args.empty()) call.args.push_back(current);
    calls.push_back(call);
  }
  return calls;
}

// What a trace shows against the rule; empty when every destructive step
// came after the flushes it depends on.
class SyncOrderCheck {
 public:
  SyncOrderCheck(std::string kept, std::string destroyed)
      : m_kept(std::move(kept)), m_destroyed(std::move(destroyed)) {}

  std::vector<std::string> Check(const std::vector<TraceCall>& calls) {
    std::vector<std::string> faults;
    for (const TraceCall& call : calls) {
      if (call.result.rfind("-1", 0) == 0 || call.result.rfind("?", 0) == 0) continue;  // failed: changed nothing
      const std::string& n = call.name;
      if (n == "openat" || n == "open") {
        const bool at = n == "openat";
        const std::string path = Path(call, at ? 0 : -1, at ? 1 : 0);
        const std::string flags = call.args.size() > (at ? 2u : 1u) ? call.args[at ? 2 : 1] : "";
        const std::string fd = FdOf(call.result);
        if (!fd.empty()) m_fds[fd] = ResultPath(call.result, path);
        if (flags.find("O_CREAT") != std::string::npos && flags.find("O_EXCL") != std::string::npos) {
          NewEntry(path);
        }
      } else if (n == "write" || n == "pwrite64" || n == "writev" || n == "pwritev" || n == "pwritev2") {
        const std::string path = Fd(call, 0);
        // SQLite's shared-memory index holds nothing durable: it is rebuilt
        // from the write-ahead log.
        const std::string shm = "-shm";
        const bool index = path.size() > shm.size() && path.compare(path.size() - shm.size(), shm.size(), shm) == 0;
        if (Under(path, m_kept) && !index) m_unsyncedData.insert(path);
      } else if (n == "fsync" || n == "fdatasync") {
        const std::string path = Fd(call, 0);
        m_unsyncedData.erase(path);
        m_unsyncedEntries.erase(path);
      } else if (n == "syncfs") {
        // The whole file system of the descriptor; the traced trees lie on
        // one.
        m_unsyncedData.clear();
        m_unsyncedEntries.clear();
      } else if (n == "mkdir" || n == "mkdirat") {
        NewEntry(n == "mkdir" ? Path(call, -1, 0) : Path(call, 0, 1));
      } else if (n == "link" || n == "linkat") {
        NewEntry(n == "link" ? Path(call, -1, 1) : Path(call, 2, 3));
      } else if (n == "rename" || n == "renameat" || n == "renameat2") {
        const std::string from = n == "rename" ? Path(call, -1, 0) : Path(call, 0, 1);
        const std::string to = n == "rename" ? Path(call, -1, 1) : Path(call, 2, 3);
        Destroying(from, call, faults);
        Move(from, to);
        NewEntry(to);
      } else if (n == "unlink" || n == "unlinkat") {
        const std::string path = n == "unlink" ? Path(call, -1, 0) : Path(call, 0, 1);
        Destroying(path, call, faults);
        Forget(path);
      }
    }
    return faults;
  }

  // The destructive steps judged so far.
  std::size_t Judged() const { return m_judged; }

 private:
  static bool Under(const std::string& path, const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
  }
  static std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  }
  static std::string Unquote(const std::string& arg) {
    if (arg.size() < 2 || arg.front() != '"') return arg;
    return arg.substr(1, arg.size() - 2);
  }
  static std::string FdOf(const std::string& result) {
    std::string fd;
    for (char c : result) {
      if (c < '0' || c > '9') break;
      fd += c;
    }
    return fd;
  }
  static std::string ResultPath(const std::string& result, const std::string& fallback) {
    const std::size_t lt = result.find('<'), gt = result.find('>');
    return lt != std::string::npos && gt != std::string::npos && gt > lt ? result.substr(lt + 1, gt - lt - 1)
                                                                         : fallback;
  }
  // A descriptor argument: "5</path>" (strace -y), or "5" found among the
  // descriptors opened earlier in the trace.
  std::string Fd(const TraceCall& call, std::size_t i) const {
    if (i >= call.args.size()) return "";
    const std::string& arg = call.args[i];
    const std::size_t lt = arg.find('<');
    if (lt != std::string::npos && arg.back() == '>') return arg.substr(lt + 1, arg.size() - lt - 2);
    const auto known = m_fds.find(arg);
    return known == m_fds.end() ? "" : known->second;
  }
  // The path of a name argument, relative to the folder descriptor `dir`
  // (-1 where the call has none).
  std::string Path(const TraceCall& call, int dir, std::size_t name) const {
    if (name >= call.args.size()) return "";
    const std::string text = Unquote(call.args[name]);
    if (!text.empty() && text[0] == '/') return text;
    if (dir < 0 || call.args[static_cast<std::size_t>(dir)] == "AT_FDCWD") return text;
    return Fd(call, static_cast<std::size_t>(dir)) + "/" + text;
  }
  void NewEntry(const std::string& path) {
    if (Under(path, m_kept)) m_unsyncedEntries.insert(Parent(path));
  }
  // What waited in a file or folder that is gone matters no more.
  void Forget(const std::string& path) {
    for (std::set<std::string>* set : {&m_unsyncedData, &m_unsyncedEntries}) {
      for (auto it = set->begin(); it != set->end();) it = Under(*it, path) ? set->erase(it) : std::next(it);
    }
  }
  // A folder renamed carries what waits inside it along.
  void Move(const std::string& from, const std::string& to) {
    for (std::set<std::string>* set : {&m_unsyncedData, &m_unsyncedEntries}) {
      std::set<std::string> moved;
      for (auto it = set->begin(); it != set->end();) {
        if (Under(*it, from)) {
          moved.insert(to + it->substr(from.size()));
          it = set->erase(it);
        } else {
          ++it;
        }
      }
      for (const std::string& path : moved) {
        if (Under(path, m_kept)) set->insert(path);
      }
    }
    for (auto& fd : m_fds) {
      if (Under(fd.second, from)) fd.second = to + fd.second.substr(from.size());
    }
  }
  void Destroying(const std::string& path, const TraceCall& call, std::vector<std::string>& faults) {
    if (!Under(path, m_destroyed)) return;
    ++m_judged;
    for (const std::string& data : m_unsyncedData) {
      faults.push_back(call.name + " of " + path + " before the data of " + data + " was synced");
    }
    for (const std::string& folder : m_unsyncedEntries) {
      faults.push_back(call.name + " of " + path + " before the new entries of folder " + folder + " were synced");
    }
  }

  std::size_t m_judged = 0;
  std::string m_kept, m_destroyed;
  std::map<std::string, std::string> m_fds;
  std::set<std::string> m_unsyncedData, m_unsyncedEntries;
};

}  // namespace svtest
