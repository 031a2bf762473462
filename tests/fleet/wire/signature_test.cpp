#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "wire/base64.h"
#include "wire/signature.h"

namespace w = sorvane::fleet::wire;

namespace {

struct Keys {
  w::CommandSigner signer;
  w::CommandVerifier verifier;
};

Keys MakeKeys() {
  auto key = w::GenerateSigningKey();
  EXPECT_TRUE(key) << key.error();
  auto signer = w::CommandSigner::FromPem(key->private_pem);
  EXPECT_TRUE(signer) << signer.error();
  EXPECT_EQ(signer->PublicKeyBase64(), key->public_base64);
  auto verifier = w::CommandVerifier::FromBase64(key->public_base64);
  EXPECT_TRUE(verifier) << verifier.error();
  return Keys{std::move(signer).value(), std::move(verifier).value()};
}

const char kBody[] = R"({"cmd":"quarantine","path":"/var/www/shell.php"})";

}  // namespace

TEST(FleetSignature, SignedBytesTieAgentSeqAndBody) {
  EXPECT_EQ(w::CommandSignedBytes("web-1", 7, "{}"), "sorvane-command-1\nweb-1\n7\n{}");
}

TEST(FleetSignature, VerifiesOnlyWhatWasSignedWithTheKey) {
  Keys keys = MakeKeys();
  Keys other = MakeKeys();
  auto sig = keys.signer.Sign("web-1", 7, kBody);
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_EQ(w::Base64Decode(sig.value())->size(), 64u);
  EXPECT_TRUE(keys.verifier.Verify("web-1", 7, kBody, sig.value()));

  std::string flipped = sig.value();
  flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(keys.verifier.Verify("web-1", 7, std::string(kBody) + " ", sig.value()));  // body
  EXPECT_FALSE(keys.verifier.Verify("web-2", 7, kBody, sig.value()));                     // id
  EXPECT_FALSE(keys.verifier.Verify("web-1", 8, kBody, sig.value()));                     // seq
  EXPECT_FALSE(other.verifier.Verify("web-1", 7, kBody, sig.value()));                    // key
  EXPECT_FALSE(keys.verifier.Verify("web-1", 7, kBody, flipped));
  EXPECT_FALSE(keys.verifier.Verify("web-1", 7, kBody, ""));
  EXPECT_FALSE(keys.verifier.Verify("web-1", 7, kBody, "not base64!"));
}

TEST(FleetSignature, KeysThatAreNotEd25519AreRefused) {
  EXPECT_FALSE(w::CommandSigner::FromPem("garbage"));
  // A real private key of another kind.
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(ec, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr), 1);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  const std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(ec);
  auto refused = w::CommandSigner::FromPem(pem);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not an Ed25519 key");
  EXPECT_FALSE(w::CommandVerifier::FromBase64(w::Base64Encode(std::string(31, 'x'))));
}

TEST(FleetSignature, AgentRefusesACommandNotAddressedOrSignedForIt) {
  Keys keys = MakeKeys();
  auto sig = keys.signer.Sign("web-1", 7, kBody);
  ASSERT_TRUE(sig);
  const w::CommandHeaders good{"web-1.7", "web-1", "7", sig.value()};
  auto ok = w::CheckCommand(keys.verifier, "web-1", good, kBody);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->seq, 7u);

  struct Case {
    std::string own;
    w::CommandHeaders headers;
    std::string body;
    std::string why;
  } cases[] = {
      // A copy of another agent's command, on this agent's subject.
      {"web-2", good, kBody, "addressed to 'web-1'"},
      {"web-1", {"web-1.8", "web-1", "7", sig.value()}, kBody, "message id is not Sorvane-Agent.Sorvane-Seq"},
      {"web-1", {"web-1.7", "web\x1b[2J", "7", sig.value()}, kBody, "addressed to no valid agent id"},
      {"web-1", {"web-1.7", "web-1", "07", sig.value()}, kBody, "no valid sequence"},
      {"web-1", {"web-1.7", "web-1", "", sig.value()}, kBody, "no valid sequence"},
      {"web-1", {"web-1.7", "web-1", "7", ""}, kBody, "signature"},
      {"web-1", good, "{}", "signature"},
  };
  for (const Case& c : cases) {
    auto r = w::CheckCommand(keys.verifier, c.own, c.headers, c.body);
    ASSERT_FALSE(r) << c.why;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
  }
}

TEST(FleetSignature, Base64IsOpenSslsAndStrict) {
  EXPECT_EQ(w::Base64Encode(""), "");
  EXPECT_EQ(w::Base64Encode("f"), "Zg==");
  EXPECT_EQ(w::Base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(w::Base64Decode("Zm9vYmE="), "fooba");
  EXPECT_EQ(w::Base64Decode(""), "");
  for (const char* bad : {"Zg=", "Zh==", "Zm9v YmE=", "Zm9=YmE=", "====", "Zm9vYmE*"}) {
    EXPECT_FALSE(w::Base64Decode(bad)) << bad;
  }
}
