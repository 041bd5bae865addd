// The leak checker's defaults in the sanitizer build, linked into every program of the model.
// Finding records hold the heap copy of a long name or identity (InlineText) through a pointer
// kept at whatever byte offset the text has in its record, which packs a million findings without
// padding. The leak checker looks for pointers at word-aligned addresses only unless told to look
// at every byte, and would call each such copy lost while its record still holds it.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options() {
  return "use_unaligned=1";
}
