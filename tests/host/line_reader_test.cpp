// serve's lines: those already read are taken without waiting, a line that
// has only partly come is finished by waiting for the rest.
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/line_reader.h"

namespace svtest {
namespace {

// Some text at hand and more only after a wait; a read past what is at
// hand is the wait.
class SlowInput : public std::streambuf {
 public:
  SlowInput(std::string now, std::string later) : m_now(std::move(now)), m_later(std::move(later)) {
    setg(m_now.data(), m_now.data(), m_now.data() + m_now.size());
  }
  bool waited = false;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (waited || m_later.empty()) return traits_type::eof();
    waited = true;
    setg(m_later.data(), m_later.data(), m_later.data() + m_later.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string m_now, m_later;
};

TEST(LineReaderTest, LinesAtHandComeWithoutWaitingAndAPartOfOneWaitsForTheRest) {
  struct Step {
    bool ready;  // NextIfReady, else Next
    bool got;
    std::string line;
    bool waitedAfter;
  };
  const struct {
    const char* what;
    std::string now, later;
    std::vector<Step> steps;
  } cases[] = {
      {"two lines and a part",
       "a\nb\npar",
       "tial\nc\n",
       {{true, true, "a", false},
        {true, true, "b", false},
        {true, false, "", false},
        {false, true, "partial", true},
        {true, true, "c", true},
        {true, false, "", true},
        {false, false, "", true}}},
      {"a last line without its line feed",
       "x",
       "",
       {{true, false, "", false}, {false, true, "x", false}, {false, false, "", false}}},
      {"nothing at hand", "", "y\n", {{true, false, "", false}, {false, true, "y", true}, {false, false, "", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlowInput input(c.now, c.later);
    std::istream in(&input);
    svhost::LineReader reader(in);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      std::string line;
      EXPECT_EQ(step.got, step.ready ? reader.NextIfReady(line) : reader.Next(line));
      if (step.got) {
        EXPECT_EQ(step.line, line);
      }
      EXPECT_EQ(step.waitedAfter, input.waited);
    }
  }
}

// A line longer than the limit comes back empty and marked, whichever way
// it is read and wherever its bytes break; the lines around it are whole.
TEST(LineReaderTest, ALineLongerThanTheLimitIsSkippedToItsEnd) {
  const struct {
    const char* what;
    std::string now, later;
    bool ready;
  } cases[] = {
      {"at hand", "ok\ntoolong\nfour\nlast", "", false},
      {"at hand, read without waiting", "ok\ntoolong\nfour\n", "last", true},
      {"broken by a wait", "ok\ntoo", "long\nfour\nlast", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlowInput input(c.now, c.later);
    std::istream in(&input);
    svhost::LineReader reader(in, 4);
    std::vector<std::pair<std::string, bool>> got;
    std::string line;
    for (int i = 0; i < 10; ++i) {
      if (c.ready ? reader.NextIfReady(line) : reader.Next(line)) {
        got.emplace_back(line, reader.TooLong());
      } else if (c.ready) {
        if (!reader.Next(line)) break;
        got.emplace_back(line, reader.TooLong());
      } else {
        break;
      }
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"ok", false}, {"", true}, {"four", false}, {"last", false}};
    EXPECT_EQ(expected, got);
  }
}

}  // namespace
}  // namespace svtest
