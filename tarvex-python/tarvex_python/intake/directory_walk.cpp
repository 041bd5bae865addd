#include "tarvex_python/intake/directory_walk.h"

#include "tarvex_python/intake/utf8.h"

namespace tarvex {

namespace fs = std::filesystem;

std::string WalkError::description() const {
  std::string reason = error.message();
  if (!path)
    return reason;
  std::string text = "IO error for operation on ";
  append_utf8_lossy(text, path->native());
  text += ": ";
  text += reason;
  return text;
}

DirectoryWalk::DirectoryWalk(fs::path start, Filter filter)
    : start_(std::move(start)), filter_(std::move(filter)) {}

namespace {

WalkEntryType type_of(fs::file_type type) {
  switch (type) {
  case fs::file_type::regular:
    return WalkEntryType::File;
  case fs::file_type::directory:
    return WalkEntryType::Directory;
  case fs::file_type::symlink:
    return WalkEntryType::Symlink;
  default:
    return WalkEntryType::Other;
  }
}

WalkItem error_item(const fs::path &path, std::error_code error) {
  return WalkItem{std::nullopt, WalkError{path, error}};
}

} // namespace

std::optional<WalkItem> DirectoryWalk::next() {
  if (!started_) {
    started_ = true;
    std::error_code ec;
    fs::file_status status = fs::status(start_, ec);
    if (ec)
      return error_item(start_, ec);
    WalkEntry entry{start_, 0, type_of(status.type()), false};
    std::error_code link_ec;
    entry.is_symlink = fs::is_symlink(fs::symlink_status(start_, link_ec));
    if (!filter_(entry))
      return std::nullopt;
    if (entry.type == WalkEntryType::Directory)
      to_enter_ = entry;
    return WalkItem{std::move(entry), std::nullopt};
  }

  if (to_enter_) {
    WalkEntry dir = std::move(*to_enter_);
    to_enter_.reset();
    std::error_code ec;
    fs::directory_iterator it(dir.path, ec);
    if (ec)
      return error_item(dir.path, ec);
    stack_.push_back(Frame{std::move(it), dir.path, dir.depth, {}});
  }

  while (!stack_.empty()) {
    Frame &frame = stack_.back();
    if (frame.failure) {
      WalkItem item = error_item(frame.dir, frame.failure);
      stack_.pop_back();
      return item;
    }
    if (frame.it == fs::directory_iterator()) {
      stack_.pop_back();
      continue;
    }
    const fs::directory_entry &current = *frame.it;
    WalkEntry entry;
    entry.path = current.path();
    entry.depth = frame.depth + 1;
    std::error_code ec;
    // The type read with the listing where the platform gives one; a link is not followed.
    fs::file_status status = current.symlink_status(ec);
    std::error_code advance_ec;
    frame.it.increment(advance_ec);
    if (advance_ec)
      frame.failure = advance_ec;
    if (ec)
      return error_item(entry.path, ec);
    entry.type = type_of(status.type());
    entry.is_symlink = entry.type == WalkEntryType::Symlink;
    if (!filter_(entry))
      continue;
    if (entry.type == WalkEntryType::Directory)
      to_enter_ = entry;
    return WalkItem{std::move(entry), std::nullopt};
  }
  return std::nullopt;
}

} // namespace tarvex
