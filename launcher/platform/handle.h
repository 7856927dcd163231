#pragma once
// Owners for Windows handles: one template, one policy per kind of handle.
// Copying is deleted, moving transfers ownership; reset() and the destructor
// keep the thread's last error intact, so a caller can read the error of the
// call that failed after an owner has gone out of scope.
#include <windows.h>

#include <utility>

namespace vorna::platform {

template <class Traits>
class Unique {
 public:
  using T = typename Traits::type;
  Unique() noexcept = default;
  explicit Unique(T v) noexcept : v_(v) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& o) noexcept : v_(o.release()) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Unique() { reset(); }

  T get() const noexcept { return v_; }
  explicit operator bool() const noexcept { return v_ != Traits::invalid(); }
  T release() noexcept { return std::exchange(v_, Traits::invalid()); }
  void reset(T v = Traits::invalid()) noexcept {
    T old = std::exchange(v_, v);
    if (old != Traits::invalid()) {
      const DWORD err = GetLastError();
      Traits::close(old);
      SetLastError(err);
    }
  }
  // Frees the current value and hands out the address for an out-parameter.
  T* put() noexcept {
    reset();
    return &v_;
  }

 private:
  T v_ = Traits::invalid();
};

struct HandleTraits {  // process, thread, event, mutex, job: invalid is null
  using type = HANDLE;
  static HANDLE invalid() noexcept { return nullptr; }
  static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct FileTraits {  // CreateFileW: invalid is INVALID_HANDLE_VALUE
  using type = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct KeyTraits {
  using type = HKEY;
  static HKEY invalid() noexcept { return nullptr; }
  static void close(HKEY k) noexcept { RegCloseKey(k); }
};
struct MenuTraits {
  using type = HMENU;
  static HMENU invalid() noexcept { return nullptr; }
  static void close(HMENU m) noexcept { DestroyMenu(m); }
};
struct IconTraits {
  using type = HICON;
  static HICON invalid() noexcept { return nullptr; }
  static void close(HICON i) noexcept { DestroyIcon(i); }
};
struct LocalMemTraits {  // LocalAlloc'ed buffers (FormatMessageW, CommandLineToArgvW)
  using type = HLOCAL;
  static HLOCAL invalid() noexcept { return nullptr; }
  static void close(HLOCAL p) noexcept { LocalFree(p); }
};

using UniqueHandle = Unique<HandleTraits>;
using UniqueFile = Unique<FileTraits>;
using UniqueKey = Unique<KeyTraits>;
using UniqueMenu = Unique<MenuTraits>;
using UniqueIcon = Unique<IconTraits>;
using UniqueLocal = Unique<LocalMemTraits>;

// Runs a function when the scope ends, on every path.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { f_(); }

 private:
  F f_;
};

}  // namespace vorna::platform
