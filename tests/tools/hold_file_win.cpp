// hold_file PATH READY [read|write] [COUNT]: opens PATH COUNT times (1 by
// default) without delete sharing, with read access (default) or write
// access only, writes the file READY to say so, then waits up to a minute
// (the test ends it sooner). Plays another process that keeps a file open.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/windows_api.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hold_file PATH READY [read|write] [COUNT]\n");
    return 2;
  }
  const bool writeOnly = argc > 3 && std::strcmp(argv[3], "write") == 0;
  const int count = argc > 4 ? std::atoi(argv[4]) : 1;
  for (int i = 0; i < count; ++i) {
    HANDLE h = CreateFileA(argv[1], writeOnly ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "hold_file: cannot open %s: %lu\n", argv[1], GetLastError());
      return 1;
    }
  }
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  Sleep(60000);
  return 0;
}
