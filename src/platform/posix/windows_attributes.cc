// Windows' own attributes and creation time, where a Linux file system keeps
// them for its files as extended attributes, big-endian as the names below
// say: NTFS does, through ntfs-3g. A driver that keeps the attributes but
// no creation time to set is told by its answer to the first set.
#include "platform/posix/windows_attributes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"

namespace horvane::win::posix {
namespace {

const char AttributesName[] = "system.ntfs_attrib_be";
const char CreationName[] = "system.ntfs_crtime_be";

constexpr DWORD Kept = AttributeReadOnly | AttributeHidden | AttributeSystem | AttributeTemporary;

// The answers of a file system that keeps no such attribute: none by that
// name, no extended attributes at all, or one of another form.
bool KeepsNone(int error) {
  return error == ENODATA || error == ENOTSUP || error == ENOSYS || error == ERANGE;
}

}  // namespace

int AddWindowsAttributes(int fd, dev_t dev, DWORD* attributes, bool* creation) {
  *creation = false;
  DeviceKeeps* device = run.devices.Find(dev);
  if (device && !device->attributes) return 0;
  unsigned char be[4];
  ssize_t n = sys::Fgetxattr(fd, AttributesName, be, sizeof be);
  if (!device) {
    if (n < 0 && !KeepsNone(errno)) return errno;
    device = run.devices.Keep(dev, {n == sizeof be, n == sizeof be});
    if (!device->attributes) return 0;
  } else if (n != sizeof be) {
    return n < 0 ? errno : EIO;
  }
  DWORD bits = (DWORD{be[0]} << 24 | DWORD{be[1]} << 16 | DWORD{be[2]} << 8 | be[3]) & Kept;
  if (bits) *attributes = (*attributes & ~AttributeNormal) | bits;
  *creation = device->creation;
  return 0;
}

namespace {

// What a failed fsetxattr of the creation time makes of the file: a device
// that turns out to keep none is remembered so, and the file's other times
// are all there is.
int AfterCreationRefused(int error, dev_t dev) {
  if (!KeepsNone(error)) return error;
  if (DeviceKeeps* device = run.devices.Find(dev)) device->creation = false;
  return 0;
}

}  // namespace

int SetWindowsCreationTime(int fd, dev_t dev, std::uint64_t ticks) {
  unsigned char be[8];
  for (int i = 7; i >= 0; --i, ticks >>= 8) be[i] = static_cast<unsigned char>(ticks);
  if (sys::Fsetxattr(fd, CreationName, be, sizeof be, 0) == 0) return 0;
  return AfterCreationRefused(errno, dev);
}

int CheckWindowsCreationTime(int fd, dev_t dev) {
  if (!sys::Fails(sys::Call::Fsetxattr, EIO, fd)) return 0;
  return AfterCreationRefused(errno, dev);
}

}  // namespace horvane::win::posix
