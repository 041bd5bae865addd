#include "tarvex_core/semantic/name_table.h"

#include <cstring>
#include <functional>

namespace tarvex {

namespace {
constexpr size_t kChunkSize = 64 * 1024;
// Longer texts get a chunk of their own rather than wasting the rest of a shared one.
constexpr size_t kOwnChunkAbove = kChunkSize / 8;
} // namespace

NameTable::NameTable(const NameTable &other) {
  texts_.reserve(other.texts_.size());
  for (std::string_view text : other.texts_) {
    intern(text);
  }
}

NameTable &NameTable::operator=(const NameTable &other) {
  if (this != &other) {
    NameTable copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::string_view NameTable::store(std::string_view text) {
  if (text.empty()) {
    return std::string_view();
  }
  char *destination = nullptr;
  if (text.size() > kOwnChunkAbove) {
    large_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    destination = large_.back().get();
  } else {
    if (chunks_.empty() || kChunkSize - chunk_used_ < text.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize)); // not zeroed
      chunk_used_ = 0;
    }
    destination = chunks_.back().get() + chunk_used_;
    chunk_used_ += text.size();
  }
  std::memcpy(destination, text.data(), text.size());
  return std::string_view(destination, text.size());
}

namespace {
uint64_t text_hash(std::string_view text) {
  return FlatIdIndex::mix(std::hash<std::string_view>{}(text));
}
} // namespace

NameId NameTable::intern(std::string_view text) {
  uint64_t hash = text_hash(text);
  if (auto found = index_.find(hash, [&](uint32_t id) { return texts_[id] == text; })) {
    return NameId(*found);
  }
  std::string_view stored = store(text);
  NameId id(static_cast<uint32_t>(texts_.size()));
  texts_.push_back(stored);
  index_.insert(hash, id.value);
  return id;
}

std::optional<NameId> NameTable::find(std::string_view text) const {
  if (auto found = index_.find(text_hash(text), [&](uint32_t id) { return texts_[id] == text; })) {
    return NameId(*found);
  }
  return std::nullopt;
}

} // namespace tarvex
