/*
 * Drives the module's message handlers with fuzz input in a scratch folder and aborts the process
 * at the first check that fails. Each Run resets the folders, starts the module, hands it the
 * parsed lines one by one and stops it again. What the module sends reaches CheckAfter through the
 * global g_sent, which the network sink Record fills, so one message must be judged before the
 * next is handled. The singletons, the app path and the sink belong to the whole process, which is
 * why there is a single MessageAgent.
 */
#include "fuzz/fuzz_support.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fuzz/scratch_dir.h"
#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "platform/common/white_list.h"
#include "platform/network/network.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "support/path_fence.h"
#include "support/store_probe.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace svfuzz {

void Report(const std::string& what) {
  std::fprintf(stderr, "\n*** harness finding: %s\n", what.c_str());
  // abort need not flush open streams, so the finding is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// A missing or unreadable file reads as an empty string, the same as an empty file. Where that
// matters the caller asks Exists first, as CheckAfter does for the victims.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check brings out errors that only show when the buffered bytes are written.
  out.close();
  Check(static_cast<bool>(out), "the harness cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  // An error counts as not there.
  return fs::exists(fs::symlink_status(path, ec));
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Inputs make files read-only; write access comes back first.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator enters a directory only on the next increment, so its access is widened before
    // its entries are read.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The walk visits what is under the path but not the path itself.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

void MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // create_directories also returns false for a folder that already exists, so the error code
  // decides, not the result.
  Check(!ec, "the harness cannot make " + path);
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveAtExit(const std::string& dir) {
  // Never deleted, so the exit handler can still read it. The handler is registered only while the
  // list is empty, that is once, at the first folder.
  static std::vector<std::string>* dirs = new std::vector<std::string>;
  if (dirs->empty()) {
    std::atexit([] {
      // The log file is let go first: Windows cannot remove a folder that
      // holds an open file.
      oru::CDirCom::SetCurrentAppPath("");
      for (const std::string& d : *dirs) RemoveTree(d);
    });
  }
  dirs->push_back(dir);
}

// 8192 bytes encode to exactly 10924 base64 characters, the last group padded, so padding can
// stand in the middle of a longer text and each block needs its own decoding. A text of 25000
// characters is cut into 10924, 10924 and 3152.
std::string DecodeStored(const std::string& text) {
  const std::size_t kBlock = 10924;
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    out += oru::CAlgorithmUtil::fromBase64(text.substr(at, kBlock));
  }
  return out;
}

namespace {

struct Sent {
  std::string type, body;
};
// Holds the messages sent for the input line in hand; Run empties it before each OnMsg.
std::vector<Sent> g_sent;

void Record(void*, const std::string& type, const std::string& body, const std::string&, int, int) {
  g_sent.push_back({type, body});
}

// The same bytes on each call, starting 3, 10, 17, with NUL bytes among them. 20000 bytes make
// 26668 base64 characters, more than one block of DecodeStored.
std::string BigBytes() {
  std::string bytes(20000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

// The result is pasted into JSON text, where a backslash would start an escape.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

MessageAgent& MessageAgent::Get() {
  static MessageAgent* agent = new MessageAgent;  // outlives the module's statics
  return *agent;
}

MessageAgent::MessageAgent() {
  m_scratch = MakeScratchDir("sorvane-fuzz-");
  RemoveAtExit(m_scratch);
  m_fenced = m_scratch + "/fenced";
  m_agent = m_fenced + "/agent";
  m_app = m_agent + "/bin/x64";
  m_store = m_agent + "/globalcfg";
  m_www = m_fenced + "/www";
  m_sentinel = m_scratch + "/sentinel/shell.php";
  m_victims = {
      {m_www + "/shell.php", "<?php @eval($_POST[\"cmd\"]); ?>\n"},
      {m_www + "/sub/b.jsp",
       "<%@ page import=\"java.io.*\" %><% Runtime.getRuntime().exec(request.getParameter(\"c\")); %>\n"},
      {m_www + "/big.bin", BigBytes()},
  };
  MakeDirs(m_app);
  MakeDirs(m_scratch + "/sentinel");
  WriteAll(m_sentinel, m_victims[0].bytes);
  oru::CDirCom::SetCurrentAppPath(m_app);
  svtest::TestEnv::Install();
  m_fence = std::make_unique<svtest::PathFence>(m_fenced);
  // Set before the first StartModule, so that no message of the module goes unrecorded.
  SetNetWorkSink(&Record, nullptr);
}

void MessageAgent::StartModule() {
  Check(CSingleton<CSorvane>::NewInstance()->Init(), "CSorvane::Init failed in a fresh agent");
  Check(CSingleton<CCmdQuara>::NewInstance()->Init(), "CCmdQuara::Init failed");
  Check(CSingleton<CFileOpts>::NewInstance()->Init(), "CFileOpts::Init failed");
  m_running = true;
}

// Takes things down in the reverse order of StartModule: the handlers go first and CSorvane stays
// until the store is dropped. The loops go on until GetInstance gives null, so that no handler
// instance is carried into the next input.
void MessageAgent::StopModule() {
  if (!m_running) return;
  CSingleton<CFileOpts>::GetInstance()->Uninit();
  CSingleton<CCmdQuara>::GetInstance()->Uninit();
  CSingleton<CSorvane>::GetInstance()->Unint();
  while (CSingleton<CFileOpts>::GetInstance() != nullptr) CSingleton<CFileOpts>::RemoveInstance();
  while (CSingleton<CCmdQuara>::GetInstance() != nullptr) CSingleton<CCmdQuara>::RemoveInstance();
  DropStore();
  CSingleton<CSorvane>::RemoveInstance();
  m_running = false;
}

// A fresh store and fresh files for every input: what one input does must
// not depend on the inputs before it.
void MessageAgent::Reset() {
  RemoveTree(m_store);
  RemoveTree(m_www);
  for (const std::string& name : List(m_fenced)) {
    if (name != "agent" && name != "www") RemoveTree(m_fenced + "/" + name);
  }
  for (const std::string& name : List(m_agent)) {
    // bin stays because it holds the app path, which only the constructor makes.
    if (name != "bin" && name != "log") RemoveTree(m_agent + "/" + name);
  }
  MakeDirs(m_store);
  MakeDirs(m_www + "/sub");
  for (const Victim& v : m_victims) WriteAll(v.path, v.bytes);
  StartModule();
}

void MessageAgent::Run(Handler handler, const std::uint8_t* data, std::size_t size) {
  Reset();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string root = Slashed(m_fenced);
  std::size_t start = 0;
  // Lines that do not parse count towards the limit too. With "a\nb" start takes the values 0 and
  // 2, then 4 ends the loop; an empty input gives one empty line, which fails to parse.
  for (std::size_t n = 0; n < kMaxMessages && start <= input.size(); ++n) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    // The search goes on behind the inserted root, so replaced text is not searched again. The
    // size of the mark is taken without its closing NUL.
    for (std::size_t at = line.find(kRootMark); at != std::string::npos; at = line.find(kRootMark, at + root.size())) {
      line.replace(at, sizeof kRootMark - 1, root);
    }
    // Parsed as the host parses what it is handed.
    rapidjson::Document doc;
    // The iterative parser does not recurse, so a deeply nested line cannot exhaust the call
    // stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
    if (doc.HasParseError()) continue;
    g_sent.clear();
    const bool handled = handler == Handler::Server ? CSingleton<CCmdQuara>::GetInstance()->OnMsg("T_MSG_CMD", doc)
                                                    : CSingleton<CFileOpts>::GetInstance()->OnMsg("T_MSG_CHECK", doc);
    CheckAfter(handler, handled, line);
  }
  // Nothing of the module outlives the input (nor the process).
  StopModule();
}

void MessageAgent::CheckAfter(Handler handler, bool handled, const std::string& message) {
  const std::string where = " after " + message.substr(0, 300);
  // Replies: exactly one for a handled message (and a warning after a
  // quarantine by the server), none for a rejected one; each a JSON object.
  std::size_t replies = 0;
  for (const Sent& s : g_sent) {
    rapidjson::Document body;
    body.Parse(s.body.data(), s.body.size());
    Check(!body.HasParseError() && body.IsObject(), "a " + s.type + " body that is no JSON object" + where);
    if (handler == Handler::Server) {
      Check(s.type == "T_MSG_CMD_RSP" || s.type == "T_MSG_WARN", "unexpected message " + s.type + where);
      if (s.type == "T_MSG_CMD_RSP") ++replies;
    } else {
      Check(s.type == "T_MSG_FILEOPT_RSP", "unexpected message " + s.type + where);
      ++replies;
    }
  }
  if (handled) {
    Check(replies == 1, std::to_string(replies) + " replies to a handled message" + where);
  } else {
    Check(g_sent.empty(), "a rejected message was answered" + where);
  }

  // Nothing outside the fence changes, whatever the message names.
  Check(ReadAll(m_sentinel) == m_victims[0].bytes, "the file outside the fence changed" + where);

  // Nothing is lost: each file is at its path with its bytes, or a stored
  // copy holds them.
  CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
  // Copies are compared by their decoded bytes, not by name or record, so a copy in either folder
  // will do.
  std::vector<std::string> stored;
  for (const std::string& dir : {probe.QuaraDir(), probe.QuaraHexDir()}) {
    for (const std::string& name : List(dir)) stored.push_back(DecodeStored(ReadAll(dir + "/" + name)));
  }
  for (const Victim& v : m_victims) {
    if (Exists(v.path)) {
      Check(ReadAll(v.path) == v.bytes, v.path + " holds other bytes" + where);
    } else {
      Check(std::find(stored.begin(), stored.end(), v.bytes) != stored.end(),
            v.path + " is gone without a stored copy" + where);
    }
  }
}

}  // namespace svfuzz
