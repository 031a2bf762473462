#include "store/staging_file.h"

#include <cstdint>
#include <vector>

#include "files/opened_path.h"
#include "platform/oru/log_message.h"

namespace sv_store {

namespace {
const char kLogSource[] = "SorvanePrivate";
const int kCreateTries = 8;
}  // namespace

std::string StagingFile::MarkOf(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string mark = "~";
  for (std::size_t i = 1; i < kMarkLength; ++i, hash /= sv_files::kNameCharacterCount) {
    mark.push_back(sv_files::kNameCharacters[hash % sv_files::kNameCharacterCount]);
  }
  return mark;
}

void StagingFile::RemoveLeftovers(const oru::CFsHandle& dir, const std::string& name) {
  oru::IFileSystem& fs = oru::FileSystem();
  const std::string mark = MarkOf(name);
  std::vector<std::string> names;
  if (fs.ListDir(dir, names) != 0) return;
  for (const std::string& entry : names) {
    if (entry.size() != kNameLength || entry.compare(0, mark.size(), mark) != 0) continue;
    oru::FsInfo info;
    if (fs.InfoAt(dir, entry, info) != 0 || info.kind != oru::FsInfo::File || !info.trustedOwner) continue;
    if (fs.RemoveAt(dir, entry) == 0) {
      oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, __LINE__,
                                           "restore: removed %s, left by an earlier restore of %s",
                                           oru::JoinPath(dir.path(), entry).c_str(), name.c_str());
    }
  }
}

StagingFile::~StagingFile() {
  if (m_name.empty() || m_bPlaced) return;
  m_file.reset();
  oru::FileSystem().RemoveAt(m_dir, m_name);
}

int StagingFile::Create(const std::string& beside) {
  int err = 0;
  for (int i = 0; i < kCreateTries; ++i) {
    const std::string random = sv_files::UnguessableName(kNameLength - kMarkLength);
    if (random.empty()) return oru::FileSystem().NotAFileCode();
    const std::string name = MarkOf(beside) + random;
    err = oru::FileSystem().CreateFileAt(m_dir, name, m_file);
    if (err == 0) {
      m_name = name;
      return 0;
    }
  }
  return err;
}

}  // namespace sv_store
