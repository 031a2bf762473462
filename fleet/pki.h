// The fleet's certificates, made with OpenSSL: an EC P-256 CA and the leaf
// certificates it signs for nodes, the management and agents.
#pragma once

#include <string>
#include <vector>

#include "wire/result.h"

namespace sorvane::fleet {

struct KeyAndCert {
  std::string key_pem;  // PKCS#8
  std::string cert_pem;
};

enum class CertUse {
  kClient,  // the management and agents: TLS client only
  kNode,    // a server: TLS server for clients, server and client on routes
};

Result<KeyAndCert> MakeCa(const std::string& name);
// `ca` as MakeCa returned it, or as read back from its files.
Result<KeyAndCert> IssueCert(const KeyAndCert& ca, const std::string& common_name, CertUse use);

}  // namespace sorvane::fleet
