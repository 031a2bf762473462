// The module's lifecycle, as the host drives it:
//   CSingleton<CSorvane>::NewInstance()->Init();   handlers' NewInstance + Init
//   ... messages ...
//   handlers' Uninit; CSorvane::Unint(); RemoveInstance on each singleton.
// Init creates the quarantine store and sets it up; Unint closes its
// database and gives back the store reference that Init took.
#pragma once

#include "platform/common/singleton.h"
#include "platform/export.h"

class CSorvane;
extern template class SORVANE_API CSingleton<CSorvane>;

class SORVANE_API CSorvane : public CSingleton<CSorvane> {
  friend class CSingleton<CSorvane>;

 public:
  ~CSorvane() override;

  // True when the store is ready; a second call after success does nothing.
  bool Init();
  void Unint();

 protected:
  CSorvane();

 private:
  bool m_bInit;
};
