// sorvane-host: plays the agent's host process. It loads the module, drives
// its lifecycle, hands it messages and prints what it sends.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/host_command.h"
#include "host/stdio_mode.h"

int main(int argc, char** argv) {
  svhost::UseBinaryStdio();
  try {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return svhost::RunHost(args, std::cin);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorvane-host: %s\n", e.what());
    return svhost::kExitFailed;
  }
}
