#include "platform/windows_api.h"

// Loading and unloading do no work of the module's own: the host drives
// everything through the exported classes.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
