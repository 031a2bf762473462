// The lines of `serve`'s input, read as they come, and told apart by
// whether they have arrived already: a run of commands goes on only with
// lines that are there, never waiting for more. A line longer than the
// limit is not kept: the reader skips to its end, so that memory stays
// bounded whatever comes in.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace svhost {

// Generous for one command: a path and a few short texts.
constexpr std::size_t kMaxLineBytes = 1 << 20;

class LineReader {
 public:
  explicit LineReader(std::istream& in, std::size_t limit = kMaxLineBytes) : m_in(in), m_limit(limit) {}

  // The next line without its line feed, waiting for it; a last line
  // without one counts. False at the end of the input.
  bool Next(std::string& line);
  // The next line only when all of it has been read into the stream's
  // buffer or can be read without waiting; what has come of a line that
  // has not is kept for the next call.
  bool NextIfReady(std::string& line);
  // Whether the line just given was longer than the limit; it is given
  // empty then.
  bool TooLong() const { return m_lastTooLong; }
  std::size_t Limit() const { return m_limit; }

 private:
  // Takes one byte; true when it ends the line.
  bool Take(std::streambuf::int_type c);
  void Finish(std::string& line);

  std::istream& m_in;
  std::size_t m_limit;
  std::string m_partial;
  bool m_tooLong = false;      // of the line being read
  bool m_lastTooLong = false;  // of the line given last
};

}  // namespace svhost
