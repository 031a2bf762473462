// white_list_writer AGENT_DIR NAME COUNT ACKS: changes the white list of the
// agent installed in AGENT_DIR COUNT times, each one ChangePaths: change i
// lists /NAME/i/a and /NAME/i/b and drops /NAME/(i-1)/a. The number of each
// change goes to the file ACKS, one line each, as soon as the change is
// acknowledged. Exit code 0 when every change was.
#include <cstdio>
#include <string>

#include "platform/common/white_list.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: white_list_writer AGENT_DIR NAME COUNT ACKS\n");
    return 2;
  }
  oru::CDirCom::SetCurrentAppPath(oru::CAgentLayout(argv[1]).ProgramDir());
  const std::string name = argv[2];
  const int count = std::stoi(argv[3]);
  std::FILE* acks = std::fopen(argv[4], "a");
  if (acks == nullptr) return 2;
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  const std::string md5 = "00112233445566778899aabbccddeeff";
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string at = "/" + name + "/" + std::to_string(i);
    const std::string before = "/" + name + "/" + std::to_string(i - 1) + "/a";
    int err = 0;
    if (list->ChangePaths({{at + "/a", md5}, {at + "/b", md5}}, {before}, &err)) {
      // Handed to the system at once: a kill cannot take it back.
      std::fprintf(acks, "%d\n", i);
      std::fflush(acks);
    } else {
      std::fprintf(stderr, "change %d failed: %d\n", i, err);
      ++failed;
    }
  }
  std::fclose(acks);
  return failed == 0 ? 0 : 1;
}
