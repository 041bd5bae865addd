#include "tarvex_core/digest.h"

#include <blake3.h>

namespace tarvex {

Blake3Digest blake3_digest(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Blake3Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

} // namespace tarvex
