// Texts that several suites build: checksums of test bytes and the JSON of
// the two inbound message kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/oru/algorithm_util.h"

namespace svtest {

// Bytes of a recognisable pattern, different for each seed.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

inline std::string Md5Hex(const std::string& bytes) {
  return oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::MD5(bytes));
}

// A JSON string literal of raw bytes; control bytes escaped as RapidJSON
// writes them, every other byte as it is.
inline std::string JsonQuoted(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A server command; `extra` is appended to the members as it is.
inline std::string ServerJson(const std::string& optype, const std::string& cmdIdx, const std::string& checksum,
                              const std::string& path, const std::string& extra = "") {
  return "{\"optype\":" + JsonQuoted(optype) + ",\"cmd_idx\":" + JsonQuoted(cmdIdx) +
         ",\"checksum\":" + JsonQuoted(checksum) + ",\"webshell_path\":" + JsonQuoted(path) + extra + "}";
}

// A console file operation.
inline std::string ConsoleJson(const std::string& op, const std::string& cmdIdx, const std::string& viewType,
                               const std::string& viewParam) {
  return "{\"check\":\"file_opt\",\"cmd_idx\":" + JsonQuoted(cmdIdx) + ",\"view_object\":" + JsonQuoted(op) +
         ",\"view_type\":" + JsonQuoted(viewType) + ",\"view_param\":" + JsonQuoted(viewParam) + "}";
}

}  // namespace svtest
