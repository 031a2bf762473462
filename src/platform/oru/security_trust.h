// What a Windows security descriptor lets accounts other than the system's
// and the agent's do to a folder: write a reparse point into it, or change
// a folder on the agent's own path. Pure functions over the descriptor's
// bytes, so that the rules are tested on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/oru/folder_changers.h"

namespace oru {

// Access rights on a file or folder, as Windows numbers them.
namespace file_rights {
constexpr std::uint32_t kWriteData = 0x0002;  // on a folder: add a file
constexpr std::uint32_t kAddSubdirectory = 0x0004;
constexpr std::uint32_t kWriteEa = 0x0010;
constexpr std::uint32_t kDeleteChild = 0x0040;
constexpr std::uint32_t kWriteAttributes = 0x0100;
constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;
}  // namespace file_rights

// A self-relative security descriptor (as GetSecurityInfo hands it out) as
// the rules read it. False when the bytes are not one, or hold an entry of
// a kind the rules cannot weigh: the caller then trusts nothing.
ORU_API bool ParseSecurityDescriptor(const std::vector<std::uint8_t>& bytes, SecurityModel& model);

// The rights of an access mask with its generic bits mapped as for files.
ORU_API std::uint32_t MappedFileRights(std::uint32_t mask);

// Whether an account for which `trusted` is false may hold any of `rights`
// on the object, read as AccessCheck reads the DACL: entries in order, a
// denial counting only where it surely applies (the same SID, or
// Everyone), entries for children only and CREATOR OWNER/GROUP left out,
// OWNER RIGHTS standing for the owner. An owner that is not trusted may
// always give itself any right, unless an OWNER RIGHTS entry says what it
// may; a NULL DACL grants everyone everything.
ORU_API bool OthersMayHold(const SecurityModel& model, std::uint32_t rights,
                           const std::function<bool(const std::string&)>& trusted);

// Whether anybody but the system (SYSTEM, Administrators, TrustedInstaller)
// and `agentSid` could have written the reparse point of an entry with this
// descriptor. Setting one needs write-data or write-attributes on an empty
// folder; write-EA, WRITE_DAC and WRITE_OWNER lead there. A junction's owner
// is the folder's, not its writer's, so the DACL counts as much as the
// owner. The parent's rights do not: a folder put in place of this one
// would be owned by whoever made it.
ORU_API bool ReparseWritableByOthers(const SecurityModel& model, const std::string& agentSid);

// Whether anybody but the system and `agentSid` could change a folder on
// the way to the agent's own (`last`: the agent's folder itself): rename or
// delete it (DELETE, or delete-child on the folder above, which is checked
// as one of these in turn), replace an entry in it, or change its DACL or
// owner; in the agent's folder, also add entries. Adding an entry to a
// folder above cannot displace the one on the path, and volume roots let
// every user make folders.
ORU_API bool PathFolderChangeableByOthers(const SecurityModel& model, bool last, const std::string& agentSid);

}  // namespace oru
