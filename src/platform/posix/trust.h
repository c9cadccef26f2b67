// Who may write a directory, as the kernel grants write, and the user
// running the program.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace horvane::win::posix {

// The user running the program, whose own links are followed where only it
// and root may write.
inline uid_t RunningUser() {
  static const uid_t euid = geteuid();
  return euid;
}

// Who besides root may write a directory.
enum class Writers {
  RunnerOrRoot,  // the running user (or root) alone: its entries are opened by name
  OnlyOwner,     // its owner alone, a user other than the running one
  Others,        // someone besides its owner: anyone, a group, an ACL's entry
};
struct DirectoryTrust {
  Writers writers = Writers::Others;
  uid_t owner = static_cast<uid_t>(-1);
  // On a FUSE mount that another user serves, owners there are that
  // user's word: the directory is taken as `owner`'s, and so is every
  // symbolic link in it.
  bool served = false;
  // Whether its entries are looked at through O_PATH before anything is
  // opened, and a regular file then opened only through a trusted /proc.
  bool OthersMayWrite() const { return writers != Writers::RunnerOrRoot; }
  // Whether the regular file `st` there may be a hard link that another
  // writer made, of a file not theirs: wherever anyone besides the owner may
  // write, any file of two names; where its owner alone may, one of another
  // owner's.
  bool MayBeLinkedIn(const struct stat& st) const {
    return OthersMayWrite() && st.st_nlink > 1 &&
           (writers == Writers::Others || st.st_uid != owner);
  }
  // Who a symbolic link `st` there counts as made by.
  uid_t OwnerOfLink(const struct stat& st) const { return served ? owner : st.st_uid; }
  // Whether the symbolic link `st` there may have been put there by a
  // writer other than its owner, who may move or hard-link in a link of
  // anyone's: where anyone besides its owner may write, one of root's or
  // of the running user's, whose owners would not have left it there; where
  // its owner alone may, one of another owner's; and anywhere careful, one
  // of two names.
  bool MayBeMovedIn(const struct stat& st) const {
    if (!OthersMayWrite()) return false;
    if (st.st_nlink > 1) return true;
    uid_t by = OwnerOfLink(st);
    return writers == Writers::Others ? by == 0 || by == RunningUser() : by != owner;
  }
};

// Who may write the directory open as `fd`, which `st` describes: only the
// running user (or root), where it is owned by one of them and nobody else
// may write it; its owner alone; or others too: anyone by its mode, its
// group unless that is the running user's private group (its primary group
// in the user database, which no other user has as primary group or as a
// member), or a user or group that an entry of its access ACL lets write.
// The ACL is read only where the mode's group bits let write. On a FUSE
// mount that another user serves, it is taken as that user's, and as
// anyone's where the server cannot be told.
DirectoryTrust TrustOf(int fd, const struct stat& st);
// Whether an access ACL's value (system.posix_acl_access, `size` bytes at
// `acl`, little-endian whatever the machine) of a directory that `owner`
// owns lets a named user or group write where nobody else is meant to: a
// user other than `runner` (the running user), root and the owner, or a
// group other than the running user's private one, wherever the mask lets
// it. One it cannot read says yes.
bool AclLetsOthersWrite(const unsigned char* acl, std::size_t size, uid_t owner, uid_t runner);

}  // namespace horvane::win::posix
