// A user database of the test's own, a user namespace that maps root
// alone, and access control lists written as the kernel keeps them.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/harness.h"

namespace horvane::harness {

bool InUserNamespaceOfRootAlone() {
  if (unshare(CLONE_NEWUSER) != 0) return false;
  for (const auto& [file, text] :
       std::vector<std::pair<const char*, const char*>>{{"/proc/self/setgroups", "deny"},
                                                        {"/proc/self/uid_map", "0 0 1"},
                                                        {"/proc/self/gid_map", "0 0 1"}}) {
    int fd = open(file, O_WRONLY | O_CLOEXEC);
    std::size_t length = std::strlen(text);
    bool written = fd >= 0 && write(fd, text, length) == static_cast<ssize_t>(length);
    if (fd >= 0) close(fd);
    if (!written) return false;
  }
  return true;
}

bool WithUserDatabase(const std::string& passwd, const std::string& group,
                      const std::function<void()>& body, std::string* whyNot) {
  if (!IsRoot()) {
    *whyNot = "a user database of its own needs root, to mount it";
    return false;
  }
  TempDir files;
  WriteFile(files / "passwd", passwd);
  WriteFile(files / "group", group);
  // The files alone: no module of the system's may add users of its own
  // (systemd's makes up root and nobody where the files lack them).
  WriteFile(files / "nsswitch.conf", "passwd: files\ngroup: files\n");
  int original = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (original < 0 || unshare(CLONE_NEWNS) != 0) {
    *whyNot = std::string("no mount namespace of its own: ") + std::strerror(errno);
    if (original >= 0) close(original);
    return false;
  }
  bool mounted = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount((files / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
                 mount((files / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0 &&
                 (access("/etc/nsswitch.conf", F_OK) != 0 ||
                  mount((files / "nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND,
                        nullptr) == 0);
  if (mounted) body();
  *whyNot = mounted ? "" : std::string("cannot mount over /etc: ") + std::strerror(errno);
  // Back to the system's own mounts; the namespace goes with its last user.
  if (setns(original, CLONE_NEWNS) != 0) std::abort();
  close(original);
  return mounted;
}

namespace {

// As linux/posix_acl_xattr.h has them: little-endian whatever the machine.
constexpr std::uint16_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10,
                        Other = 0x20;

void PutLittleEndian(std::string* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

}  // namespace

bool SetAcl(const std::string& path, const std::vector<AclEntry>& named, bool asDefault) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::vector<std::tuple<std::uint16_t, std::uint32_t, unsigned>> entries = {
      {UserObj, ~0u, st.st_mode >> 6 & 7},
      {GroupObj, ~0u, st.st_mode >> 3 & 7},
      {Other, ~0u, st.st_mode & 7}};
  bool masked = false;
  unsigned groupClass = st.st_mode >> 3 & 7;
  for (const AclEntry& e : named) {
    std::uint16_t tag = e.kind == 'u' ? User : e.kind == 'g' ? Group : Mask;
    masked = masked || tag == Mask;
    if (tag != Mask) groupClass |= e.perm;
    entries.emplace_back(tag, tag == Mask ? ~0u : e.id, e.perm);
  }
  // As setfacl(1) makes it: what the group class's entries grant.
  if (!masked) entries.emplace_back(Mask, ~0u, groupClass);
  // In the order the kernel asks for: by tag, then by id.
  std::sort(entries.begin(), entries.end());
  std::string value;
  PutLittleEndian(&value, 2, 4);
  for (const auto& [tag, id, perm] : entries) {
    PutLittleEndian(&value, tag, 2);
    PutLittleEndian(&value, perm, 2);
    PutLittleEndian(&value, id, 4);
  }
  const char* name = asDefault ? "system.posix_acl_default" : "system.posix_acl_access";
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

}  // namespace horvane::harness
