// Descriptors whose owner is their type, an open's answer with its reason,
// and the fault glue that the backend's seam calls ask first.
#pragma once

#include <cerrno>
#include <utility>

#include "platform/fault.h"
#include "platform/posix/system_calls.h"

namespace horvane::win::posix {

// Asks the fault table; a call armed to fail sets errno as the kernel would.
inline bool Faulted(Fault which, int otherwise = EIO) {
  int error;
  if (!FaultDue(which, &error)) return false;
  errno = error ? error : otherwise;
  return true;
}

// A descriptor that this object closes, and nothing else does.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Drop();
      fd_ = other.Release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Drop(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // The caller closes it from now on.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close(2)'s own answer; the descriptor is gone whatever it says.
  int Close() {
    int rc = fd_ >= 0 ? sys::Close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  void Drop() {
    if (fd_ >= 0) sys::Close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// What an open gave: the descriptor, or the errno of the call that failed,
// so that the reason travels with it, whatever is called after.
struct Opened {
  Descriptor fd;
  int error = 0;
  bool Valid() const { return fd.Valid(); }
};
// The descriptor that `rc`, a call's answer, is, or the errno it set.
inline Opened OpenedFrom(int rc) {
  int error = rc < 0 ? errno : 0;
  return {Descriptor(rc), error};
}
inline Opened NotOpened(int error) { return {Descriptor(), error}; }

}  // namespace horvane::win::posix
