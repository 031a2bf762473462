// `cleanup`: the store's housekeeping, with its progress on a terminal, what
// it removed on stdout and what it could not do on stderr.
#pragma once

namespace svhost {

class ModuleSession;

// 0 when every pass did all it meant to, else 1.
int Cleanup(const ModuleSession& session);

}  // namespace svhost
