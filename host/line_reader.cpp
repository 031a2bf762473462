/*
 * Cuts a stream into lines one byte at a time, straight from its stream buffer. Next and
 * NextIfReady feed the same partial line through Take, so either can finish what the other began.
 * Finish hands the line over and resets the state.
 */
#include "host/line_reader.h"

namespace svhost {

namespace {
using Traits = std::streambuf::traits_type;
}  // namespace

bool LineReader::Take(std::streambuf::int_type c) {
  if (c == '\n') return true;
  if (m_partial.size() < m_limit) {
    m_partial.push_back(Traits::to_char_type(c));
  } else {
    m_tooLong = true;
  }
  return false;
}

void LineReader::Finish(std::string& line) {
  m_lastTooLong = m_tooLong;
  m_tooLong = false;
  line.swap(m_partial);
  m_partial.clear();
  if (m_lastTooLong) line.clear();
}

bool LineReader::Next(std::string& line) {
  std::streambuf* buffer = m_in.rdbuf();
  for (;;) {
    const std::streambuf::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      // sbumpc goes past the istream, which would not notice the end by itself; NextIfReady's
      // good() test relies on this bit.
      m_in.setstate(std::ios::eofbit);
      if (m_partial.empty() && !m_tooLong) return false;
      Finish(line);
      return true;
    }
    if (Take(c)) {
      Finish(line);
      return true;
    }
  }
}

bool LineReader::NextIfReady(std::string& line) {
  if (!m_in.good()) return false;
  std::streambuf* buffer = m_in.rdbuf();
  // in_avail counts what is buffered and what the system says can be read
  // without blocking; it never waits itself.
  while (buffer->in_avail() > 0) {
    const std::streambuf::int_type c = buffer->sbumpc();
    // The partial line stays for Next, which gives it out as the last line.
    if (Traits::eq_int_type(c, Traits::eof())) return false;
    if (Take(c)) {
      Finish(line);
      return true;
    }
  }
  return false;
}

}  // namespace svhost
