// Handler of the management server's commands. Created and removed through
// its singleton by the host.
#pragma once

#include "module/sorvane_export.h"
#include "platform/common/singleton.h"

class CCmdQuara;
extern template class SORVANE_API CSingleton<CCmdQuara>;

class SORVANE_API CCmdQuara : public CSingleton<CCmdQuara> {
  friend class CSingleton<CCmdQuara>;

 public:
  ~CCmdQuara() override;

 private:
  CCmdQuara();
};
