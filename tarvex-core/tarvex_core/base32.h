// RFC 4648 base32 with the alphabet A-Z2-7 and no padding, as identities are written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvex {

std::string base32_encode(std::span<const uint8_t> bytes);

} // namespace tarvex
