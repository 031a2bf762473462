#include "platform/oru/base64_wide.h"

// No vector coder for this processor: the portable one does every chunk.
std::size_t oru::detail::EncodeBase64Wide(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t oru::detail::DecodeBase64Wide(const unsigned char*, std::size_t, unsigned char*) { return 0; }
