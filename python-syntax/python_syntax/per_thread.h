// Per-thread objects whose destruction at thread exit is arranged without memory. For a
// `thread_local` object with a destructor the C library records that destructor on the thread's
// first use, with an allocation of its own, and ends the process when that allocation fails;
// under a tight limit that comes at any first use on a worker thread. A key of the threads
// library carries the destructor instead: the key is made once per type, and giving a thread
// its value takes no memory, so running short is the object's own bad_alloc, as anywhere else.
#pragma once

#include <cstddef>
#include <new>

#include <pthread.h>

namespace pysyntax {

// Declared `thread_local PerThread<T> name;`: constant-initialised and trivially destructible,
// so the declaration itself registers nothing. The object is made (value-initialised) on the
// thread's first `get` and destroyed when the thread ends; a process's last thread keeps it
// until the process is gone.
template <class T> class PerThread {
public:
  constexpr PerThread() = default;
  PerThread(const PerThread &) = delete;
  PerThread &operator=(const PerThread &) = delete;

  T &get() {
    if (!made_) [[unlikely]]
      make();
    return *std::launder(reinterpret_cast<T *>(storage_));
  }

private:
  struct Key {
    pthread_key_t key{};
    bool made = false;
    Key() { made = pthread_key_create(&key, &destroy) == 0; }
  };

  static const Key &key() {
    static const Key key;
    return key;
  }

  static void destroy(void *value) {
    auto *slot = static_cast<PerThread *>(value);
    std::launder(reinterpret_cast<T *>(slot->storage_))->~T();
    slot->made_ = false;
  }

  void make() {
    const Key &k = key();
    new (storage_) T();
    // A key past the first block of a thread's values costs the thread one allocation, which
    // may fail: the object is not kept without its destructor. (Without a key at all, which
    // only a process out of keys meets, the object is left to the end of the process.)
    if (k.made && pthread_setspecific(k.key, this) != 0) {
      std::launder(reinterpret_cast<T *>(storage_))->~T();
      throw std::bad_alloc();
    }
    made_ = true;
  }

  alignas(T) std::byte storage_[sizeof(T)]{};
  bool made_ = false;
};

} // namespace pysyntax
