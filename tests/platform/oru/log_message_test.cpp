/*
 * Logs through the one CLogMessage instance of the process and checks both places a line reaches:
 * the rotating file under the agent's log folder and the recorder that observes the lines. A
 * temporary agent gives each test a fresh folder, and the logger finds its file through the
 * current program directory. Rotation limits and the echo are state of the shared instance, so the
 * fixture resets them after each test. The cases cover lines held by section, rotation, unusable
 * folders, the echo, several threads at once and the escaping that keeps a call on one line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/log_message.h"
#include "support/fault_seam.h"
#include "support/log_recorder.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;
using oru::CLogMessage;
using orutest::Native;

namespace {

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CLogMessage::GetInstance()->SetRotation(4u * 1024u * 1024u, 3);
    CLogMessage::GetInstance()->SetEchoToStderr(false);
  }

  std::string LogPath() const { return m_agent.AgentDir() + "/log/sorvane.log"; }

  // An empty file gives no lines, and the last line break adds no empty one. A trailing \r is cut
  // so that files with either kind of line ending compare alike.
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(svtest::ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  svtest::TempAgent m_agent;
  svtest::LogRecorder m_recorder;  // after the agent: it goes first
};

// 10 characters of date, a space, 12 of time and a space make 24: the .{24} and the 24 in later
// checks. The 4 added to it there is the level, as in "[4] ".
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");

}  // namespace

TEST_F(LogTest, ALineReachesTheAgentsLogAndTheObserver) {
  // The folder is absent before the first line, so the logger has to make it itself.
  ASSERT_FALSE(fs::exists(m_agent.AgentDir() + "/log"));
  CLogMessage* log = CLogMessage::GetInstance();
  log->log(oru::OruLogInfo, "SorvanePrivate", 61, "mk %s dir err", "vestradb");
  log->WriteLogMessage("quaraedfile not exist", oru::OruLogInfo);
  log->log(oru::OruLogError, "src/module/sorvane_private.cpp", 208, "mkdir:%s  err", "/x");

  EXPECT_EQ(log->LogFilePath(), Native(LogPath()));
  // In the file a source path is cut to its last part, src/module/sorvane_private.cpp to
  // sorvane_private.cpp, while the observer below gets it whole. A text without a source has no
  // name and line in the file and reaches the observer as "" and 0.
  const std::vector<std::string> lines = Lines(LogPath());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"
                                                    R"(\[4\] SorvanePrivate:61 mk vestradb dir err)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.{24}\[4\] quaraedfile not exist)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(.{24}\[2\] sorvane_private\.cpp:208 mkdir:/x  err)")))
      << lines[2];

  EXPECT_TRUE(m_recorder.Has(4, "SorvanePrivate", 61, "mk vestradb dir err"));
  EXPECT_TRUE(m_recorder.Has(4, "", 0, "quaraedfile not exist"));
  EXPECT_TRUE(m_recorder.Has(2, "src/module/sorvane_private.cpp", 208, "mkdir:/x  err"));
  EXPECT_EQ(m_recorder.Lines().size(), 3u);
}

// Lines held for commands handled together are written only when the hold
// goes, section by section, each section's in the order logged; another
// thread's lines are not held.
TEST_F(LogTest, HeldLinesAreWrittenSectionBySectionWhenTheHoldGoes) {
  CLogMessage* log = CLogMessage::GetInstance();
  {
    // Logged as b1, a1, a2, b2 with sections 1, 0, 0, 1. When the hold is destroyed at the end of
    // the block, section 0 comes out first: a1, a2, then b1, b2.
    oru::CLogHold hold;
    oru::CLogHold::Select(1);
    log->log(oru::OruLogInfo, "CmdQuara", 62, "b1");
    oru::CLogHold::Select(0);
    log->log(oru::OruLogInfo, "CmdQuara", 62, "a1");
    log->WriteLogMessage("a2", oru::OruLogWarning);
    oru::CLogHold::Select(1);
    log->log(oru::OruLogInfo, "CmdQuara", 87, "b2");
    // Joined before the check, so the line is certain to have arrived. It gets through at once
    // because a hold binds only the thread that made it.
    std::thread([log] { log->log(oru::OruLogInfo, "Other", 1, "not held"); }).join();
    ASSERT_EQ(1u, m_recorder.Lines().size());
    EXPECT_EQ("not held", m_recorder.Lines()[0].text);
  }
  const std::vector<svtest::LogLine> lines = m_recorder.Lines();
  ASSERT_EQ(5u, lines.size());
  const char* const order[] = {"not held", "a1", "a2", "b1", "b2"};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(order[i], lines[i].text) << i;
  EXPECT_TRUE(m_recorder.Has(3, "", 0, "a2"));
  EXPECT_TRUE(m_recorder.Has(4, "CmdQuara", 87, "b2"));
  // Without a hold, choosing a section changes nothing.
  oru::CLogHold::Select(3);
  log->log(oru::OruLogInfo, "CmdQuara", 62, "now");
  EXPECT_EQ(6u, m_recorder.Lines().size());
}

TEST_F(LogTest, HeldSectionsFillAndRotateTheFilesAsTheirLinesOneByOne) {
  CLogMessage* log = CLogMessage::GetInstance();
  log->SetRotation(1024, 3);
  const std::string dir = m_agent.AgentDir() + "/log";
  // Each file's lines without their stamps, the newest file first.
  const auto files = [&] {
    std::vector<std::vector<std::string>> out;
    for (const char* name : {"sorvane.log", "sorvane.1.log", "sorvane.2.log", "sorvane.3.log"}) {
      std::vector<std::string> lines;
      if (fs::exists(dir + "/" + name)) {
        for (const std::string& l : Lines(dir + "/" + name)) lines.push_back(std::regex_replace(l, kStamp, ""));
      }
      out.push_back(lines);
    }
    return out;
  };
  // Sections of several sizes, one larger than a whole file.
  const std::size_t sizes[] = {3, 1, 14, 5, 2, 9};
  // Line i carries 40 + 7i letters x. The 14 lines of section 2 hold 560 + 637 = 1197 of them,
  // more than the 1024 bytes a file may take, so that section must be split while it is written.
  const auto text = [](std::size_t section, std::size_t i) {
    return "s" + std::to_string(section) + " line " + std::to_string(i) + " " + std::string(40 + 7 * i, 'x');
  };
  for (std::size_t s = 0; s < 6; ++s) {
    for (std::size_t i = 0; i < sizes[s]; ++i) log->log(4, "CmdQuara", 62, "%s", text(s, i).c_str());
  }
  const std::vector<std::vector<std::string>> oneByOne = files();
  ASSERT_FALSE(oneByOne[2].empty());  // the lines rotated more than once
  log->SetRotation(1024, 3);          // lets the file go, to be made anew
  fs::remove_all(dir);
  {
    oru::CLogHold hold;
    // Logged out of order; written section by section.
    for (std::size_t s = 6; s-- > 0;) {
      // s runs from 5 down to 0, the reverse of the first pass, so equal files show that the
      // section and not the time of logging sets the order.
      oru::CLogHold::Select(s);
      for (std::size_t i = 0; i < sizes[s]; ++i) log->log(4, "CmdQuara", 62, "%s", text(s, i).c_str());
    }
  }
  // Equal contents file by file also mean that the files were split at the same lines.
  EXPECT_EQ(oneByOne, files());
}

TEST_F(LogTest, TheLogsOwnFolderSpendsNoArmedFault) {
  // Making <agent>/log is no work of the module's: a fault armed for the
  // next mkdir is left for the module's own.
  ASSERT_FALSE(fs::exists(m_agent.AgentDir() + "/log"));
  svtest::FaultSeam fault(1, 4242, svtest::FaultSeam::OpMkdir);
  CLogMessage::GetInstance()->log(oru::OruLogInfo, "CmdQuara", 1, "first line");
  EXPECT_EQ(fault.Count(), 0);
  EXPECT_EQ(Lines(LogPath()).size(), 1u);
  // The first mkdir of the module's own meets the fault and fails, which shows that it was still
  // armed after the logging.
  EXPECT_FALSE(oru::CDirCom(m_agent.Root()).mkdir("made"));
  EXPECT_TRUE(fault.Fired());
  fault.Disarm();
  EXPECT_FALSE(fs::exists(m_agent.Root() + "/made"));
}

TEST_F(LogTest, LongTextsAndTheCallersErrorSurvive) {
  const std::string big(10000, 'b');
  orutest::SetLastErrorTo(1234);
  CLogMessage::GetInstance()->log(3, "FileOpts", 1, "<%s>", big.c_str());
  EXPECT_EQ(orutest::LastError(), 1234);  // callers log, then read their error
  ASSERT_EQ(m_recorder.Lines().size(), 1u);
  EXPECT_EQ(m_recorder.Lines()[0].text, "<" + big + ">");
  const std::vector<std::string> lines = Lines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - big.size() - 2), "<" + big + ">");
}

TEST_F(LogTest, TheFileFollowsTheProgramDirectory) {
  CLogMessage* log = CLogMessage::GetInstance();
  log->log(4, "CmdQuara", 1, "first");
  // Making a second agent moves the program directory: the next line must go to the new folder,
  // while the first stays alone in the old file.
  const svtest::TempAgent other;
  log->log(4, "CmdQuara", 2, "second");
  EXPECT_EQ(log->LogFilePath(), Native(other.AgentDir() + "/log/sorvane.log"));
  ASSERT_EQ(Lines(other.AgentDir() + "/log/sorvane.log").size(), 1u);
  ASSERT_EQ(Lines(LogPath()).size(), 1u);
  // The old file is let go: Windows could not remove it otherwise.
  std::error_code ec;
  EXPECT_TRUE(fs::remove(LogPath(), ec)) << ec.message();
}

TEST_F(LogTest, RotationKeepsTheTotalBounded) {
  CLogMessage* log = CLogMessage::GetInstance();
  // The current file and 2 older ones at 2048 bytes each give 6144 at most. A line here takes at
  // least 126 bytes with its break, so 400 of them are over 50000 and the oldest must be dropped.
  log->SetRotation(2048, 2);
  const std::string filler(70, 'f');
  for (int i = 0; i < 400; ++i) log->log(4, "SorvaneHelper", 430, "line %03d %s", i, filler.c_str());

  const std::string dir = m_agent.AgentDir() + "/log";
  std::uintmax_t total = 0;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
    // Holds for the current file as well, so the file must change before a line that would
    // overstep the limit, not after it.
    EXPECT_LE(entry.file_size(), 2048u) << names.back();
    total += entry.file_size();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sorvane.1.log", "sorvane.2.log", "sorvane.log"}));
  EXPECT_LE(total, 3u * 2048u);
  const std::vector<std::string> current = Lines(dir + "/sorvane.log");
  ASSERT_FALSE(current.empty());
  EXPECT_NE(current.back().find("line 399 "), std::string::npos);
  // The recorder sees all 400 lines; rotation loses them only from the files.
  EXPECT_EQ(m_recorder.Lines().size(), 400u);
}

TEST_F(LogTest, NoUsableLogDirectoryCostsOnlyTheFile) {
  CLogMessage* log = CLogMessage::GetInstance();
  // The agent directory is missing: nothing is created.
  oru::CDirCom::SetCurrentAppPath(m_agent.Path("nowhere/bin/x64"));
  EXPECT_NO_THROW(log->log(4, "SorvanePrivate", 1, "into the void"));
  EXPECT_TRUE(m_recorder.HasText("into the void"));
  EXPECT_EQ(log->LogFilePath(), "");
  EXPECT_FALSE(fs::exists(m_agent.Path("nowhere")));

  // A file stands where the log directory should be.
  oru::CDirCom::SetCurrentAppPath(m_agent.AppDir());
  svtest::WriteFileBytes(m_agent.AgentDir() + "/log", "not a directory");
  EXPECT_NO_THROW(log->log(4, "SorvanePrivate", 2, "blocked"));
  EXPECT_TRUE(m_recorder.HasText("blocked"));
  EXPECT_EQ(log->LogFilePath(), "");
  EXPECT_EQ(svtest::ReadFileBytes(m_agent.AgentDir() + "/log"), "not a directory");
}

TEST_F(LogTest, EchoGoesToStderr) {
  CLogMessage* log = CLogMessage::GetInstance();
  log->SetEchoToStderr(true);
  ::testing::internal::CaptureStderr();
  log->log(3, "FileOpts", 7, "echo %d", 5);
  const std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(echoed.find("[3] FileOpts:7 echo 5"), std::string::npos) << echoed;
  EXPECT_TRUE(std::regex_search(echoed, kStamp));

  log->SetEchoToStderr(false);
  ::testing::internal::CaptureStderr();
  log->log(3, "FileOpts", 8, "quiet");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  CLogMessage* log = CLogMessage::GetInstance();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([log, t] {
      for (int i = 0; i < 150; ++i) log->log(4, "SorvanePrivate", t, "thread %d line %d end", t, i);
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> lines = Lines(LogPath());
  ASSERT_EQ(lines.size(), 600u);
  // t is logged as the source line and again in the text. The \1 demands that both agree, so two
  // lines mixed into one would not match.
  const std::regex whole(R"(.{24}\[4\] SorvanePrivate:(\d) thread \1 line \d+ end)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
  EXPECT_EQ(m_recorder.Lines().size(), 600u);
}

namespace {

// Counts line breaks as written: after escaping, one per call.
std::size_t Breaks(const std::string& path) {
  // The bytes are counted as they are, so \r\n counts once, and a break that slipped through
  // unescaped would show as one too many.
  const std::string bytes = svtest::ReadFileBytes(path);
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace

TEST_F(LogTest, ControlCharactersAreWrittenEscapedOnTheOneLineOfTheirCall) {
  struct Case {
    std::string raw, written;
  };
  // \n, \r and \t get their letter, other control bytes and 0x7f get \x and two lowercase hex
  // digits. A break at the end of a text is escaped too and not swallowed as the line's own.
  const Case cases[] = {
      {"\n", "\\n"},           {"\r", "\\r"},     {"\t", "\\t"},     {std::string(1, '\0'), "\\x00"},
      {"\x01", "\\x01"},       {"\x08", "\\x08"}, {"\x0b", "\\x0b"}, {"\x0c", "\\x0c"},
      {"\x1b[2J", "\\x1b[2J"}, {"\x1f", "\\x1f"}, {"\x7f", "\\x7f"}, {"a\r\nb\n\nc", "a\\r\\nb\\n\\nc"},
      {"ends\n", "ends\\n"},
  };
  CLogMessage* log = CLogMessage::GetInstance();
  // Counts across the cases, since the file keeps growing while the recorder is cleared for each.
  // Twelve cases log twice and the NUL one once, 25 lines in the end.
  std::size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string expected = "<" + c.written + ">";
    m_recorder.Clear();
    // A formatted argument cannot carry a NUL; a ready text can.
    if (c.raw.find('\0') == std::string::npos) {
      log->log(4, "CmdQuara", 109, "<%s>", c.raw.c_str());
      ++calls;
      ASSERT_EQ(calls, Breaks(LogPath()));
      const std::vector<std::string> lines = Lines(LogPath());
      ASSERT_EQ(calls, lines.size());
      EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(.{24}\[4\] CmdQuara:109 .*)"))) << lines.back();
      EXPECT_EQ(expected, lines.back().substr(lines.back().size() - expected.size()));
    }
    log->WriteLogMessage("<" + c.raw + ">", 3);
    ++calls;
    ASSERT_EQ(calls, Breaks(LogPath()));
    const std::vector<std::string> lines = Lines(LogPath());
    ASSERT_EQ(calls, lines.size());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(.{24}\[3\] .*)"))) << lines.back();
    EXPECT_EQ(expected, lines.back().substr(24 + 4));
    // The observer is handed what the file got.
    ASSERT_FALSE(m_recorder.Lines().empty());
    for (const svtest::LogLine& seen : m_recorder.Lines()) EXPECT_EQ(expected, seen.text);
    // Tests may look a line up by the text as it was logged.
    EXPECT_TRUE(m_recorder.HasText("<" + c.raw + ">"));
  }
}

TEST_F(LogTest, PrintableBytesBackslashesAndTheUpperHalfStayAsTheyCame) {
  std::string printable;
  // 0x20 to 0x7e, 95 characters. Among them are the backslash, which is not doubled, and the
  // percent sign, which WriteLogMessage must not take for a format.
  for (int c = 0x20; c < 0x7f; ++c) printable += static_cast<char>(c);
  const std::string texts[] = {
      "C:\\inetpub\\wwwroot\\new\\t.php",  // \n and \t here are a backslash and a letter
      "/var/www/\xb0\xa1\xd6\xd0\xff\x80.php",
      printable,
  };
  CLogMessage* log = CLogMessage::GetInstance();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    m_recorder.Clear();
    log->log(4, "FileOpts", 365, "%s", text.c_str());
    log->WriteLogMessage(text, 4);
    const std::vector<std::string> lines = Lines(LogPath());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(text, lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - text.size()));
    EXPECT_EQ(text, lines.back().substr(24 + 4));
    ASSERT_EQ(2u, m_recorder.Lines().size());
    EXPECT_EQ(text, m_recorder.Lines()[0].text);
    EXPECT_EQ(text, m_recorder.Lines()[1].text);
  }
}
