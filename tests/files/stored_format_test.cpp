#include <cstdint>
#include <string>

#include "files/files_fixture.h"

namespace svtest {
namespace {

// RFC 4648 Base64 written out bit by bit, independent of the codec under
// test.
std::string ReferenceBase64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, pending = 0;
  for (const char c : bytes) {
    pending = (pending << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(pending >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(pending << (6 - bits)) & 63]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

// The stored form as it must be: each block of 8192 bytes on its own.
std::string ExpectedStored(const std::string& bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 8192) out += ReferenceBase64(bytes.substr(at, 8192));
  return out;
}

using StoredFormatTest = FilesTest;

TEST_F(StoredFormatTest, EachBlockIsEncodedOnItsOwn) {
  const struct {
    std::size_t source;
    std::size_t stored;
  } cases[] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {8192, 10924}, {8193, 10928}, {20000, 26672}};
  for (const auto& c : cases) {
    std::string bytes;
    for (std::size_t i = 0; i < c.source; ++i) bytes.push_back(static_cast<char>((i * 31 + 7) & 0xff));
    const std::string src = Path("src.bin"), stored = Path("stored"), back = Path("back");
    WriteFileBytes(src, bytes);
    std::string err;
    ASSERT_TRUE(Probe().FileEnDecodeToFile(src, stored, true, err)) << err;
    const std::string text = ReadFileBytes(stored);
    EXPECT_EQ(c.stored, text.size()) << c.source;
    EXPECT_EQ(ExpectedStored(bytes), text) << c.source;
    // A full block always ends in a pad character, so one sits inside the
    // stored text whenever a block follows.
    if (c.source > 8192) {
      EXPECT_EQ('=', text[10923]) << c.source;
    }
    ASSERT_TRUE(Probe().FileEnDecodeToFile(stored, back, false, err)) << err;
    EXPECT_EQ(bytes, ReadFileBytes(back)) << c.source;
  }
}

}  // namespace
}  // namespace svtest
