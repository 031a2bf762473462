// The fixture of the tests that run sorvane-host end to end: a scratch
// agent directory, the program beside the test program, and helpers to run
// it and to make the files it works on.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/temp_agent.h"

namespace svtest {

const char kShell[] = "<?php @eval($_POST['cmd']); ?>\n";

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class HostTest : public ::testing::Test {
 protected:
  // The program beside this one, found before the scratch agent moves the
  // program directory.
  static std::string HostProgram() {
    return oru::CDirCom(oru::CDirCom::currentAppPath())
        .absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  }

  ProgramRun Raw(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(m_host, args, input, m_scratch);
  }
  ProgramRun Host(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--agent-dir", m_agent.AgentDir()});
    return Raw(args, input);
  }
  std::string MakeFile(const std::string& rel, const std::string& bytes) {
    const std::string path = oru::CFileInfo(m_agent.Path("www/" + rel)).absoluteFilePath();
    oru::CDirCom(m_agent.Root()).mkpath(oru::CFileInfo(path).GetParentDir());
    WriteFileBytes(path, bytes);
    return path;
  }
  bool StoreRootExists() const { return oru::CFileInfo::exists(m_agent.StoreRoot()); }

  std::string m_host = HostProgram();
  TempAgent m_agent{false};
  std::string m_scratch = m_agent.Path("");
};

}  // namespace svtest
