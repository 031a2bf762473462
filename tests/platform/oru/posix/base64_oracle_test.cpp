/*
 * Checks the library's base64 encoder and decoder against OpenSSL's in both directions, on
 * repeatable random data of many lengths.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../oru_test_util.h"
#include "platform/oru/algorithm_util.h"

using oru::CAlgorithmUtil;
using orutest::RandomBytes;

TEST(Base64, AgreesWithOpenSsl) {
  // Each length up to 100, then steps of 37, which is no multiple of 3, so the padding keeps
  // varying.
  for (std::size_t n = 0; n <= 1200; n += (n < 100 ? 1 : 37)) {
    SCOPED_TRACE(n);
    const std::string data = RandomBytes(n, static_cast<std::uint32_t>(3 * n + 1));
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends.
    std::vector<unsigned char> encoded((n + 2) / 3 * 4 + 1);
    const int len =
        EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(n));
    const std::string oracle(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(len));
    const std::string ours = CAlgorithmUtil::toBase64(data);
    ASSERT_EQ(ours, oracle);
    ASSERT_EQ(CAlgorithmUtil::fromBase64(oracle), data);

    // EVP_DecodeBlock keeps the pad positions as zero bytes; drop them.
    std::vector<unsigned char> decoded(ours.size() / 4 * 3 + 1);
    const int got = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(ours.data()),
                                    static_cast<int>(ours.size()));
    ASSERT_GE(got, 0);
    // Four bytes encode to eight characters ending in "==": 6 decoded minus 2 leaves 4.
    const std::size_t pad = ours.empty() ? 0 : (ours.back() == '=') + (ours[ours.size() - 2] == '=');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data()), static_cast<std::size_t>(got) - pad), data);
  }
}
