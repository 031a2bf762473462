// The permissions of a file or directory as text, to keep and to apply back.
//
// Windows: the SDDL text of owner, group and DACL, with the DACL's
// protection flags ("O:...G:...D:P(A;;FA;;;SY)..."), read and applied with
// the Windows security API.
// Linux: "posix:mode=0644;uid=1000;gid=1000" followed by ";acl=<entries>"
// when the file has an extended ACL and ";dacl=<entries>" when a directory
// has a default ACL, the entries in the short text form of libacl, separated
// by commas.
//
// An empty description applies nothing and succeeds. A description of the
// other platform, or one that does not parse, is refused before anything is
// changed; when applying fails part way, what was changed is put back.
#pragma once

#include <string>

#include "platform/export.h"

namespace oru {
class CFsHandle;
struct FsUser;
}  // namespace oru

class MODULECOMMON_API CFilePermission {
 public:
  CFilePermission();
  ~CFilePermission();

  // Empty when the permissions cannot be read.
  std::string GetFilePermissionDescp(const std::string& path);
  bool RecoverFilePermission(const std::string& path, const std::string& descp);

  // The same through an open file or folder (oru::CFsHandle): the entry
  // that was opened, whatever its name names by now, never what a link
  // points to. Applying sets owner and group first, then the mode (so that
  // a set-id bit survives the change of owner), then the access lists.
  std::string GetFilePermissionDescp(const oru::CFsHandle& handle);
  bool RecoverFilePermission(const oru::CFsHandle& handle, const std::string& descp);

  // The description of a file made fit for a directory that stands in for
  // it: on Linux, search permission wherever it grants read (a file's 0644
  // on a directory would lock its own owner out of what it holds); on
  // Windows the text as it is. A text that does not parse is returned as
  // it is, to be refused when applied.
  static std::string ForDirectory(const std::string& descp);

  // The owner a description records (Linux: its uid and gid; Windows: the
  // SID of its "O:" part), marked as the agent when it is root or the
  // agent's account (Windows: the system). False when it records none.
  static bool OwnerOf(const std::string& descp, oru::FsUser& owner);

  // The platform's last error code after a failure (0 when the description
  // itself was refused).
  int GetError() const { return m_nError; }

 private:
  // The platform's work on an open entry; Linux reaches it by a path that
  // leads to that entry alone (/proc/self/fd/N).
  std::string DescribeThrough(const oru::CFsHandle& handle);
  bool ApplyThrough(const oru::CFsHandle& handle, const std::string& descp);

  int m_nError;
};
