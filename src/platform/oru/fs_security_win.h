// The security of entries as the Windows file-system seam reads it: the
// trust rule of the walk (win_security.h and the pure rules of
// security_trust.h), whether others may write, and what the acting user
// may create.
#pragma once

#include "platform/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/oru/file_system.h"
#include "platform/oru/folder_changers.h"
#include "platform/oru/win_handle_win.h"
#include "platform/oru/win_security.h"

namespace oru::winfs {

using detail::PrivateAcl;
using detail::PrivateAttributes;
using detail::SidText;
using detail::Trusted;

// trustedOwner and othersCanWrite of an open entry; when its security
// cannot be read, the worst is assumed (untrusted, writable by others).
void SecurityOf(HANDLE h, bool& trustedOwner, bool& othersCanWrite);
// Whether the reparse point of the open entry `h` could have been written
// only by the system or the agent.
inline bool ReparseTrusted(HANDLE h) { return detail::ReparseTrusted(h); }
// A single account, not a group or an alias.
bool IsUserSid(const std::string& text);
// The owner and DACL of an open entry as the pure rules read them.
inline int ModelOf(HANDLE h, SecurityModel& model) { return detail::SecurityModelOf(h, model); }
// 0 when the thread acts as the agent, or as a user the folder's DACL lets
// create a file (or a folder) in it; else access denied.
int ActingMayCreate(const CFsHandle& dir, bool folder);

// The folders this thread made while it acted for a user. Windows takes
// no other identity, so they carry the agent's private DACL, which names
// no user; the user may create in them all the same, having been allowed
// to make them. Forgotten when the thread takes another identity.
void ForgetFoldersMadeActing();
void NoteFolderMadeActing(const FsInfo& made);
// ActingMayCreate, and 0 in a folder this thread made for the user.
int MayCreateWhileActing(const CFsHandle& dir, bool folder);

// Through a handle opened with READ_CONTROL | WRITE_DAC | WRITE_OWNER: the
// agent's account becomes the owner, and the DACL the agent's private one.
int FreezeSecurity(HANDLE writable);
// Through a handle opened with READ_CONTROL | WRITE_DAC: the private DACL
// for the folder's owner, inherited by what it will hold.
int MakeDaclPrivate(HANDLE writable);

}  // namespace oru::winfs
