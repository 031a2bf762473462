// CFileOpts::OnMsg, the management console's file operations, on inputs of
// up to twelve lines, one JSON message each ("%ROOT%" stands for the
// scratch agent's fenced root). Checks after every message: the reply, the
// file outside the fence, and that no file is lost (fuzz_support.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  svfuzz::MessageAgent::Get().Run(svfuzz::Handler::Console, data, size);
  return 0;
}
