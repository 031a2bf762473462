// The message types the host gives the two handlers unless told otherwise.
#pragma once

namespace svhost {

constexpr char kServerType[] = "T_MSG_CMD";
constexpr char kConsoleType[] = "T_MSG_CHECK";

}  // namespace svhost
