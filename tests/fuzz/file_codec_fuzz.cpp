// The stored form: CSorvanePrivate::FileDataDecode on the input as a text,
// and FileEnDecodeToFile decoding the input, written to a scratch file, to
// another scratch file; the input as bytes goes through encode and decode
// and must come back whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/stored_format.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scratch_dir.h"
#include "module/sorvane.h"
#include "platform/oru/dir_com.h"
#include "support/path_fence.h"
#include "support/store_probe.h"

namespace {

// Base64 as the codec's contract reads it: the standard alphabet, a length
// that is a multiple of 4, "=" only as the last one or two characters.
// Empty for anything else.
bool ReferenceDecode(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int pad = 0;
    if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = i >= 4 - pad ? 0 : value(text[at + static_cast<std::size_t>(i)]);
      if (d < 0) return false;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return true;
}

struct CodecAgent {
  CodecAgent() {
    svtest::TestEnv::Install();
    scratch = svfuzz::MakeScratchDir("sorvane-fuzz-codec-");
    svfuzz::RemoveAtExit(scratch);
    const std::string fenced = scratch + "/fenced";
    svfuzz::MakeDirs(fenced + "/agent/bin/x64");
    svfuzz::MakeDirs(fenced + "/agent/globalcfg");
    work = fenced + "/work";
    svfuzz::MakeDirs(work);
    oru::CDirCom::SetCurrentAppPath(fenced + "/agent/bin/x64");
    fence = std::make_unique<svtest::PathFence>(fenced);
    sorvane = CSingleton<CSorvane>::NewInstance();
    svfuzz::Check(sorvane->Init(), "CSorvane::Init failed in a fresh agent");
  }
  std::string scratch, work;
  std::unique_ptr<svtest::PathFence> fence;
  CSorvane* sorvane = nullptr;
};

CodecAgent& Agent() {
  static CodecAgent* agent = new CodecAgent;
  return *agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CodecAgent& agent = Agent();
  CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The text decoder against the contract.
  std::string expected;
  const bool valid = ReferenceDecode(input, expected);
  const std::string decoded = sv_files::DecodeBlock(input);
  if (valid) {
    svfuzz::Check(decoded == expected, "FileDataDecode differs from Base64 on a valid text");
  } else {
    svfuzz::Check(decoded.empty(), "FileDataDecode gave bytes for a text that is no Base64");
  }
  svfuzz::Check(sv_files::DecodeBlock(sv_files::EncodeBlock(input)) == input, "decode(encode(bytes)) != bytes");

  // The files: the input as a stored text decoded to dest, and the input as
  // bytes through encode and decode.
  const std::string src = agent.work + "/src", dest = agent.work + "/dest";
  const std::string mid = agent.work + "/mid", back = agent.work + "/back";
  svfuzz::WriteAll(src, input);
  std::string err;
  if (probe.FileEnDecodeToFile(src, dest, false, err)) {
    svfuzz::Check(svfuzz::ReadAll(dest) == svfuzz::DecodeStored(input),
                  "the decoded file differs from the blocks' decoding");
  }
  svfuzz::Check(svfuzz::ReadAll(src) == input, "decoding changed its source");
  svfuzz::Check(probe.FileEnDecodeToFile(src, mid, true, err), "encoding a readable file failed: " + err);
  svfuzz::Check(probe.FileEnDecodeToFile(mid, back, false, err), "decoding an encoded file failed: " + err);
  svfuzz::Check(svfuzz::ReadAll(back) == input, "a file through encode and decode came back different");

  // Nothing but the four files was written, and they go before the next run.
  const std::vector<std::string> want = {"back", "dest", "mid", "src"};
  svfuzz::Check(svfuzz::List(agent.work) == want, "the codec wrote a file it was not asked to");
  for (const std::string& name : want) svfuzz::RemoveTree(agent.work + "/" + name);
  return 0;
}
