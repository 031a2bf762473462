#include "host/line_reader.h"

namespace svhost {

bool LineReader::Next(std::string& line) {
  std::string rest;
  if (!std::getline(m_in, rest)) {
    if (m_partial.empty()) return false;
    line.swap(m_partial);
    m_partial.clear();
    return true;
  }
  line = m_partial + rest;
  m_partial.clear();
  return true;
}

bool LineReader::NextIfReady(std::string& line) {
  if (!m_in.good()) return false;
  std::streambuf* buffer = m_in.rdbuf();
  // in_avail counts what is buffered and what the system says can be read
  // without blocking; it never waits itself.
  while (buffer->in_avail() > 0) {
    const std::streambuf::int_type c = buffer->sbumpc();
    if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) return false;
    if (c == '\n') {
      line.swap(m_partial);
      m_partial.clear();
      return true;
    }
    m_partial.push_back(std::streambuf::traits_type::to_char_type(c));
  }
  return false;
}

}  // namespace svhost
