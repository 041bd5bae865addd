#include "tarvex_core/digest.h"

#include <blake3.h>

namespace tarvex {
namespace {

Blake3Digest hash_bytes(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Blake3Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

// The hashing library picks its instruction set on first use and caches the choice in a global
// without a lock, so two threads hashing at once for the first time race on it. Hashing once
// under a function-local static makes that first use happen on one thread before any other.
void detect_instruction_set_once() {
  static const bool detected = [] {
    hash_bytes("x");
    return true;
  }();
  (void)detected;
}

} // namespace

Blake3Digest blake3_digest(std::string_view bytes) {
  detect_instruction_set_once();
  return hash_bytes(bytes);
}

} // namespace tarvex
