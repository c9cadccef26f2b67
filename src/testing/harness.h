// Running the program against real files in a scoped temporary directory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace horvane::harness {

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  // One under `root` instead of $TMPDIR or /tmp.
  explicit TempDir(const std::string& root);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The program under test is the native build; or, when the environment
// names HORVANE_TEST_PROGRAM_DIR, the Linux build there (a 32-bit one, say);
// or, when it names HORVANE_TEST_WINDOWS_DIR, the .exe files there, with
// LANG set to HORVANE_TEST_WINE_LANG (ja_JP.UTF-8 unless set otherwise),
// which decides the program's code page. Either is started through the
// command in HORVANE_TEST_LAUNCHER, if any: wine unless set otherwise for
// Windows, an emulator such as "qemu-arm-static -L /usr/arm-linux-gnueabihf"
// for another machine's build.
bool OnWindows();

// The preload shim that races the program's opens (a file named vanish...
// is removed, one named swap... replaced), built for the program under test.
std::string RaceShim();

// Runs the program in `dir` with an environment that holds only TZ (and what
// the launcher needs).
Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tz = "UTC");

// The same, with the nth call of a kernel call (SetFileTime, CloseHandle,
// FileLease) failing; with `preview`, as horvane-preview.
Outcome RunWithFault(const std::string& call, int nth, const std::vector<std::string>& args,
                     const std::string& dir, bool preview = false);

// Runs the program as the unprivileged user nobody; only possible as root.
Outcome RunProgramAsNobody(const std::vector<std::string>& args, const std::string& dir);
bool IsRoot();

// The finer points of a run.
struct Launch {
  std::string tz = "UTC";
  std::vector<std::string> env;  // more NAME=value entries
  // Where standard output goes. Terminal puts both streams on one raw
  // pseudo-terminal, whose bytes come back as `out`.
  enum { Capture, DevFull, ClosedPipe, Terminal } out = Capture;
  int openFiles = 0;  // a limit on open descriptors (ulimit -n), if not 0
  // Where standard output is captured and nothing else is asked, each run
  // of horvane follows a run of horvane-preview, which must change nothing
  // and agree with it; not where the run races something else.
  bool preview = true;
};
Outcome RunProgramWith(const std::vector<std::string>& args, const std::string& dir,
                       const Launch& launch);
// horvane-preview alone.
Outcome RunPreview(const std::vector<std::string>& args, const std::string& dir,
                   const Launch& launch = {});

// Windows only: the offset from UTC in seconds that the system's own rules
// for that year give at a UTC instant, in zone `tz`, and whether the system
// keeps rules for that year that differ from this year's.
struct ZoneAnswer {
  long offset;
  bool history;
};
ZoneAnswer AskWindowsZone(const std::string& tz, std::int64_t utc);

// Windows only: sets a file's attributes through the Windows API.
bool SetWindowsAttributes(const std::string& path, unsigned attributes);

// Windows only: the names, as UTF-8, that the system's own search reports
// for `key` in `dir`, given as typed rather than as a verbatim path.
std::vector<std::string> ListedByWindows(const std::string& key, const std::string& dir);

// Runs the program as a user that file permissions apply to: nobody when the
// tests run as root, the test's own user otherwise. Hand such a run its
// files with GiveToRunner.
Outcome RunProgramUnprivileged(const std::vector<std::string>& args, const std::string& dir);
void GiveToRunner(const std::string& path);

// Another process holds the file open, without sharing on Windows, for as
// long as this object lives.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path, bool forWriting = false);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;   // the file itself, or the helper's standard input
  int pid_ = -1;  // the helper, on Windows
  bool held_ = false;
};

// Another process opens and closes every file of `dir` in a tight loop, as
// an indexer or a backup agent does, for as long as this object lives: read
// only here, and on Windows a Windows process that shares everything.
class BusyOpener {
 public:
  explicit BusyOpener(const std::string& dir);
  ~BusyOpener();
  BusyOpener(const BusyOpener&) = delete;
  BusyOpener& operator=(const BusyOpener&) = delete;
  bool running() const { return running_; }

 private:
  int pid_ = -1;
  bool running_ = false;
};

// Whether the program runs under an emulator or wine, not natively.
bool Emulated();

// Starts the program without waiting for it, in a process group of its
// own, as a job; the caller signals it and then collects it with
// WaitForProgram.
// `env` holds more NAME=value entries.
int StartProgram(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>& env = {});
int WaitForProgram(int pid);

// Instants as seconds and nanoseconds since 1970, in UTC.
struct Instant {
  std::int64_t sec;
  long nsec;
  bool operator==(const Instant& o) const { return sec == o.sec && nsec == o.nsec; }
};
void PrintTo(const Instant& t, std::ostream* os);
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second);

// The time most fixtures start from, 2024-05-17 17:42:10.2500001 UTC, and
// noon of its date, where a default run puts it.
inline const Instant Old{1715967730, 250000100};
inline const Instant Noon{1715947200, 0};

// A file whose content names it, with both times set to t.
void MakeFile(const std::string& path, Instant t = Old);
// Both times are t, and the content is still what MakeFile wrote.
void ExpectTimes(const std::string& path, Instant t);

// Many files at once, for the long runs: f0, f1 ... in the directory open as
// dirFd, each holding its own name, with both times t.
void MakeNumberedFiles(int dirFd, int files, Instant t);
void SetNumberedTimes(int dirFd, int files, Instant t);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void SetTimes(const std::string& path, Instant atime, Instant mtime);
Instant AccessTime(const std::string& path);
Instant WriteTime(const std::string& path);

// A small NTFS file system in an image of its own, mounted through ntfs-3g
// for as long as the object lives, as a disk that Windows wrote is; where
// it cannot be (not root, no /dev/fuse or loop device, no ntfs-3g),
// why() says why.
class NtfsMount {
 public:
  // `options` are ntfs-3g's, beside the loop device.
  explicit NtfsMount(const std::string& options = "");
  ~NtfsMount();
  // Unmounts the disk, once everything is written to the image, and mounts
  // it again, so that what is read afterwards is what the image keeps.
  void Remount();
  NtfsMount(const NtfsMount&) = delete;
  NtfsMount& operator=(const NtfsMount&) = delete;
  bool mounted() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mountPoint_; }
  std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  bool Mount();
  TempDir dir_;
  std::string mountPoint_, options_, why_;
};
// A FUSE file system of the tests' own, which answers what a FUSE server
// may, whatever a local file system would, for as long as this object
// lives: `tree` holds its entries, a line each, as horvane_test_fuse reads
// them, and it is mounted as user `server`'s, who serves it, letting others
// in. Only root can mount it so.
class FuseMount {
 public:
  FuseMount(const std::string& tree, unsigned server);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  bool mounted() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mountPoint_; }
  std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  TempDir dir_;
  std::string mountPoint_, why_;
  int pid_ = -1;
};

// The Windows attributes and creation time (in ticks of 100 ns since 1601)
// that such a file system keeps for a file.
void SetNtfsAttributes(const std::string& path, unsigned attributes);
unsigned NtfsAttributes(const std::string& path);
void SetNtfsCreationTime(const std::string& path, std::uint64_t ticks);
std::uint64_t NtfsCreationTime(const std::string& path);

// Text converted between two character sets by iconv(3).
std::string Convert(const char* to, const char* from, const std::string& text);

// How a code page 932 name is spelt on the Linux side: as itself natively,
// in UTF-8 for wine, which converts names and arguments on the way in.
std::string OnDisk(const std::string& cp932);

// Every entry below a directory, by relative path: its content (a link's
// target, for a link), its times, and all else that lstat and its extended
// attributes tell, to show what a run changed.
struct EntryState {
  std::string content;
  Instant atime, mtime, ctime;
  std::uint64_t dev = 0, ino = 0;
  unsigned mode = 0, uid = 0, gid = 0;
  std::int64_t size = 0;
  std::string xattrs;  // name=value; for each, NTFS's own among them
};
using TreeState = std::map<std::string, EntryState>;
// Without `contents`, no file is read: a file system that keeps no
// O_NOATIME would see each read as an access.
TreeState Snapshot(const std::string& root, bool contents = true);

// Checks that no content changed and no entry came or went (but those in
// `gone`), and returns the entries whose times changed.
std::set<std::string> ChangedTimes(const TreeState& before, const TreeState& after,
                                   const std::set<std::string>& gone = {});

// The descriptors this process has open now; -1 without /proc.
int OpenDescriptors();

// Whether a write lease can be had on the file now: only when no
// descriptor for it is open anywhere. Where the file system grants no
// leases at all, there is nothing to tell.
bool LeaseFree(const std::string& path);

// The user database as `passwd` and `group` (the lines of /etc/passwd and
// /etc/group) while `body` runs, and nothing else: bind-mounted over the
// system's own, with an /etc/nsswitch.conf that names the files alone, in a
// mount namespace of this process's, which is left again afterwards. False,
// with the reason in *whyNot, where that cannot be had (not root, say).
bool WithUserDatabase(const std::string& passwd, const std::string& group,
                      const std::function<void()>& body, std::string* whyNot);

// Puts this process in a user namespace of its own where root, and only
// root, is mapped, as `unshare --map-root-user` does as root: its
// capabilities there reach no file of an owner left unmapped. False where
// the kernel allows no such namespace. For a child, which cannot leave it.
bool InUserNamespaceOfRootAlone();

// One entry of an access control list, as setfacl(1) writes it: 'u' or 'g'
// for a named user or group, 'm' for the mask; perm as rwx bits (7, 5...).
struct AclEntry {
  char kind;
  unsigned id;
  unsigned perm;
};
// Sets the access ACL (or the default one, for a directory) of `path`: its
// mode's owner, group and other bits, with `named` added and a mask of
// what the group and the named entries grant, unless `named` gives one. False where the file system
// keeps no ACLs.
bool SetAcl(const std::string& path, const std::vector<AclEntry>& named, bool asDefault = false);

// The summary for the given counts, as the program prints it.
std::string Summary(int processed, int skipped, int failed);

}  // namespace horvane::harness
