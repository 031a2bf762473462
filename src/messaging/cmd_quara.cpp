#include "messaging/cmd_quara.h"

CCmdQuara::CCmdQuara() = default;

CCmdQuara::~CCmdQuara() = default;
