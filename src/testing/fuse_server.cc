// A FUSE file system for the tests, which answers what a FUSE server may,
// whatever a local file system would: the owners, modes and link counts it
// is told, links of any text (an empty one too), names up to FUSE's own
// bound of 1,024 bytes, and extended attributes of any value. Its tree is
// kept in memory; the times set on a file are kept and read back.
//
//   horvane_test_fuse TREE MOUNTPOINT USER
//
// TREE holds one entry a line, its fields split by tabs:
//   d MODE UID GID PATH          a directory (octal mode)
//   f MODE UID GID PATH          a regular file
//   l UID GID PATH TEXT          a symbolic link ("" for an empty text)
//   n PATH LINKS                 the link count that PATH reports
//   x PATH NAME HEX              an extended attribute ("" for an empty value)
// PATH is relative to the mount's root, which is "d 755 0 0 ." unless given.
// The mount is made by mount(2) as its USER's, as a user who mounts through
// fusermount would have it, and lets others in; the program serves it until
// it is unmounted.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Node {
  mode_t mode = S_IFDIR | 0755;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 1;
  std::string text;  // a link's
  std::map<std::string, std::string> attributes;
  struct timespec atime = {}, mtime = {};
};

std::map<std::string, Node> nodes;  // by path: "/" and "/a/b"

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

std::string Key(const std::string& path) { return path == "." ? "/" : "/" + path; }

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

bool ReadTree(const char* file) {
  nodes["/"] = Node{};
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = Split(line);
    if (f.empty()) continue;
    if ((f[0] == "d" || f[0] == "f") && f.size() == 5) {
      Node& n = nodes[Key(f[4])];
      n.mode =
          static_cast<mode_t>(std::stoul(f[1], nullptr, 8)) | (f[0] == "d" ? S_IFDIR : S_IFREG);
      n.uid = static_cast<uid_t>(std::stoul(f[2]));
      n.gid = static_cast<gid_t>(std::stoul(f[3]));
    } else if (f[0] == "l" && f.size() == 5) {
      Node& n = nodes[Key(f[3])];
      n.mode = S_IFLNK | 0777;
      n.uid = static_cast<uid_t>(std::stoul(f[1]));
      n.gid = static_cast<gid_t>(std::stoul(f[2]));
      n.text = f[4];
    } else if (f[0] == "n" && f.size() == 3) {
      nodes[Key(f[1])].links = static_cast<nlink_t>(std::stoul(f[2]));
    } else if (f[0] == "x" && f.size() == 4) {
      nodes[Key(f[1])].attributes[f[2]] = Unhex(f[3]);
    } else {
      std::fprintf(stderr, "horvane_test_fuse: cannot read: %s\n", line.c_str());
      return false;
    }
  }
  return true;
}

Node* Find(const char* path) {
  auto it = nodes.find(path);
  return it == nodes.end() ? nullptr : &it->second;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  *st = {};
  st->st_mode = n->mode;
  st->st_uid = n->uid;
  st->st_gid = n->gid;
  st->st_nlink = n->links;
  st->st_size = S_ISLNK(n->mode) ? static_cast<off_t>(n->text.size()) : 0;
  st->st_atim = n->atime;
  st->st_mtim = n->mtime;
  st->st_ctim = n->mtime;
  return 0;
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  if (!S_ISLNK(n->mode)) return -EINVAL;
  std::snprintf(buffer, size, "%s", n->text.c_str());
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  std::string prefix = std::strcmp(path, "/") == 0 ? "/" : std::string(path) + "/";
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [key, node] : nodes) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = key.substr(prefix.size());
    if (name.find('/') == std::string::npos)
      fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int Read(const char*, char*, std::size_t, off_t, struct fuse_file_info*) { return 0; }

int SetTimes(const char* path, const struct timespec times[2], struct fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  for (int i = 0; i < 2; ++i) {
    struct timespec t = times[i].tv_nsec == UTIME_NOW ? now : times[i];
    if (times[i].tv_nsec != UTIME_OMIT) (i == 0 ? n->atime : n->mtime) = t;
  }
  return 0;
}

int GetXattr(const char* path, const char* name, char* value, std::size_t size) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  auto it = n->attributes.find(name);
  if (it == n->attributes.end()) return -ENODATA;
  if (size == 0) return static_cast<int>(it->second.size());
  if (size < it->second.size()) return -ERANGE;
  std::memcpy(value, it->second.data(), it->second.size());
  return static_cast<int>(it->second.size());
}

int SetXattr(const char* path, const char* name, const char* value, std::size_t size, int) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  n->attributes[name] = std::string(value, size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !ReadTree(argv[1])) {
    std::fprintf(stderr, "usage: horvane_test_fuse TREE MOUNTPOINT USER\n");
    return 2;
  }
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror("horvane_test_fuse: /dev/fuse");
    return 1;
  }
  char options[128];
  std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%s,group_id=%s,allow_other",
                fd, argv[3], argv[3]);
  if (mount("horvane_test_fuse", argv[2], "fuse.horvane_test_fuse", MS_NOSUID | MS_NODEV,
            options) != 0) {
    std::perror("horvane_test_fuse: mount");
    return 1;
  }
  struct fuse_operations ops = {};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.utimens = SetTimes;
  ops.getxattr = GetXattr;
  ops.setxattr = SetXattr;
  char* fuseArgv[] = {argv[0], nullptr};
  struct fuse_args args = FUSE_ARGS_INIT(1, fuseArgv);
  struct fuse* fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
  char device[32];
  std::snprintf(device, sizeof device, "/dev/fd/%d", fd);
  if (!fuse || fuse_mount(fuse, device) != 0) {
    umount2(argv[2], MNT_DETACH);
    return 1;
  }
  // SIGTERM (the tests' own end, or their death) ends the loop, and the
  // mount with it.
  if (fuse_set_signal_handlers(fuse_get_session(fuse)) != 0) {
    fuse_unmount(fuse);
    return 1;
  }
  int rc = fuse_loop(fuse);
  fuse_remove_signal_handlers(fuse_get_session(fuse));
  // The mount is this program's own, which libfuse did not make.
  umount2(argv[2], MNT_DETACH);
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  return rc == 0 ? 0 : 1;
}
