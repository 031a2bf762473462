// Private to ModuleCommon.
//
// The text form of a Linux permission description, parsed and written
// without touching the file system, so that every platform can tell it
// from its own form.
#pragma once

#include <cstdint>
#include <string>

namespace sv_common {

// "posix:mode=0644;uid=1000;gid=1000[;acl=<entries>][;dacl=<entries>]".
struct PosixPermissionText {
  std::uint32_t mode = 0;  // the 12 permission bits, 07777 at most
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool hasAcl = false;
  std::string acl;  // access ACL entries, comma separated
  bool hasDefaultAcl = false;
  std::string defaultAcl;  // default ACL entries of a directory
};

// True when the text claims to be the Linux form (it may still not parse).
bool LooksLikePosixPermissionText(const std::string& text);

// Accepts exactly the form above: the prefix, then `key=value` fields
// separated by ';', each key at most once, mode (1 to 4 octal digits), uid
// and gid (decimal, below 2^32 - 1, which means "unchanged" to chown)
// required, acl and dacl optional and not empty. Says nothing about whether
// the ACL entries are well formed; that is libacl's to judge.
bool ParsePosixPermissionText(const std::string& text, PosixPermissionText& out);

std::string FormatPosixPermissionText(const PosixPermissionText& in);

}  // namespace sv_common
