// The glue between the seam and the SDK: the fault table's answer as a
// last error, the two forms of a time, and a handle's one owner.
#pragma once

#include <windows.h>

#include "platform/fault.h"
#include "platform/seam.h"

namespace horvane::win::windows {

// Asks the fault table; a call armed to fail sets the last error.
inline bool Faulted(Fault which, DWORD otherwise = ERROR_GEN_FAILURE) {
  int error;
  if (!FaultDue(which, &error)) return false;
  ::SetLastError(error ? static_cast<DWORD>(error) : otherwise);
  return true;
}

inline ::FILETIME ToSdk(const FileStamp& ft) {
  return ::FILETIME{ft.dwLowDateTime, ft.dwHighDateTime};
}
inline FileStamp FromSdk(const ::FILETIME& ft) {
  return FileStamp{static_cast<DWORD>(ft.dwLowDateTime), static_cast<DWORD>(ft.dwHighDateTime)};
}

// A system handle and its one owner, which closes it.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(::HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  ~OwnedHandle() { Reset(); }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  ::HANDLE Get() const { return h_; }
  ::HANDLE Release() {
    ::HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset(::HANDLE h = INVALID_HANDLE_VALUE) {
    if (Valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  ::HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace horvane::win::windows
