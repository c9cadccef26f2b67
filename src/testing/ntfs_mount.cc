// An NTFS file system for the tests: an image made by mkntfs, mounted through
// ntfs-3g on a loop device, and the Windows attributes and creation time that
// ntfs-3g keeps as extended attributes.
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "testing/harness.h"

namespace horvane::harness {
namespace {

bool Runs(const std::string& command) {
  // The braces make the redirection cover the whole command; without them only the last part of `a
  // && b` would be silenced.
  return std::system(("{ " + command + "; } > /dev/null 2>&1").c_str()) == 0;
}

// Writes the low `bytes` bytes of the value, highest first, whatever the machine's own byte order:
// 0x20 in 4 bytes becomes 00 00 00 20. `bytes` may be at most 8, the size of the buffer.
void SetBigEndian(const std::string& path, const char* name, std::uint64_t value, int bytes) {
  unsigned char be[8];
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) be[i] = static_cast<unsigned char>(value);
  if (setxattr(path.c_str(), name, be, static_cast<std::size_t>(bytes), 0) != 0)
    throw std::runtime_error(std::string("cannot set ") + name + " of " + path);
}

std::uint64_t BigEndian(const std::string& path, const char* name, int bytes) {
  unsigned char be[8];
  // getxattr returns the stored size, or -1 on failure, so a value of another length is refused
  // too.
  if (getxattr(path.c_str(), name, be, static_cast<std::size_t>(bytes)) != bytes)
    throw std::runtime_error(std::string("cannot read ") + name + " of " + path);
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | be[i];
  return value;
}

}  // namespace

NtfsMount::NtfsMount(const std::string& options)
    : mountPoint_(dir_ / "disk"), options_(options.empty() ? "loop" : "loop," + options) {
  if (geteuid() != 0) {
    why_ = "mounting needs root";
  } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no /dev/fuse";
  } else if (access("/dev/loop-control", R_OK | W_OK) != 0) {
    why_ = "no loop devices";
  } else if (!Runs("command -v mkntfs && command -v ntfs-3g")) {
    why_ = "ntfs-3g is not installed";
  } else if (!Runs("truncate -s 8M " + dir_ / "image") ||
             !Runs("mkntfs -F -Q -q " + dir_ / "image") || !Runs("mkdir " + mountPoint_) ||
             !Mount()) {
    why_ = "ntfs-3g could not mount an image here";
  }
}

NtfsMount::~NtfsMount() {
  // MNT_DETACH removes the mount even while something still uses it, where a plain unmount would
  // fail with EBUSY.
  if (mounted()) umount2(mountPoint_.c_str(), MNT_DETACH);
}

bool NtfsMount::Mount() {
  return Runs("ntfs-3g -o " + options_ + " " + dir_ / "image" + " " + mountPoint_);
}

void NtfsMount::Remount() {
  // umount can return before the FUSE daemon has written the volume back
  // and let go of the image; its own command line names the image, which
  // the pattern's bracket keeps from matching the shell's.
  const std::string daemon = "ntfs-3g .*" + dir_ / "imag[e]";
  if (!Runs("umount " + mountPoint_) ||
      !Runs("while pgrep -f -- '" + daemon + "'; do sleep 0.05; done") || !Mount())
    throw std::runtime_error("cannot mount " + mountPoint_ + " again");
}

void SetNtfsAttributes(const std::string& path, unsigned attributes) {
  SetBigEndian(path, "system.ntfs_attrib_be", attributes, 4);
}
unsigned NtfsAttributes(const std::string& path) {
  return static_cast<unsigned>(BigEndian(path, "system.ntfs_attrib_be", 4));
}
void SetNtfsCreationTime(const std::string& path, std::uint64_t ticks) {
  SetBigEndian(path, "system.ntfs_crtime_be", ticks, 8);
}
std::uint64_t NtfsCreationTime(const std::string& path) {
  return BigEndian(path, "system.ntfs_crtime_be", 8);
}

}  // namespace horvane::harness
