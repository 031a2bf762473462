// make_store AGENT_DIR: sets up the quarantine store of an agent installed
// in AGENT_DIR and shuts it down again, as a host would. Exit code 0 when
// CSorvane::Init succeeded.
#include <cstdio>
#include <string>

#include "module/sorvane.h"
#include "platform/oru/dir_com.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_store AGENT_DIR\n");
    return 2;
  }
  oru::CDirCom agent(argv[1]);
  agent.mkpath("bin/x64");
  agent.mkdir("globalcfg");
  oru::CDirCom::SetCurrentAppPath(agent.absoluteFilePath("bin/x64"));
  CSorvane* sorvane = CSingleton<CSorvane>::NewInstance();
  const bool ok = sorvane->Init();
  sorvane->Unint();
  CSingleton<CSorvane>::RemoveInstance();
  return ok ? 0 : 1;
}
