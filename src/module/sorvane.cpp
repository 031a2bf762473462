/*
 * Ties the store singleton's life to the host's calls; the flag is set only on success, so Init
 * can be called again after a failure.
 */
#include "module/sorvane.h"

#include "store/sorvane_private.h"

CSorvane::CSorvane() : m_bInit(false) {}

CSorvane::~CSorvane() = default;

bool CSorvane::Init() {
  if (m_bInit) return true;
  if (CSingleton<CSorvanePrivate>::NewInstance() == nullptr) return false;
  if (CSingleton<CSorvanePrivate>::GetInstance()->Init()) m_bInit = true;
  return m_bInit;
}

void CSorvane::Unint() {
  CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
  if (store != nullptr) {
    store->Uninit();
    CSingleton<CSorvanePrivate>::RemoveInstance();
  }
  // Cleared even when no store exists, so the next Init does its work again.
  m_bInit = false;
}
