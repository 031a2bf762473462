// The kind of a stored copy. Records keep it as a number (quara_type),
// which a damaged or tampered database may hold any value of: such a value
// is neither kind, and names no store folder. Internal to the store.
#pragma once

namespace sv_store {

enum class CopyKind : int {
  // A quarantined file's own copy, under a random name in quarantine/.
  kOwn = 0,
  // A copy under its checksum's name in quara_hex/, which several records
  // may share.
  kShared = 1,
};

// As the records keep it.
constexpr int RecordedKind(CopyKind kind) { return static_cast<int>(kind); }
constexpr CopyKind KindOfRecord(int quaraType) { return static_cast<CopyKind>(quaraType); }

}  // namespace sv_store
