/*
 * Reaches the Unix host from a Windows test through two path functions that Wine's kernel32.dll
 * exports. Windows' own lacks them, so a failed lookup means not under Wine and gives an empty
 * path. RunOnHost finds the shell through DosPathOf, starts it, then polls for a marker file
 * touched once the script succeeds.
 */
#include "platform/windows_api.h"

#include "wine_host.h"

#include <string>

#include "platform/oru/string_util.h"

namespace orutest {

std::string UnixPathOf(const std::string& plain) {
  using Fn = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (fn == nullptr) return std::string();
  char* unix = fn(oru::CStringUtil::s2ws(plain).c_str());
  if (unix == nullptr) return std::string();
  std::string out(unix);
  // Wine allocates the result on the process heap for the caller to free, so it is copied first.
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::string DosPathOf(const std::string& unixPath) {
  using Fn = WCHAR*(CDECL*)(LPCSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (fn == nullptr) return std::string();
  WCHAR* dos = fn(unixPath.c_str());
  if (dos == nullptr) return std::string();
  char narrow[4096] = {};
  WideCharToMultiByte(CP_ACP, 0, dos, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, dos);
  std::string out(narrow);
  // Drops the long-form prefix: \\?\C:\x becomes C:\x.
  if (out.compare(0, 4, "\\\\?\\") == 0) out = out.substr(4);
  return out;
}

bool RunOnHost(const std::string& script) {
  const std::string shell = DosPathOf("/bin/sh");
  if (shell.empty()) return false;
  // Wine starts a Unix program but gives no process to wait on: the script
  // leaves a marker last, and that is waited for.
  char name[64];
  static unsigned counter = 0;
  wsprintfA(name, "sorvane-host-%lu-%u.done", GetCurrentProcessId(), ++counter);
  const std::string marker = "/tmp/" + std::string(name);
  std::string quoted;
  // The parentheses tie the touch to the script as a whole: if it ends in failure, no marker
  // appears and the wait below runs out, giving false. Quotes and backslashes are escaped because
  // the text goes inside double quotes on the command line.
  for (char c : "(" + script + ") && touch '" + marker + "'") {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string command = "/bin/sh -c \"" + quoted + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(shell.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  const std::wstring markerDos = oru::CStringUtil::s2ws(DosPathOf(marker));
  // At most 500 looks, 20 ms apart: about ten seconds.
  for (int waited = 0; waited < 10000; waited += 20) {
    if (GetFileAttributesW(markerDos.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileW(markerDos.c_str());
      return true;
    }
    Sleep(20);
  }
  return false;
}

}  // namespace orutest
