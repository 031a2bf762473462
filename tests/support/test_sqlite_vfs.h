// SQLite's file layer as the test and fuzz programs see it. SQLite opens,
// reads, writes, locks and deletes its files (the database, its log and
// journals) by itself, past the file-system seam; this layer in front of
// the default one gives those steps the test checks that the seam's
// wrapper gives the module's own file operations:
// - the path fence (svtest::PathFence) refuses to open, probe or
//   delete a file outside its root;
// - the fault seam's database faults (svtest::FaultSeam::OpDatabase) are real
//   I/O failures: the k-th open, read, write, sync, truncation or deletion
//   fails with the armed code, SQLITE_IOERR given as the step's own
//   extended code (SQLITE_IOERR_WRITE for a write, ...). An armed
//   SQLITE_BUSY fails the k-th request for a lock that another connection
//   could hold (a lock of the database file, an exclusive lock of the
//   log's shared index) instead, as that connection would. SQLite's page
//   cache answers many reads without I/O, so a sweep counts k up until the
//   fault no longer fires.
// It sits on the agent's own layer (CSqliteDb::UseFileLayer) and asks the
// TestEnv it was installed with. TestEnv::Install makes it SQLite's
// default; the libraries never do. Connections opened before it was
// installed keep the layer they were opened with.
#pragma once

namespace svtest {

class TestEnv;

// Once per process (TestEnv::Install calls it); later calls do nothing.
void InstallTestSqliteVfs(TestEnv& env);

// The name of the layer underneath, the agent's own, for a test's own
// reader of what the code under test left on disk: neither the fence nor
// an armed fault reaches its connection.
const char* PlainSqliteVfs();

// While on, SQLite's pauses (its busy handler's, its log's retries) return
// at once yet report the time asked for: a lock that another connection
// holds fails a statement once the busy handler's whole budget is spent,
// without the wait.
void SkipDatabaseSleeps(bool skip);

}  // namespace svtest
