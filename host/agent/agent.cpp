#include "host/agent/agent.h"

#include <openssl/crypto.h>
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "host/agent/fleet_agent.h"
#include "host/agent/nats_link.h"
#include "host/host_command.h"
#include "host/module_session.h"
#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/signature.h"

namespace svhost {

namespace wire = sorvane::fleet::wire;

namespace {

std::atomic<bool> g_stop{false};

void OnStopSignal(int /*signo*/) { g_stop.store(true); }

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "sorvane-host: %s\ntry 'sorvane-host --help'\n", problem.c_str());
  return kExitUsage;
}

}  // namespace

int RunAgentCommand(const std::string& agentDir, bool verbose, const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--fleet" || args[1].empty()) return Usage("agent takes --fleet FOLDER");
  // nats.c 3.4 frees OpenSSL's compression list at exit without clearing
  // it, and OpenSSL's own exit handler would free it again: only one of
  // them may clean up. Before any other use of OpenSSL.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  const std::string& folder = args[1];
  const sorvane::fleet::Result<wire::AgentConf> conf =
      wire::ReadAgentConf(wire::PathJoin(folder, wire::kAgentConfFile));
  if (!conf.ok()) return Usage(conf.error());
  sorvane::fleet::Result<wire::CommandVerifier> verifier = wire::CommandVerifier::FromBase64(conf->management_key);
  if (!verifier.ok()) return Usage("management_key: " + verifier.error());
  sorvane::fleet::Result<wire::ReplyIdKey> replyIds =
      wire::ReplyIdKey::FromKeyFile(wire::PathJoin(folder, wire::kKeyFile));
  if (!replyIds.ok()) return Usage(replyIds.error());

  CatchStopSignals();
  // No sink: what the module sends goes to its log, and to the stream.
  const ModuleSession session(agentDir, verbose);
  if (!session.Ok()) {
    std::fprintf(stderr, "sorvane-host: %s\n", session.Error().c_str());
    return kExitNoStore;
  }
  NatsLink link(&SayAgentState);
  const LinkSettings settings{conf->id, conf->servers, wire::PathJoin(folder, wire::kCaFile),
                              wire::PathJoin(folder, wire::kCertFile), wire::PathJoin(folder, wire::kKeyFile)};
  const sorvane::fleet::Status started = link.Start(settings);
  if (!started.ok()) {
    std::fprintf(stderr, "sorvane-host: agent: %s\n", started.error().c_str());
    return kExitFailed;
  }
  FleetAgent agent(session, conf.value(), std::move(verifier.value()), std::move(replyIds.value()), link);
  agent.Run(g_stop);
  SayAgentState("stopped");
  return kExitOk;
}

}  // namespace svhost
