/*
 * Starts child processes through CreateProcessA, with a quoted command line and inheritable
 * handles as their standard streams. RunProgram passes input and output through files in the
 * scratch directory, waits up to a time limit and reads the files back once its own handles are
 * closed. StartedProgram returns at once and keeps the process handle in m_id, where 0 means there
 * is nothing to wait for or kill. Wait and Kill both close that handle and reset m_id, so
 * whichever comes first settles it and the destructor's Kill then does nothing.
 */
#include "platform/windows_api.h"

#include <cstdio>

#include "host/run_program.h"
#include "support/temp_agent.h"

namespace svtest {

namespace {

// One argument as the C runtime splits a command line: quotes around it,
// backslashes doubled where a quote follows them.
std::string QuoteArgument(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Each pending backslash is doubled and one more escapes the quote: for a\"b the count is 1,
      // so three backslashes go before the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes before an ordinary character are literal and stay as they are, so C:\dir needs
      // no doubling.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote follows these, so they are doubled too; otherwise an argument ending in a
  // backslash would escape that quote and run into the next argument.
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// Closes the handle on every way out of a scope. Both null and INVALID_HANDLE_VALUE count as no
// handle, because CreateFileA reports failure with the latter.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Ok() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

HANDLE OpenInheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = TRUE;
  // CREATE_ALWAYS empties a file left by an earlier run in the same scratch directory, so old
  // output does not mix with new.
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::vector<char> CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = QuoteArgument(program);
  for (const std::string& a : args) line += " " + QuoteArgument(a);
  // CreateProcessA takes the command line as a non-const pointer, hence a writable copy with its
  // own terminating zero.
  std::vector<char> mutableLine(line.begin(), line.end());
  mutableLine.push_back('\0');
  return mutableLine;
}

// Under Wine on a loaded machine a process now and then fails to start, or
// a file just written fails to open, and the same call works a moment
// later: each is tried a few times before a test is told it failed.
template <typename Call>
bool Retried(Call call) {
  for (int attempt = 0;; ++attempt) {
    if (call()) return true;
    // Five calls at most, with four pauses of 200 ms between them. The last failure returns
    // without sleeping, so GetLastError still tells of that call.
    if (attempt == 4) return false;
    Sleep(200);
  }
}

bool StartProcess(const std::string& program, std::vector<char>& line, STARTUPINFOA& si, PROCESS_INFORMATION& pi) {
  return Retried([&] {
    // The TRUE lets the child inherit handles, without which the stream handles in si would mean
    // nothing to it.
    return CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
  });
}

}  // namespace

const char* ExecutableSuffix() { return ".exe"; }

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& scratch, int timeoutSeconds) {
  const std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
  WriteFileBytes(in, input);
  ProgramRun run;
  {
    Handle hin(OpenInheritable(in, false)), hout(OpenInheritable(out, true)), herr(OpenInheritable(err, true));
    if (!hin.Ok() || !hout.Ok() || !herr.Ok()) {
      run.err = "could not open the streams' files: error " + std::to_string(GetLastError());
      return run;
    }

    std::vector<char> mutableLine = CommandLine(program, args);

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hin.h;
    si.hStdOutput = hout.h;
    si.hStdError = herr.h;
    PROCESS_INFORMATION pi = {};
    if (!StartProcess(program, mutableLine, si, pi)) {
      run.err = "could not start " + program + ": error " + std::to_string(GetLastError());
      return run;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // On a timeout exitCode stays -1 and the output files are not read. TerminateProcess only asks
    // for the end, so the second wait makes sure the child is gone before returning.
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000u) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, INFINITE);
      run.err = "still running after " + std::to_string(timeoutSeconds) + " s: killed";
      return run;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) run.exitCode = static_cast<int>(code);
  }
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& inputFile) {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = TRUE;
  Handle null(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null.Ok()) {
    std::fprintf(stderr, "could not open NUL: error %lu\n", GetLastError());
    return;
  }
  // Stays invalid when no input file is given: Ok() is then false, standard input remains NUL and
  // the destructor closes nothing.
  Handle in(INVALID_HANDLE_VALUE);
  if (!inputFile.empty() &&
      !Retried([&] { return (in.h = OpenInheritable(inputFile, false)) != INVALID_HANDLE_VALUE; })) {
    std::fprintf(stderr, "could not open %s: error %lu\n", inputFile.c_str(), GetLastError());
    return;
  }
  std::vector<char> line = CommandLine(program, args);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = null.h;
  if (in.Ok()) si.hStdInput = in.h;
  PROCESS_INFORMATION pi = {};
  if (!StartProcess(program, line, si, pi)) {
    std::fprintf(stderr, "could not start %s: error %lu\n", program.c_str(), GetLastError());
    return;
  }
  // Only the process handle is needed later; while it is open, the process can still be waited for
  // after it has ended.
  CloseHandle(pi.hThread);
  m_id = reinterpret_cast<std::intptr_t>(pi.hProcess);
}

StartedProgram::~StartedProgram() { Kill(); }

void StartedProgram::Wait() {
  if (m_id == 0) return;
  const HANDLE process = reinterpret_cast<HANDLE>(m_id);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  m_id = 0;
}

bool StartedProgram::Kill() {
  if (m_id == 0) return false;
  const HANDLE process = reinterpret_cast<HANDLE>(m_id);
  m_id = 0;
  // A wait of zero only polls: WAIT_TIMEOUT means the process still runs. One that has already
  // ended gives false, which tells callers that the kill cut nothing short.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  if (running) {
    TerminateProcess(process, 1);
    // Returning only after the process is gone lets a caller look at its files knowing that it
    // writes no more.
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
  return running;
}

}  // namespace svtest
