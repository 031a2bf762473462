// The module's singleton statics live here, once for the process, and are
// exported with the classes.
#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "store/sorvane_private.h"

template class CSingleton<CSorvane>;
template class CSingleton<CSorvanePrivate>;
template class CSingleton<CCmdQuara>;
template class CSingleton<CFileOpts>;
