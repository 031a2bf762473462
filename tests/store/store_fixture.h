// A set-up store in a scratch agent, with independent readers of what the
// store leaves on disk: the records (raw SQLite) and the stored copies
// (decoded block by block).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/sorvane.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/log_message.h"
#include "support/fault_seam.h"
#include "support/log_recorder.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {

struct RawRecord {
  std::int64_t rowid = 0;
  std::string srcpath, checksum, time, quarFile, permission;
  int kind = -1;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sorvane = CSingleton<CSorvane>::NewInstance();
    ASSERT_TRUE(m_sorvane->Init());
    m_store = CSingleton<CSorvanePrivate>::GetInstance();
  }
  void TearDown() override { ShutDownModule(m_sorvane); }

  CSorvanePrivateProbe Probe() { return CSorvanePrivateProbe(m_store); }

  // A file under <tmp>/www, its folders made; the absolute path as the
  // store writes it.
  std::string MakeFile(const std::string& rel, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(m_agent.Path("www")) / rel;
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path.string(), bytes);
    return Absolute(path.string());
  }
  std::string Absolute(const std::string& path);

  std::vector<RawRecord> Records();
  std::vector<std::string> StoredNames(int kind);
  std::string StoredPath(int kind, const std::string& name);
  // The bytes a stored copy stands for; `ok` false when it does not decode.
  std::string Decode(const std::string& storedPath, bool& ok);
  // Nothing is lost: the file is at the path with its bytes, or a record of
  // the path has a stored copy that decodes to them (or both).
  ::testing::AssertionResult NothingLost(const std::string& path, const std::string& bytes);

  TempAgent m_agent;
  LogRecorder m_log;
  CSorvane* m_sorvane = nullptr;
  CSorvanePrivate* m_store = nullptr;
};

}  // namespace svtest
