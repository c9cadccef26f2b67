// Who may write a directory, as the kernel grants write: its owner, who may
// chmod it at any moment; anyone, by its mode; its group, by its mode, and
// every member of that group; and each entry of its access ACL.
#include "platform/posix/trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/mounts.h"
#include "platform/posix/run_state.h"
#include "platform/posix/system_calls.h"

namespace horvane::win::posix {
namespace {

// Large enough for any entry of a user database that people keep; an entry
// too large for it makes the group count as shared.
char userBuffer[16384], groupBuffer[65536];

// The running user's primary group in the user database, where no other
// user has it as primary group or is listed as its member; the groups the
// process happens to run with say nothing of who else may be in them.
bool LookUpPrivateGroup(gid_t* group) {
  struct passwd me, *found;
  if (sys::Getpwuid(RunningUser(), &me, userBuffer, sizeof userBuffer, &found) != 0 || !found)
    return false;
  gid_t primary = me.pw_gid;
  // The name is all a member list holds; it must outlive the buffer's reuse.
  char name[256];
  if (std::strlen(me.pw_name) >= sizeof name) return false;
  std::strcpy(name, me.pw_name);
  struct group g, *entry;
  if (sys::Getgrgid(primary, &g, groupBuffer, sizeof groupBuffer, &entry) != 0) return false;
  for (char** member = entry ? entry->gr_mem : nullptr; member && *member; ++member)
    if (std::strcmp(*member, name) != 0) return false;
  sys::Setpwent();
  bool alone = true;
  for (;;) {
    struct passwd other, *next;
    int error = sys::Getpwent(&other, userBuffer, sizeof userBuffer, &next);
    if (error == ENOENT && !next) break;
    if (error != 0 || !next) {
      alone = false;
      break;
    }
    if (other.pw_gid == primary && other.pw_uid != RunningUser()) {
      alone = false;
      break;
    }
  }
  sys::Endpwent();
  if (alone) *group = primary;
  return alone;
}

// Looked up once a run.
bool IsRunnersPrivateGroup(gid_t group) {
  using Lookup = PrivateGroup::Lookup;
  PrivateGroup& mine = run.privateGroup;
  if (mine.lookup == Lookup::NotYet)
    mine.lookup = LookUpPrivateGroup(&mine.group) ? Lookup::Found : Lookup::None;
  return mine.lookup == Lookup::Found && group == mine.group;
}

// The access ACL's entries: little-endian, whatever the machine.
constexpr std::uint16_t AclUser = 0x02, AclGroup = 0x08, AclMask = 0x10;
constexpr std::uint16_t AclWrite = 0x02;
constexpr std::size_t AclHeader = 4, AclEntry = 8;

std::uint32_t LittleEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Reads the access ACL of the directory open as `fd`, which may be a
// descriptor that only names it: then through one that can read it, of that
// very directory. No ACL, or a file system without them: none to obey.
bool AclOfDirectoryLetsOthersWrite(int fd, uid_t owner) {
  unsigned char acl[AclHeader + 512 * AclEntry];
  ssize_t n = sys::Fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
  int error = n < 0 ? errno : 0;
  if (error == EBADF) {
    Descriptor readable(sys::Openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.Valid()) return true;
    n = sys::Fgetxattr(readable.Get(), "system.posix_acl_access", acl, sizeof acl);
    error = n < 0 ? errno : 0;
  }
  if (n < 0) return error != ENODATA && error != ENOTSUP;
  return AclLetsOthersWrite(acl, static_cast<std::size_t>(n), owner, RunningUser());
}

}  // namespace

bool AclLetsOthersWrite(const unsigned char* acl, std::size_t size, uid_t owner, uid_t runner) {
  if (size < AclHeader || (size - AclHeader) % AclEntry != 0 || LittleEndian(acl, 4) != 2)
    return true;
  std::uint16_t mask = AclWrite;
  for (std::size_t at = AclHeader; at < size; at += AclEntry)
    if (LittleEndian(acl + at, 2) == AclMask) mask = static_cast<std::uint16_t>(acl[at + 2]);
  for (std::size_t at = AclHeader; at < size; at += AclEntry) {
    std::uint32_t tag = LittleEndian(acl + at, 2), id = LittleEndian(acl + at + 4, 4);
    if (!(acl[at + 2] & mask & AclWrite)) continue;
    if (tag == AclUser && id != runner && id != 0 && id != owner) return true;
    if (tag == AclGroup && !IsRunnersPrivateGroup(static_cast<gid_t>(id))) return true;
  }
  return false;
}

namespace {

// Who may write it, as its owner, mode and ACL say.
DirectoryTrust TrustByWriters(int fd, const struct stat& st) {
  bool shared = (st.st_mode & S_IWOTH) ||
                ((st.st_mode & S_IWGRP) && (!IsRunnersPrivateGroup(st.st_gid) ||
                                            AclOfDirectoryLetsOthersWrite(fd, st.st_uid)));
  if (shared) return {Writers::Others, st.st_uid};
  if (st.st_uid != RunningUser() && st.st_uid != 0) return {Writers::OnlyOwner, st.st_uid};
  return {Writers::RunnerOrRoot, st.st_uid};
}

}  // namespace

// On a mount that another user serves, whatever it reports is that user's
// word: a directory there is hers, written by her alone at best, and one
// whose server cannot be told is taken as anyone's.
DirectoryTrust TrustOf(int fd, const struct stat& st) {
  uid_t user;
  Server server = ServerOf(fd, st.st_dev, &user);
  DirectoryTrust trust = TrustByWriters(fd, st);
  if (server == Server::Kernel) return trust;
  trust.served = true;
  trust.owner = user;
  if (server == Server::Unknown) trust.writers = Writers::Others;
  if (trust.writers == Writers::RunnerOrRoot) trust.writers = Writers::OnlyOwner;
  return trust;
}

}  // namespace horvane::win::posix
