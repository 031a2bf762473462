// Owners of what winops hands out: a handle (file, duplicate, mapping or
// process) closed through WinOps(), and a VirtualAlloc block. Move-only, so
// each thing obtained is released exactly once on every path.
#pragma once

#include <cstddef>

#include "platform/winops/win_ops.h"

namespace winops {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : m_handle(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != 0; }
  Handle Release() {
    const Handle handle = m_handle;
    m_handle = 0;
    return handle;
  }
  void Reset(Handle handle = 0) {
    if (m_handle != 0) WinOps().CloseHandle(m_handle);
    m_handle = handle;
  }

 private:
  Handle m_handle = 0;
};

class VirtualBlock {
 public:
  VirtualBlock() = default;
  // Null when the allocation failed.
  explicit VirtualBlock(std::size_t size) : m_data(WinOps().VirtualAlloc(size)), m_size(m_data ? size : 0) {}
  ~VirtualBlock() { Reset(); }
  VirtualBlock(VirtualBlock&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
  }
  VirtualBlock& operator=(VirtualBlock&& other) noexcept {
    if (this != &other) {
      Reset();
      m_data = other.m_data;
      m_size = other.m_size;
      other.m_data = nullptr;
      other.m_size = 0;
    }
    return *this;
  }
  VirtualBlock(const VirtualBlock&) = delete;
  VirtualBlock& operator=(const VirtualBlock&) = delete;

  void* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  explicit operator bool() const { return m_data != nullptr; }
  void Reset() {
    if (m_data != nullptr) WinOps().VirtualFree(m_data);
    m_data = nullptr;
    m_size = 0;
  }

 private:
  void* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace winops
