// The lines of `serve`'s input, read as they come, and told apart by
// whether they have arrived already: a run of commands goes on only with
// lines that are there, never waiting for more.
#pragma once

#include <istream>
#include <string>

namespace svhost {

class LineReader {
 public:
  explicit LineReader(std::istream& in) : m_in(in) {}

  // The next line without its line feed, waiting for it; a last line
  // without one counts. False at the end of the input.
  bool Next(std::string& line);
  // The next line only when all of it has been read into the stream's
  // buffer or can be read without waiting; what has come of a line that
  // has not is kept for the next call.
  bool NextIfReady(std::string& line);

 private:
  std::istream& m_in;
  std::string m_partial;
};

}  // namespace svhost
