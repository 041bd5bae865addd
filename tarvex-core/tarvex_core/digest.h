// One-shot BLAKE3 digests: the content hash behind finding and subject identities.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvex {

using Blake3Digest = std::array<uint8_t, 32>;

Blake3Digest blake3_digest(std::string_view bytes);

} // namespace tarvex
