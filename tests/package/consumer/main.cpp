// Drives the installed module the way the agent's host does and prints the
// one reply it sends.
#include <cstdio>
#include <string>

#include <rapidjson/document.h>

#include "messaging/cmd_quara.h"
#include "module/sorvane.h"
#include "platform/network/network.h"
#include "platform/oru/dir_com.h"

namespace {
void Print(void*, const std::string& type, const std::string& body, const std::string&, int, int) {
  std::printf("%s\t%s\n", type.c_str(), body.c_str());
}
}  // namespace

int main() {
  const oru::CDirCom app(oru::CDirCom::currentAppPath());
  app.mkpath(app.absoluteFilePath("../../globalcfg"));
  // Set before either Init, so that anything sent while the modules start is printed too.
  SetNetWorkSink(&Print, nullptr);

  CSorvane* sorvane = CSingleton<CSorvane>::NewInstance();
  // Exit code 3 tells a failed start from 1, a command that OnMsg did not take.
  if (!sorvane->Init()) return 3;
  CCmdQuara* cmd = CSingleton<CCmdQuara>::NewInstance();
  cmd->Init();

  rapidjson::Document doc;
  doc.Parse(R"({"optype":"restore_file","cmd_idx":"77","checksum":"","webshell_path":"no-such-file"})");
  const bool taken = cmd->OnMsg("T_MSG_CMD", doc);

  // Taken down in reverse order of starting; the sink stays until both instances are removed, so
  // late messages still print.
  cmd->Uninit();
  sorvane->Unint();
  CSingleton<CCmdQuara>::RemoveInstance();
  CSingleton<CSorvane>::RemoveInstance();
  SetNetWorkSink(nullptr, nullptr);
  // Reports only what OnMsg returned; the outcome of the restore has to be read from the printed
  // reply.
  return taken ? 0 : 1;
}
