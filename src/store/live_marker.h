// Which processes use a store. Each process that sets a store up makes a
// marker file of its own in the store's database folder and holds an
// exclusive lock on it until it lets the store go; the system drops the
// lock when the process ends, however it ends. A marker whose lock can be
// taken was left by a process that is gone.
//
// The passes that put right what a killed process left (holding folders,
// frozen files, white-list entries of restores) run only while no other
// live process uses the store: to them another process's work in progress
// looks just like a leftover.
#pragma once

#include <string>

namespace sv_store {

// Makes this process's marker in `dbDir`, letting go of one it holds for
// another store; 0 or the system's code.
int ClaimLiveMarker(const std::string& dbDir);
// Removes this process's marker.
void ReleaseLiveMarker();
// Whether no other live process uses the store whose marker this process
// holds; the markers of processes that are gone are removed on the way.
// False when that cannot be told, or when this process holds no marker.
bool AloneWithStore();

}  // namespace sv_store
