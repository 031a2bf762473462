// The file a restore decodes into beside the path it restores: created
// exclusively under a name nobody can guess, and removed again unless it
// took the path's place.
//
// A staging name is "~", six characters of a hash of the name it stands in
// for, then nine random ones. The mark lets a later restore of the same
// path know the leftovers of a restore killed half way for its own; the
// lock that a live one holds tells them from the staging file of a restore
// still running in another process.
#pragma once

#include <cstddef>
#include <string>

#include <vector>

#include "platform/export.h"
#include "platform/oru/file_system.h"

namespace sv_store {

class RestoreActor;

class SORVANE_API StagingFile {
 public:
  static constexpr std::size_t kNameLength = 16;
  static constexpr std::size_t kMarkLength = 7;  // '~' and six characters

  // "~" and the six characters that mark the staging files of `name`.
  static std::string MarkOf(const std::string& name);
  // Removes what restores of `name` killed half way left in `dir`: regular
  // files of the agent's own under a staging name of that name that no
  // live restore holds locked. A file of anyone else that merely looks so
  // is left alone. The names removed are returned, to be logged. `listed`,
  // when given, holds `dir`'s names, read since the restore began.
  static std::vector<std::string> RemoveLeftovers(const oru::CFsHandle& dir, const std::string& name,
                                                  RestoreActor* actor = nullptr,
                                                  const std::vector<std::string>* listed = nullptr);

  // `actor`, when given, lends the rights of the user who can change `dir`
  // to the calls made in it.
  explicit StagingFile(const oru::CFsHandle& dir, RestoreActor* actor = nullptr) : m_dir(dir), m_actor(actor) {}
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  // Creates the file for `beside` and locks it: 0, or the last attempt's
  // code.
  int Create(const std::string& beside);
  const oru::CFsHandle& File() const { return m_file; }
  const std::string& Name() const { return m_name; }
  // It has taken the path's place: it stays.
  void Placed() { m_bPlaced = true; }

 private:
  const oru::CFsHandle& m_dir;
  RestoreActor* m_actor;
  oru::CFsHandle m_file;
  std::string m_name;
  bool m_bPlaced = false;
};

}  // namespace sv_store
