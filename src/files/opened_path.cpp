/*
 * Splits a path into its folder and last name, gets the folder by a walk or from HeldFolders, and
 * does the rest relative to that handle. OpenFileOf and HoldsRegularFile share ParentOf for this.
 * The opening and hashing functions return 0 or an error code, while the name makers return an
 * empty string on failure.
 */
#include "files/opened_path.h"

#include <vector>

#include "files/held_folders.h"
#include "platform/oru/md5.h"
#include "platform/oru/system_random.h"

namespace sv_files {

namespace {
const std::uint32_t kHashChunk = 64 * 1024;
}  // namespace

int OpenParentOf(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, OpenedParent& out,
                 std::string* where) {
  std::string parent;
  if (!oru::SplitParent(path, parent, out.name)) return oru::FileSystem().NotAFileCode();
  return oru::FileSystem().OpenDirectory(parent, links, create, out.dir, where);
}

namespace {

// The folder of `path` walked from the root, or, with `held`, the one held
// there for it.
int ParentOf(const std::string& path, oru::FsLinks links, HeldFolders* held, OpenedParent& out) {
  if (held == nullptr) return OpenParentOf(path, links, nullptr, out);
  std::string parent;
  if (!oru::SplitParent(path, parent, out.name)) return oru::FileSystem().NotAFileCode();
  return held->Open(parent, links, out.dir);
}

}  // namespace

int OpenFileOf(const std::string& path, oru::FsLinks links, oru::IFileSystem::Access access, OpenedFile& out,
               HeldFolders* held) {
  oru::IFileSystem& fs = oru::FileSystem();
  if (const int err = ParentOf(path, links, held, out.at)) return err;
  if (const int err = fs.OpenFileAt(out.at.dir, out.at.name, access, out.file)) return err;
  // Asked of the open handle, not the name, so `seen` describes the very file that was opened.
  return fs.InfoOf(out.file, out.seen);
}

int HashOpened(const oru::CFsHandle& file, std::string& digest) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<char> buffer(kHashChunk);
  oru::detail::Md5 md5;
  std::uint64_t offset = 0;
  for (;;) {
    // A short read only costs another turn, since the offset moves by `got`; zero bytes mean the
    // end.
    std::uint32_t got = 0;
    if (const int err = fs.ReadAt(file, offset, buffer.data(), kHashChunk, got)) return err;
    if (got == 0) break;
    if (!md5.Update(buffer.data(), got)) return fs.ChangedCode();
    offset += got;
  }
  digest = md5.Final();
  return digest.empty() ? fs.ChangedCode() : 0;
}

std::string UnguessableName(std::size_t length) {
  std::vector<unsigned char> bytes(length);
  if (!oru::SystemRandomBytes(bytes.data(), bytes.size())) return std::string();
  std::string name;
  // Byte 200 gives index 200 % 62 = 14, the letter E.
  for (unsigned char b : bytes) name.push_back(kNameCharacters[b % kNameCharacterCount]);
  return name;
}

std::string SpareNameFor(const std::string& name, std::size_t length) {
  const std::size_t kNameLimit = 255;
  const std::string random = UnguessableName(length);
  if (random.empty()) return std::string();
  const std::string suffix = "." + random;
  // With length 8 the suffix takes 9 bytes and 246 are left, so a 250-byte name loses its last 4.
  const std::size_t keep = kNameLimit > suffix.size() ? kNameLimit - suffix.size() : 0;
  return name.substr(0, keep) + suffix;
}

bool HoldsRegularFile(const std::string& path, HeldFolders* held) {
  OpenedParent at;
  // A folder that cannot be opened gives the same false as a missing file.
  if (ParentOf(path, oru::FsLinks::Follow, held, at) != 0) return false;
  oru::FsInfo info;
  return oru::FileSystem().InfoAt(at.dir, at.name, info) == 0 && info.kind == oru::FsInfo::File;
}

}  // namespace sv_files
