// An MD5 computation fed piece by piece: OpenSSL's EVP natively, CNG on
// Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/export.h"

namespace oru::detail {

class ORU_API Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Update(const void* data, std::size_t size);
  // 16 raw bytes, empty when the digest could not be made. Ends the object.
  std::string Final();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace oru::detail
