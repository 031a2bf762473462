/*
 * Brings up the module and its two message handlers for each test, feeds them parsed JSON, and
 * reads back what happened. Results come from captured network messages, the store's database and
 * directory, the white list and the log. Set-up creates CSorvane before the handlers, and teardown
 * removes the handlers before the store and CSorvane. Record counts use their own read-only
 * connection, so uncommitted work stays out of them.
 */
#include "messaging/messaging_fixture.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/common/white_list.h"
#include "platform/network/network.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"
#include "support/store_probe.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {

namespace {
// The context must be the SentRecorder registered with the sink, since the cast back from void* is
// unchecked.
void Record(void* ctx, const std::string& type, const std::string& body, const std::string& dest, int priority,
            int flags) {
  SentMsg m;
  m.type = type;
  m.body = body;
  m.dest = dest;
  m.priority = priority;
  m.flags = flags;
  static_cast<SentRecorder*>(ctx)->sent.push_back(m);
}
}  // namespace

// The sink keeps this address until the destructor clears it, so the recorder must not move while
// alive.
SentRecorder::SentRecorder() { SetNetWorkSink(&Record, this); }
SentRecorder::~SentRecorder() { SetNetWorkSink(nullptr, nullptr); }

Body::Body(const std::string& json) {
  // A valid non-object such as [1] also leaves m_ok false, because the member lookups below
  // require an object.
  m_ok = !m_doc.Parse(json.data(), json.size()).HasParseError() && m_doc.IsObject();
}

std::string Body::Text(const char* name) const {
  // Marker texts keep a missing or mistyped member distinct from one holding an empty string.
  if (!m_ok) return "<no body>";
  const auto it = m_doc.FindMember(name);
  if (it == m_doc.MemberEnd() || !it->value.IsString()) return "<not a string>";
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::int64_t Body::Int(const char* name) const {
  if (!m_ok) return INT64_MIN;
  const auto it = m_doc.FindMember(name);
  // 5 passes, while 5.0 and "5" give INT64_MIN.
  if (it == m_doc.MemberEnd() || !it->value.IsInt64()) return INT64_MIN;
  return it->value.GetInt64();
}

std::vector<std::string> Body::Names() const {
  std::vector<std::string> names;
  if (!m_ok) return names;
  // A duplicated name is listed twice here, though FindMember finds just the first.
  for (auto it = m_doc.MemberBegin(); it != m_doc.MemberEnd(); ++it) names.push_back(it->name.GetString());
  return names;
}

rapidjson::Document ParseDoc(const std::string& json) {
  rapidjson::Document doc;
  // Iterative parsing keeps nesting off the call stack, so deeply nested input cannot exhaust it.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    // This failure is non-fatal: the caller carries on with a null document.
    ADD_FAILURE() << "test JSON does not parse: " << json.substr(0, 200);
    doc.SetNull();
  }
  return doc;
}

// A failed assertion returns early with later handler pointers still null. TearDown runs even
// then, hence its null checks.
void HandlerTest::SetUp() {
  m_sorvane = CSingleton<CSorvane>::NewInstance();
  ASSERT_TRUE(m_sorvane->Init());
  m_cmd = CSingleton<CCmdQuara>::NewInstance();
  ASSERT_TRUE(m_cmd->Init());
  m_opts = CSingleton<CFileOpts>::NewInstance();
  ASSERT_TRUE(m_opts->Init());
  // Start-up lines are dropped, so tests count just their own.
  m_log.Clear();
}

void HandlerTest::TearDown() {
  if (m_opts != nullptr) m_opts->Uninit();
  if (m_cmd != nullptr) m_cmd->Uninit();
  m_sorvane->Unint();
  while (CSingleton<CFileOpts>::GetInstance() != nullptr) CSingleton<CFileOpts>::RemoveInstance();
  while (CSingleton<CCmdQuara>::GetInstance() != nullptr) CSingleton<CCmdQuara>::RemoveInstance();
  DropStore();
  CSingleton<CSorvane>::RemoveInstance();
}

bool HandlerTest::Server(const std::string& json, const std::string& type) {
  return m_cmd->OnMsg(type, ParseDoc(json));
}

bool HandlerTest::Console(const std::string& json, const std::string& type) {
  return m_opts->OnMsg(type, ParseDoc(json));
}

std::string HandlerTest::MakeFile(const std::string& rel, const std::string& bytes) {
  // An absolute rel would replace the www folder instead of extending it.
  const std::filesystem::path path = std::filesystem::path(m_agent.Path("www")) / rel;
  std::filesystem::create_directories(path.parent_path());
  WriteFileBytes(path.string(), bytes);
  return Absolute(path.string());
}

std::string HandlerTest::Absolute(const std::string& path) { return oru::CFileInfo(path).absoluteFilePath(); }

std::size_t HandlerTest::RecordCount() {
  CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
  sqlite3* db = nullptr;
  std::size_t count = 0;
  // A failed open or query also yields 0, so zero alone does not prove an empty table.
  if (sqlite3_open_v2(probe.DbPath().c_str(), &db, SQLITE_OPEN_READONLY, PlainSqliteVfs()) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select count(*) from webshell_quarantine", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  // Needed even after a failed open, which usually still allocates a handle.
  sqlite3_close(db);
  return count;
}

std::size_t HandlerTest::StoredCount() {
  CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
  std::size_t count = 0;
  std::error_code ec;
  // A missing directory counts as 0 instead of throwing, and subdirectories count as one entry
  // each.
  for (auto it = std::filesystem::directory_iterator(probe.QuaraDir(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

std::string HandlerTest::Listed(const std::string& path) {
  std::string md5;
  if (!CSingleton<CWhiteList>::GetInstance()->GetWhitePathMd5(path, md5)) return std::string();
  return md5;
}

std::size_t HandlerTest::LinesFrom(const std::string& source) const {
  std::size_t count = 0;
  for (const LogLine& line : m_log.Lines()) {
    if (line.file == source) ++count;
  }
  return count;
}

std::vector<std::string> HandlerTest::LogFileLines() {
  std::vector<std::string> lines;
  const std::string path = oru::CLogMessage::GetInstance()->LogFilePath();
  if (path.empty() || !PathExists(path)) return lines;
  const std::string bytes = ReadFileBytes(path);
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    std::size_t stop = end;
    // The bound keeps an empty line from looking back into the previous one. "a\r\n\nb" gives "a",
    // "" and "b".
    if (stop > start && bytes[stop - 1] == '\r') --stop;  // Windows ends lines with CR LF
    lines.push_back(bytes.substr(start, stop - start));
    start = end + 1;
  }
  // Keeps an unterminated last line; a file ending in a line break gains no extra empty one.
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace svtest
