// How the store reaches a file named by a path: the path's folder opened by
// a walk from the root, and the last component kept as a name inside it,
// so that every later step works on that folder's handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/oru/file_system.h"

namespace sv_files {

struct OpenedParent {
  oru::CFsHandle dir;
  std::string name;
};

// 0, or the code of the step that failed; `where` names a link the walk
// refused or a folder it could not make.
int OpenParentOf(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, OpenedParent& out,
                 std::string* where = nullptr);

// A file opened once, with what it was when opened.
struct OpenedFile {
  OpenedParent at;
  oru::CFsHandle file;
  oru::FsInfo seen;
};

class HeldFolders;

// Opens the regular file at `path` (a final link, FIFO, folder or device is
// NotAFileCode()). With `held`, its folder is the one held there for the
// path, walked and held when it is not yet; `out.at.dir` is then a view of
// it.
int OpenFileOf(const std::string& path, oru::FsLinks links, oru::IFileSystem::Access access, OpenedFile& out,
               HeldFolders* held = nullptr);

// The MD5 of an opened file from its first byte to its end: 16 raw bytes.
int HashOpened(const oru::CFsHandle& file, std::string& digest);

// The letters and digits the store's own names are made of: no full stop,
// which Windows drops at the end of a name.
constexpr char kNameCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kNameCharacterCount = sizeof(kNameCharacters) - 1;

// A name for a file the store creates beside others' files: `length`
// characters of the stored names' alphabet, from the system's random
// source, so that nobody can plant anything under it in advance. Empty when
// the source fails.
std::string UnguessableName(std::size_t length);

// Another name for a file that goes back beside `name` when `name` is taken:
// `name` with "." and `length` unguessable characters, the name shortened
// where that is needed to keep within the 255 bytes a folder's names may
// have. Empty when the random source fails.
std::string SpareNameFor(const std::string& name, std::size_t length = 8);

// Whether a regular file (not a link to one) is at `path`; with `held`, looked
// for in the folder held there for the path, as OpenFileOf does.
bool HoldsRegularFile(const std::string& path, HeldFolders* held = nullptr);

}  // namespace sv_files
