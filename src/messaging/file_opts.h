// Handler of the management console's file operations. Created and removed
// through its singleton by the host; only the singleton may destroy it.
#pragma once

#include "module/sorvane_export.h"
#include "platform/common/singleton.h"

class CFileOpts;
extern template class SORVANE_API CSingleton<CFileOpts>;

class SORVANE_API CFileOpts : public CSingleton<CFileOpts> {
  friend class CSingleton<CFileOpts>;

 private:
  CFileOpts();
  ~CFileOpts() override;
};
