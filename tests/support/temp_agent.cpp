/*
 * Builds a throwaway directory tree, points the program's directory into it, and offers plain file
 * helpers for fixtures. A TempAgent sets the app path once its folders exist, and clears it before
 * deleting them.
 */
#include "support/temp_agent.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/oru/dir_com.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace svtest {

namespace {
std::string Slashed(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}
}  // namespace

std::string MakeTempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  // The pid separates processes and the counter separates calls within one, even when two read the
  // same stamp. create_directory returns false for a name already taken, so the next try uses a
  // new counter value; after 100 failures it throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "sorvane-test-" << pid << "-" << stamp << "-" << counter++;
    fs::path dir = fs::temp_directory_path() / name.str();
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return Slashed(dir);
  }
  throw std::runtime_error("cannot create a temporary directory");
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Tests make files read-only or immutable; give write access back first.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

TempAgent::TempAgent(bool makeStoreRoot) {
  m_root = MakeTempDir();
  m_agent = m_root + "/agent";
  m_app = m_agent + "/bin/x64";
  m_store = m_agent + "/globalcfg";
  // Makes the parents agent and agent/bin too, so AgentDir() exists even without the store root.
  fs::create_directories(m_app);
  if (makeStoreRoot) fs::create_directories(m_store);
  oru::CDirCom::SetCurrentAppPath(m_app);
}

TempAgent::~TempAgent() {
  oru::CDirCom::SetCurrentAppPath("");
  RemoveTree(m_root);
}

// A file that cannot be opened yields an empty string, just like an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

bool HasAdminRights() {
#ifdef _WIN32
  // On Windows only Wine counts: an elevated process on real Windows still gets false.
  return RunningUnderWine();
#else
  return geteuid() == 0;
#endif
}

}  // namespace svtest
