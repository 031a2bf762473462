// The quarantine store: the directories quarantine/ and quara_hex/ and the
// database vestradb/webshell.db under <app>/../../globalcfg, where <app> is
// oru::CDirCom::currentAppPath(). Created by CSorvane::Init, which sets it up.
#pragma once

#include <string>

#include "database/sorvane_database.h"
#include "module/sorvane_export.h"
#include "platform/common/singleton.h"

class CSorvanePrivate;
extern template class SORVANE_API CSingleton<CSorvanePrivate>;

class SORVANE_API CSorvanePrivate : public CSingleton<CSorvanePrivate> {
  friend class CSingleton<CSorvanePrivate>;

 public:
  ~CSorvanePrivate() override;

  // Lays out the store and opens the database with its current schema.
  bool Init();
  // Closes the database; the paths stay.
  void Uninit();

 private:
  CSorvanePrivate();

  std::string m_strQuaraDir;
  std::string m_strQuaraHexDir;
  std::string m_strDbPath;
  CSorvaneDatabase m_quaraDb;

  // Tests look at the store's state from outside.
  friend class CSorvanePrivateProbe;
};
