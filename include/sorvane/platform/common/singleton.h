// Base of every singleton class of the agent's libraries. Each class derives
// from CSingleton<itself>, keeps its constructor non-public and befriends the
// template, so NewInstance is the only way to make one.
//
// The statics of each instantiation must exist once per process, not once
// per binary: the library that owns a class instantiates the template
// explicitly (`template class CSingleton<T>;`) and its header declares that
// instantiation `extern` with the library's export macro. The members are
// defined out of line so that they are not inline and so are exported.
#pragma once

template <class T>
class CSingleton {
 public:
  // Creates the instance on the first call; takes one reference each call.
  static T* NewInstance();
  // The instance, or null; creates nothing, takes no reference.
  static T* GetInstance();
  // Gives one reference back; deletes the instance when none is left.
  static void RemoveInstance();

  virtual ~CSingleton();

 protected:
  CSingleton();

 private:
  static T* m_pInstance;
  static int m_nRef;
};

template <class T>
T* CSingleton<T>::m_pInstance = nullptr;
template <class T>
int CSingleton<T>::m_nRef = 0;

template <class T>
T* CSingleton<T>::NewInstance() {
  if (m_pInstance == nullptr) {
    m_pInstance = new T;
  }
  ++m_nRef;
  return m_pInstance;
}

template <class T>
T* CSingleton<T>::GetInstance() {
  return m_pInstance;
}

template <class T>
void CSingleton<T>::RemoveInstance() {
  if (m_pInstance == nullptr) return;
  if (m_nRef != 0) --m_nRef;
  if (m_nRef != 0) return;
  delete m_pInstance;
  m_pInstance = nullptr;
}

template <class T>
CSingleton<T>::~CSingleton() {}

template <class T>
CSingleton<T>::CSingleton() {
  // T is not yet constructed, so the pointer is formed from the storage
  // rather than by a downcast; as T's only base, this subobject starts it.
  m_pInstance = static_cast<T*>(static_cast<void*>(this));
}
