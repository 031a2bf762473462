#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/algorithm_util.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

using oru::CAlgorithmUtil;
using orutest::RandomBytes;

namespace {

class TempFiles : public orutest::ScratchDir {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = At(name);
    svtest::WriteFileBytes(path, bytes);
    return path;
  }
};

}  // namespace

TEST_F(TempFiles, Md5OfTheRfc1321TestSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(CAlgorithmUtil::toHex(CAlgorithmUtil::MD5(c.first)), c.second);
    EXPECT_EQ(CAlgorithmUtil::toHex(CAlgorithmUtil::GetFileMD5_ss(Put("v", c.first), 10)), c.second);
  }
}

TEST_F(TempFiles, FileMd5StreamsAcrossManyBuffers) {
  const std::size_t unit = 64 * 1024;
  // Several buffers with a partial one at the end, and an exact multiple
  // whose end shows only on the following read.
  for (std::size_t size : {3 * unit + 123, 2 * unit, unit - 1}) {
    SCOPED_TRACE(size);
    const std::string data = RandomBytes(size, static_cast<std::uint32_t>(size));
    const std::string path = Put("big", data);
    const std::string expected = CAlgorithmUtil::MD5(data);
    ASSERT_EQ(expected.size(), 16u);
    for (int units : {1, 2, 10, 0, -5, 1000}) {
      SCOPED_TRACE(units);
      EXPECT_EQ(CAlgorithmUtil::GetFileMD5_ss(path, units), expected);
    }
  }
  // One million 'a': the long RFC 1321 style vector.
  EXPECT_EQ(CAlgorithmUtil::toHex(CAlgorithmUtil::GetFileMD5_ss(Put("m", std::string(1000000, 'a')), 1)),
            "7707d6ae4e027c70eea2a935c2296f21");
}

TEST_F(TempFiles, FileMd5OfWhatCannotBeReadIsEmpty) {
  EXPECT_EQ(CAlgorithmUtil::GetFileMD5_ss(m_dir + "/missing", 10), "");
  EXPECT_EQ(CAlgorithmUtil::GetFileMD5_ss(m_dir, 10), "");
  // A read failing in the middle must not give the digest of a prefix.
  const std::string path = Put("f", RandomBytes(5 * 64 * 1024, 1));
  svtest::FaultSeam fault(3, 5, svtest::FaultSeam::OpRead);
  EXPECT_EQ(CAlgorithmUtil::GetFileMD5_ss(path, 1), "");
  EXPECT_TRUE(fault.Fired());
}

TEST(Hex, TwoLowercaseDigitsPerByte) {
  EXPECT_EQ(CAlgorithmUtil::toHex(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
  EXPECT_EQ(CAlgorithmUtil::toHex(""), "");
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
      {"\xff", "/w=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(CAlgorithmUtil::toBase64(c.first), c.second);
    EXPECT_EQ(CAlgorithmUtil::fromBase64(c.second), c.first);
  }
}

TEST(Base64, TextThatIsNotBase64DecodesToNothing) {
  const char* cases[] = {
      "Zg=",       // length
      "Zg",        // length
      "Zm9vY",     // length
      "Zm9v!A==",  // outside the alphabet
      "Zm9-",      // the URL-safe alphabet is another one
      "Zm 9v",     // blanks are not skipped
      "Zm9v\n",    // nor line breaks
      "Zg==Zm9v",  // padding before the end
      "Z===",      // three pad characters
      "====",     "=Zm9", "Zg=a", "Zm=v",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CAlgorithmUtil::fromBase64(text), "");
  }
  EXPECT_EQ(CAlgorithmUtil::fromBase64(std::string("Zm9v\0AAA", 8)), "");
}

TEST(Base64, ACharacterOutsideTheAlphabetAnywhereDecodesToNothing) {
  // Lengths whose texts pass through the decoder's two-group steps, the
  // single groups after them and the padded last group, spoilt at every
  // position; "=" is spoilt too except where it may be padding.
  const char spoilers[] = {'!', '-', ' ', '\0', '\n', '\x80', '\xff'};
  for (std::size_t n : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 11u, 12u, 13u, 17u, 24u, 25u, 48u}) {
    const std::string text = CAlgorithmUtil::toBase64(RandomBytes(n, static_cast<std::uint32_t>(n + 5)));
    ASSERT_FALSE(CAlgorithmUtil::fromBase64(text).empty()) << n;
    for (std::size_t at = 0; at < text.size(); ++at) {
      SCOPED_TRACE(testing::Message() << n << " bytes, position " << at);
      std::string spoilt = text;
      for (const char c : spoilers) {
        spoilt[at] = c;
        ASSERT_EQ(CAlgorithmUtil::fromBase64(spoilt), "");
      }
      if (at + 2 < text.size()) {
        spoilt[at] = '=';
        ASSERT_EQ(CAlgorithmUtil::fromBase64(spoilt), "");
      }
    }
  }
}

namespace {

// Base64 one bit at a time: slow, and plainly RFC 4648.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeByBits(const std::string& bytes) {
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    for (held += 8; held >= 6; held -= 6) text.push_back(kAlphabet[(bits >> (held - 6)) & 63]);
  }
  if (held > 0) text.push_back(kAlphabet[(bits << (6 - held)) & 63]);
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

std::string DecodeByBits(const std::string& text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    if ((held += 6) >= 8) bytes.push_back(static_cast<char>(bits >> (held -= 8)));
  }
  return bytes;
}

}  // namespace

// Long texts go through the decoder's wide chunks where the processor has
// them, then its two-group steps, single groups and padded last group.
TEST(Base64, LongTextsAgreeWithCodingBitByBit) {
  for (std::size_t n = 0; n <= 400; ++n) {
    const std::string data = RandomBytes(n, static_cast<std::uint32_t>(n + 11));
    const std::string text = CAlgorithmUtil::toBase64(data);
    ASSERT_EQ(text, EncodeByBits(data)) << n;
    ASSERT_EQ(CAlgorithmUtil::fromBase64(text), data) << n;
  }
}

TEST(Base64, EveryByteAtEveryPlaceOfALongTextDecodesAsItShould) {
  const std::string text = CAlgorithmUtil::toBase64(RandomBytes(72, 5));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    for (int c = 0; c < 256; ++c) {
      changed[at] = static_cast<char>(c);
      // The last place may also take padding.
      const bool valid =
          kAlphabet.find(static_cast<char>(c)) != std::string::npos || (c == '=' && at + 1 == text.size());
      ASSERT_EQ(CAlgorithmUtil::fromBase64(changed), valid ? DecodeByBits(changed) : "")
          << "position " << at << ", byte " << c;
    }
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(CAlgorithmUtil::fromBase64(CAlgorithmUtil::toBase64(all)), all);
  for (std::size_t n = 0; n < 200; ++n) {
    const std::string data = RandomBytes(n, static_cast<std::uint32_t>(n + 7));
    const std::string text = CAlgorithmUtil::toBase64(data);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4) << n;
    ASSERT_EQ(CAlgorithmUtil::fromBase64(text), data) << n;
  }
  // One stored block of the quarantine format.
  const std::string block = RandomBytes(8192, 99);
  EXPECT_EQ(CAlgorithmUtil::toBase64(block).size(), 10924u);
  EXPECT_EQ(CAlgorithmUtil::fromBase64(CAlgorithmUtil::toBase64(block)), block);
}
