/*
 * Turns a JSON list into a map of path to checksum, all or nothing. ReadJsonList looks the name
 * up, opens the file, bounds its size and reads it whole; ParseList then checks the bytes and
 * hands over the map only when every entry has passed.
 */
#include "platform/common/white_list_json.h"

#include <cstdint>

#include "rapidjson/document.h"

namespace sv_common {

namespace {

const int kListVersion = 1;
// Far beyond any real list; keeps a damaged file from exhausting memory.
const std::int64_t kMaxListBytes = 64 * 1024 * 1024;

// The explicit length keeps a string with an embedded zero byte whole.
std::string StringOf(const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// {"version":1,"entries":[{"path":"...","md5":"..."},...]}. Anything else,
// a newer version included, is not a list this code may take over.
bool ParseList(const std::string& bytes, WhiteListEntries& entries) {
  rapidjson::Document doc;
  // No encoding check: paths are system code page bytes, not UTF-8.
  doc.Parse<rapidjson::kParseNoFlags>(bytes.data(), bytes.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  const auto version = doc.FindMember("version");
  // The type is tested before GetInt, which rapidjson allows only on an int; a version written as
  // "1" in quotes is therefore refused.
  if (version == doc.MemberEnd() || !version->value.IsInt() || version->value.GetInt() != kListVersion) {
    return false;
  }
  const auto list = doc.FindMember("entries");
  if (list == doc.MemberEnd() || !list->value.IsArray()) return false;

  // Filled aside and swapped in at the end, so a bad entry halfway leaves the caller's map as it
  // was.
  WhiteListEntries parsed;
  for (const rapidjson::Value& entry : list->value.GetArray()) {
    if (!entry.IsObject()) return false;
    const auto path = entry.FindMember("path");
    const auto md5 = entry.FindMember("md5");
    // An empty path is refused, but an empty checksum is accepted.
    if (path == entry.MemberEnd() || !path->value.IsString() || path->value.GetStringLength() == 0 ||
        md5 == entry.MemberEnd() || !md5->value.IsString()) {
      return false;
    }
    // When a path occurs twice, the later checksum wins.
    parsed[StringOf(path->value)] = StringOf(md5->value);
  }
  entries.swap(parsed);
  return true;
}

}  // namespace

JsonListRead ReadJsonList(const oru::CFsHandle& dir, const std::string& name, WhiteListEntries& entries,
                          int& sysError) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo info;
  if ((sysError = fs.InfoAt(dir, name, info)) != 0) return JsonListRead::kUnreadable;
  if (info.kind == oru::FsInfo::None) return JsonListRead::kMissing;

  oru::CFsHandle file;
  std::int64_t size = 0;
  if ((sysError = fs.OpenFileAt(dir, name, oru::IFileSystem::Access::Read, file)) != 0 ||
      (sysError = fs.SizeOf(file, size)) != 0) {
    return JsonListRead::kUnreadable;
  }
  // The bound also keeps the casts to 32 bits below exact. sysError is 0 here, so kUnreadable does
  // not always come with a system error.
  if (size < 0 || size > kMaxListBytes) return JsonListRead::kUnreadable;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t done = 0;
  // An empty file skips the read and is then refused by the parser, which needs a value.
  if (size > 0 && (sysError = fs.ReadFully(file, &bytes[0], static_cast<std::uint32_t>(size), done)) != 0) {
    return JsonListRead::kUnreadable;
  }
  if (done != static_cast<std::uint32_t>(size)) return JsonListRead::kUnreadable;  // it shrank
  return ParseList(bytes, entries) ? JsonListRead::kRead : JsonListRead::kUnreadable;
}

}  // namespace sv_common
