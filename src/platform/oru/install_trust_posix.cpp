#include "platform/oru/install_trust.h"

namespace oru::detail {

// Linux judges its store and log folders by owner and mode where it uses
// them; no descriptor here.
int PathFolderSecurity(const CFsHandle&, SecurityModel&, bool& judged) {
  judged = false;
  return 0;
}

std::string AgentSidText() { return std::string(); }

bool DescriptorsAreReal() { return true; }

bool PlatformJudgesPath() { return false; }

}  // namespace oru::detail
