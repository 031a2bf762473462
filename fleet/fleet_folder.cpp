/*
 * Builds a fleet folder on disk and later adds agents to it. InitFleet checks the options, makes
 * and resolves the folder, and lets InitInside fill it: first the CA, which signs the management,
 * node and agent certificates, then the signing key, whose public half goes into each agent's
 * configuration. AddAgent reads the CA and signing key back, builds one more agent folder through
 * the same MakeAgentFolder, rewrites the accounts file and fleet.conf, and has the nodes reload.
 * The first step that fails ends the sequence and its error goes up to the caller; what was made
 * before it stays on disk.
 */
#include "fleet_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "node_config.h"
#include "node_reload.h"
#include "pki.h"
#include "wire/file_io.h"
#include "wire/layout.h"
#include "wire/names.h"
#include "wire/signature.h"

namespace sorvane::fleet {

namespace {

using wire::PathJoin;

std::string CaDir(const std::string& dir) { return PathJoin(dir, wire::kCaDir); }
std::string CaCertPath(const std::string& dir) { return PathJoin(CaDir(dir), "ca.pem"); }
std::string CaKeyPath(const std::string& dir) { return PathJoin(CaDir(dir), wire::kCaKeyFile); }
std::string ManagementDir(const std::string& dir) { return PathJoin(dir, wire::kManagementDir); }
std::string AccountsPath(const std::string& dir) {
  return PathJoin(PathJoin(dir, wire::kNodesDir), wire::kAccountsFile);
}

// A key and its certificate into `folder` as key.pem (0600) and cert.pem.
Status WriteKeyAndCert(const std::string& folder, const KeyAndCert& kc) {
  // The private key is for its owner alone, while the certificate is public and may be read by
  // others.
  Status s = wire::WriteNewFile(PathJoin(folder, wire::kKeyFile), kc.key_pem, 0600);
  if (!s) return s;
  return wire::WriteNewFile(PathJoin(folder, wire::kCertFile), kc.cert_pem, 0644);
}

// `management_key` is the public half of the signing key in base64; the private half stays in the
// management folder. The agent also gets the CA's certificate, but never the CA's key.
Status MakeAgentFolder(const std::string& dir, const wire::FleetConf& fleet, const KeyAndCert& ca,
                       const std::string& management_key, const std::string& id) {
  const std::string folder = wire::AgentDir(dir, id);
  Status s = wire::MakeDir(folder, 0700);
  if (!s) return s;
  Result<KeyAndCert> cert = IssueCert(ca, wire::AgentUser(id), CertUse::kClient);
  if (!cert) return Error{cert.error()};
  wire::AgentConf conf{id, ClientUrls(fleet), management_key};
  if (!(s = WriteKeyAndCert(folder, cert.value()))) return s;
  if (!(s = wire::WriteNewFile(PathJoin(folder, wire::kCaFile), ca.cert_pem, 0644))) return s;
  return wire::WriteNewFile(PathJoin(folder, wire::kAgentConfFile), wire::FormatAgentConf(conf), 0644);
}

// Both halves are needed, because IssueCert takes the CA as a pair.
Result<KeyAndCert> ReadCa(const std::string& dir) {
  Result<std::string> key = wire::ReadSmallFile(CaKeyPath(dir));
  if (!key) return Error{key.error()};
  Result<std::string> cert = wire::ReadSmallFile(CaCertPath(dir));
  if (!cert) return Error{cert.error()};
  return KeyAndCert{key.value(), cert.value()};
}

// The node configurations name files by absolute path.
Result<std::string> AbsoluteDir(const std::string& dir) {
  char buf[PATH_MAX];
  // realpath resolves only what exists, so the folder must have been made before this is called.
  if (::realpath(dir.c_str(), buf) == nullptr) return Error{dir + ": cannot resolve its path"};
  std::string abs(buf);
  // These characters could end or split a quoted string, so such a path is refused before it
  // reaches a configuration text.
  if (abs.find_first_of("\"\\\n\r") != std::string::npos) {
    return Error{abs + ": a fleet folder's path may hold no quote, backslash or line break"};
  }
  return abs;
}

Status InitInside(const std::string& dir, const InitOptions& options) {
  const wire::FleetConf fleet{options.nodes, options.port, options.agents};
  Status s = Ok();
  // Parents come before their children: the management folder is made before the sequence folder
  // inside it.
  for (const std::string& sub : {CaDir(dir), ManagementDir(dir), PathJoin(ManagementDir(dir), wire::kSeqDir),
                                 PathJoin(dir, wire::kNodesDir), PathJoin(dir, wire::kAgentsDir)}) {
    if (!(s = wire::MakeDir(sub, 0700))) return s;
  }

  Result<KeyAndCert> ca = MakeCa("Sorvane fleet CA");
  if (!ca) return Error{ca.error()};
  if (!(s = wire::WriteNewFile(CaKeyPath(dir), ca->key_pem, 0600))) return s;
  if (!(s = wire::WriteNewFile(CaCertPath(dir), ca->cert_pem, 0644))) return s;

  // Management is a client of the nodes just as the agents are, so its certificate has the same
  // use; only the nodes get kNode.
  Result<KeyAndCert> management = IssueCert(ca.value(), std::string(wire::kManagementUser), CertUse::kClient);
  if (!management) return Error{management.error()};
  if (!(s = WriteKeyAndCert(ManagementDir(dir), management.value()))) return s;
  Result<wire::SigningKey> sign = wire::GenerateSigningKey();
  if (!sign) return Error{sign.error()};
  if (!(s = wire::WriteNewFile(PathJoin(ManagementDir(dir), wire::kSignKeyFile), sign->private_pem, 0600))) {
    return s;
  }
  if (!(s = wire::WriteNewFile(PathJoin(ManagementDir(dir), wire::kSignPubFile), sign->public_pem, 0644))) {
    return s;
  }

  // Nodes are numbered from 1: with 3 nodes, k runs over 1, 2 and 3, and the same k picks the
  // folder, the certificate's name and the configuration.
  for (int k = 1; k <= fleet.nodes; ++k) {
    const std::string node_dir = wire::NodeDir(dir, k);
    if (!(s = wire::MakeDir(node_dir, 0700))) return s;
    if (!(s = wire::MakeDir(PathJoin(node_dir, wire::kStoreDir), 0700))) return s;
    Result<KeyAndCert> cert = IssueCert(ca.value(), wire::NodeName(k), CertUse::kNode);
    if (!cert) return Error{cert.error()};
    if (!(s = WriteKeyAndCert(node_dir, cert.value()))) return s;
    if (!(s = wire::WriteNewFile(wire::NodeConfPath(dir, k), NodeConfText(fleet, dir, k), 0644))) return s;
  }
  // One accounts file lies beside the node folders and covers every agent, so AddAgent has a
  // single file to replace whatever the number of nodes.
  if (!(s = wire::WriteNewFile(AccountsPath(dir), AccountsText(fleet.agents), 0644))) return s;

  for (const std::string& id : fleet.agents) {
    if (!(s = MakeAgentFolder(dir, fleet, ca.value(), sign->public_base64, id))) return s;
  }
  // Last: a folder with fleet.conf is a whole fleet.
  return wire::WriteNewFile(PathJoin(dir, wire::kFleetConfFile), wire::FormatFleetConf(fleet), 0644);
}

// Held while add-agent changes the folder, so that two never interleave.
class FolderLock {
 public:
  // The lock is put on the fleet folder itself, so no separate lock file is needed. A failed open
  // leaves fd_ negative, which Take reports as false.
  explicit FolderLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~FolderLock() {
    // Closing the descriptor also releases the flock, on early returns as well.
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Without LOCK_NB this waits until the other holder is done instead of failing.
  bool Take() { return fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0; }

 private:
  int fd_;
};

}  // namespace

Status InitFleet(const InitOptions& options) {
  // The shape, the agent list and each id are checked before the first directory is made, so
  // refused options leave nothing on disk.
  Status s = wire::CheckFleetShape(options.nodes, options.port);
  if (!s) return s;
  if (options.agents.empty()) return Error{"no agents"};
  for (const std::string& id : options.agents) {
    if (!wire::IsValidAgentId(id)) return Error{"agent id '" + id + "' is not 1 to 32 of [A-Za-z0-9_-]"};
  }
  if (!(s = wire::MakeDir(options.dir, 0700))) return s;
  Result<std::string> abs = AbsoluteDir(options.dir);
  if (!abs) return Error{abs.error()};
  return InitInside(abs.value(), options);
}

Result<int> AddAgent(const std::string& dir_arg, const std::string& agent) {
  if (!wire::IsValidAgentId(agent)) return Error{"agent id '" + agent + "' is not 1 to 32 of [A-Za-z0-9_-]"};
  Result<std::string> abs = AbsoluteDir(dir_arg);
  if (!abs) return Error{abs.error()};
  const std::string& dir = abs.value();
  // Taken before fleet.conf is read and held to the end. Otherwise two runs adding "a" and "b"
  // could both read the old list, and the later write would drop the other's agent.
  FolderLock lock(dir);
  if (!lock.Take()) return Error{dir + ": cannot lock the fleet folder"};

  const std::string conf_path = PathJoin(dir, wire::kFleetConfFile);
  Result<wire::FleetConf> fleet = wire::ReadFleetConf(conf_path);
  if (!fleet) return Error{fleet.error()};
  for (const std::string& id : fleet->agents) {
    if (id == agent) return Error{"agent '" + agent + "' is already in the fleet"};
  }
  Result<KeyAndCert> ca = ReadCa(dir);
  if (!ca) return Error{ca.error()};
  // The signer is loaded only for its public key, so that the new agent trusts the same signing
  // key as the agents made by init.
  Result<wire::CommandSigner> signer =
      wire::CommandSigner::FromPemFile(PathJoin(ManagementDir(dir), wire::kSignKeyFile));
  if (!signer) return Error{signer.error()};

  Status s = MakeAgentFolder(dir, fleet.value(), ca.value(), signer->PublicKeyBase64(), agent);
  if (!s) return Error{s.error()};
  // Added in memory first, because both texts below are made from this list.
  fleet->agents.push_back(agent);
  if (!(s = wire::ReplaceFile(AccountsPath(dir), AccountsText(fleet->agents), 0644))) return Error{s.error()};
  // fleet.conf comes after the agent's folder and the accounts file, so an agent listed there
  // already has both.
  if (!(s = wire::ReplaceFile(conf_path, wire::FormatFleetConf(fleet.value()), 0644))) return Error{s.error()};
  // The nodes reload only once the new files are in place. An error from here reaches the caller
  // although the agent has already been added.
  return ReloadNodes(dir, fleet->nodes);
}

}  // namespace sorvane::fleet
