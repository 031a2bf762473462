// The file layer under every database the agent opens: SQLite's default
// one, with the shared memory of the write-ahead log backed by real blocks
// before SQLite touches it.
//
// SQLite grows the log's index file (-shm) by writing one byte per 4 KiB
// page and then maps it; on a file system with smaller blocks the rest of
// each page is a hole, and a store through the mapping on a nearly full
// disk raises SIGBUS, which kills the process. Here the mapped range is
// allocated first, and a disk without room for it fails the statement
// with SQLITE_FULL, as a write would. Both processes of one store still
// share the index as SQLite does: only the allocation is added.
#pragma once

namespace sqlite_impl {

// Registers the layer as SQLite's default, once per process; later calls do
// nothing. Called before the first database is opened.
void UseStoreVfs();

// The platform's part. BackSharedMappings makes SQLite's own shared
// mappings allocate their range first; ShmFailedForSpace, right after a
// failed mapping of the index, says whether it failed for want of space.
// ResetShmFailure comes before the mapping.
void BackSharedMappings();
void ResetShmFailure();
bool ShmFailedForSpace(int rc);

}  // namespace sqlite_impl
