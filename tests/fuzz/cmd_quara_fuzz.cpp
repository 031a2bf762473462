// CCmdQuara::OnMsg, the management server's commands, on inputs of up to
// twelve lines, one JSON message each ("%ROOT%" stands for the scratch
// agent's fenced root). Checks after every message: the replies, the file
// outside the fence, and that no file is lost (fuzz_support.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  svfuzz::MessageAgent::Get().Run(svfuzz::Handler::Server, data, size);
  return 0;
}
