// The module set up in a scratch agent, with both handlers created as the
// host creates them, and a recording network sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "support/log_recorder.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {

struct SentMsg {
  std::string type, body, dest;
  int priority = -1;
  int flags = -1;
};

// Every message sent while it lives.
class SentRecorder {
 public:
  SentRecorder();
  ~SentRecorder();
  SentRecorder(const SentRecorder&) = delete;
  SentRecorder& operator=(const SentRecorder&) = delete;
  std::vector<SentMsg> sent;
};

// A message body read back: its members by name.
class Body {
 public:
  explicit Body(const std::string& json);
  bool Ok() const { return m_ok; }
  std::string Text(const char* name) const;
  // INT64_MIN when the member is not a JSON integer.
  std::int64_t Int(const char* name) const;
  // The member names in the order they were written.
  std::vector<std::string> Names() const;

 private:
  rapidjson::Document m_doc;
  bool m_ok = false;
};

// Parsed as the host parses messages; a document of kNullType if it fails.
rapidjson::Document ParseDoc(const std::string& json);

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Server(const std::string& json, const std::string& type = "T_MSG_CMD");
  bool Console(const std::string& json, const std::string& type = "T_MSG_CHECK");

  // A file under <tmp>/www, its folders made; the absolute path as the
  // store writes it.
  std::string MakeFile(const std::string& rel, const std::string& bytes);
  static std::string Absolute(const std::string& path);

  // What the store holds: records and stored copies of kind 0.
  std::size_t RecordCount();
  std::size_t StoredCount();
  // The checksum the white list holds for the path, empty when unlisted.
  static std::string Listed(const std::string& path);
  // Lines logged under the source name.
  std::size_t LinesFrom(const std::string& source) const;
  // The lines of the log file as they lie on disk, line breaks removed.
  static std::vector<std::string> LogFileLines();

  TempAgent m_agent;
  LogRecorder m_log;
  SentRecorder m_net;
  CSorvane* m_sorvane = nullptr;
  CCmdQuara* m_cmd = nullptr;
  CFileOpts* m_opts = nullptr;
};

}  // namespace svtest
