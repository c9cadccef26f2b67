// Fuzzes whole runs over the recording fake of the seam against a model of
// the run written from its rules alone: a random tree (names, attributes,
// times, ten levels, links to directories that lead back, across and
// down), random options and at most one failing seam call. The model walks
// the tree as the run must, counting each seam call the run must make on
// the way, so that it knows where the armed one falls; it predicts every
// file's new times, the three counts and the status.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/calendar.h"
#include "platform/posix/reasons.h"
#include "platform/seam.h"
#include "stamp/run_state.h"
#include "stamp/scan.h"
#include "stamp/summary.h"
#include "testing/fake_runs.h"
#include "testing/fake_seam.h"
#include "testing/stop_in_process.h"
#include "testing/summary_text.h"

namespace horvane {
namespace {

using win::Fault;

struct Bytes {
  // Each call uses up one byte and yields 0 once the input is spent, so any input, even an empty
  // one, makes a full case. The range must not be 0.
  const std::uint8_t* data;
  std::size_t size, at = 0;
  unsigned Next(unsigned range) { return at < size ? data[at++] % range : 0; }
};

// The tree as the fake's entries, and as the model sees it.
struct Node {
  std::string path;  // "" the top, else "a/b/" for a directory, "a/f" for a file
  bool directory = false, link = false;
  std::string target;  // a link's directory
  char kind = 0;       // 'r', 's', 't', 'c' or 0
};

struct Case {
  std::vector<std::string> entries;
  std::map<std::string, Node> nodes;  // by path
  // These point into strings that MakeCase keeps in a static vector, so they hold only until its
  // next call.
  std::vector<const char*> args;
  std::string key;
  // Count stands for no armed fault: the model's counters never match it.
  Fault fault = Fault::Count;
  int nth = 0, error = 0;
  bool persist = false;
  int hour = 12;
  char skip = 0;
  bool recurse = false;
};

const char* const Names[] = {"a", "b", "c.t", "d.t", "e", "f.x"};
const char* const Keys[] = {"*", "*.t", "?", "a", "*e*", "[a-c]*"};
const int Errors[] = {0, EACCES, ENOENT, EMFILE, ENOMEM, EPERM};

Case MakeCase(Bytes* in) {
  Case c;
  std::vector<std::string> dirs = {""};
  std::map<std::string, int> depth = {{"", 0}};
  // Now and then a chain ten levels deep, a file on each, to reach the limit.
  if (in->Next(4) == 0) {
    std::string path;
    for (int level = 0; level < 10; ++level) {
      Node file, dir;
      file.path = path + "f.x";
      dir.directory = true;
      dir.path = path + "e/";
      c.entries.push_back(file.path);
      c.entries.push_back(dir.path);
      c.nodes[file.path] = file;
      c.nodes[dir.path] = dir;
      dirs.push_back(dir.path);
      depth[dir.path] = level + 1;
      path = dir.path;
    }
  }
  int count = static_cast<int>(in->Next(16));
  for (int i = 0; i < count; ++i) {
    std::string parent = dirs[in->Next(static_cast<unsigned>(dirs.size()))];
    std::string path = parent + Names[in->Next(6)];
    // A name already taken, as a file or as a directory, is dropped, so no path is both.
    if (c.nodes.count(path) || c.nodes.count(path + "/")) continue;
    unsigned what = in->Next(8);
    Node n;
    // A directory drawn below depth 10 becomes a file instead, through the last branch.
    if (what < 2 && depth[parent] < 10) {
      n.directory = true;
      n.path = path + "/";
      c.entries.push_back(n.path);
      dirs.push_back(n.path);
      depth[n.path] = depth[parent] + 1;
    } else if (what == 2) {
      n.directory = n.link = true;
      n.path = path + "/";
      // Targets come from dirs, which holds real directories only and never gains a link. No
      // target therefore leads through another link, and Resolve cannot recurse without end.
      n.target = dirs[in->Next(static_cast<unsigned>(dirs.size()))];
      c.entries.push_back(path + "=" + n.target);
    } else {
      n.path = path;
      const char kinds[] = {0, 0, 0, 'r', 's', 't', 'c'};
      n.kind = kinds[in->Next(7)];
      // The times sit on the edges of the -z and -s tests: 07:00:00 is a whole hour, 07:30:00 only
      // a whole minute, 07:30:05 neither.
      const char* times[] = {"", "", "@07:00:00", "@07:30:00", "@07:30:05", "@00:00:00"};
      std::string entry = (n.kind ? std::string(1, n.kind) + ":" : "") + path;
      c.entries.push_back(entry + times[in->Next(6)]);
    }
    c.nodes[n.path] = n;
  }
  static std::vector<std::string> argText;
  argText.clear();
  unsigned options = in->Next(16);
  c.recurse = options & 1;
  if (c.recurse) argText.push_back("-d");
  if (options & 2) argText.push_back(in->Next(2) ? "-z" : "-s");
  if (options & 4)
    c.hour = static_cast<int>(in->Next(24)), argText.push_back("-" + std::to_string(c.hour));
  c.key = Keys[in->Next(6)];
  argText.push_back(c.key);
  for (const std::string& a : argText) {
    if (a == "-z") c.skip = 'z';
    if (a == "-s") c.skip = 's';
  }
  // Pointers are taken only after the last push_back, since a growing vector moves its strings and
  // would leave them dangling.
  for (const std::string& a : argText) c.args.push_back(a.c_str());
  if (in->Next(4) != 0) {
    c.fault = static_cast<Fault>(in->Next(static_cast<unsigned>(Fault::Count)));
    c.nth = 1 + static_cast<int>(in->Next(40));
    c.error = Errors[in->Next(6)];
    c.persist = in->Next(4) == 0;
  }
  return c;
}

// The run as its rules have it, seam call by seam call.
struct Model {
  explicit Model(const Case& of) : c(of) {}
  const Case& c;
  int calls[static_cast<int>(Fault::Count)] = {};
  bool reached = false;
  RunTally tally;
  std::map<std::string, FileStamp> set;  // file path as the run names it -> its new times
  std::map<std::string, int> visited;    // directories by what they resolve to: levels left
  bool startAsked = false;
  int status = -1;
  enum { None, NotFound, CloseFailed } message = None;
  bool messageLost = false;  // its write failed
  bool outputLost = false;

  // Whether this call of `which` is the one that fails.
  bool Fails(Fault which) {
    int n = ++calls[static_cast<int>(which)];
    if (which != c.fault) return false;
    bool fails = n == c.nth || (c.persist && n > c.nth);
    reached = reached || fails;
    return fails;
  }
  bool PassesOver() const { return win::posix::OutcomeOfError(c.error) == win::Outcome::PassOver; }
  // What a path through links names.
  std::string Resolve(const std::string& path) const {
    std::string at;
    for (std::size_t start = 0; start < path.size();) {
      std::size_t slash = path.find('/', start);
      const Node& n = c.nodes.at(at + path.substr(start, slash - start) + "/");
      at = n.link ? Resolve(n.target) : n.path;
      start = slash + 1;
    }
    return at;
  }
  void Write(int lines) {
    for (int i = 0; i < lines; ++i)
      if (Fails(Fault::WriteText)) outputLost = true;
  }
  void Summary() {
    Write(1 + (tally.processed != 0) * 3 + (tally.skipped != 0) * 3 + (tally.failed != 0) * 3);
  }
  struct Stop {};
  [[noreturn]] void NotFoundStop() {
    messageLost = Fails(Fault::WriteText);
    message = NotFound;
    status = 1;
    throw Stop{};
  }
  FileStamp Decide(const FileStamp& own, bool* keeps) const {
    std::int64_t ticks = static_cast<std::int64_t>(TicksOf(own));
    std::int64_t second = ticks / TicksPerSecond, ofDay = second % 86400;
    *keeps = (c.skip == 'z' && ofDay % 3600 == 0) || (c.skip == 's' && ofDay % 60 == 0);
    std::int64_t moved = *keeps ? second : second - ofDay + c.hour * 3600;
    return StampOf(static_cast<std::uint64_t>(moved * TicksPerSecond));
  }
  void File(const std::string& cwd, const std::string& name) {
    const Node& n = c.nodes.at(Resolve(cwd) + name);
    if (n.kind == 'r' || n.kind == 's' || n.kind == 't') {
      ++tally.skipped;
      return;
    }
    if (Fails(Fault::CreateFile) || Fails(Fault::FileLease)) {
      ++tally.failed;
      return;
    }
    bool keeps = false;
    FileStamp moved = Decide(fake::LastWriteOf(Resolve(cwd) + name), &keeps);
    bool decided = !Fails(Fault::MoveWithinLocalDate);
    if (decided && keeps) ++tally.skipped;
    if (!decided || Fails(Fault::SetFileTime)) {
      ++tally.failed;
      Fails(Fault::CloseHandle);
      return;
    }
    set[cwd + name] = moved;
    if (Fails(Fault::CloseHandle) || n.kind == 'c') {
      Fails(Fault::FindClose);
      messageLost = Fails(Fault::WriteText);
      Summary();
      message = CloseFailed;
      status = 1;
      throw Stop{};
    }
    if (!keeps) ++tally.processed;
  }
  void Descend(const std::string& cwd, const std::string& name, int depth) {
    if (depth >= 8) return;
    if (!startAsked) {
      startAsked = true;
      if (!Fails(Fault::IdentifyCurrentDirectory)) visited[Resolve(cwd)] = 8;
    }
    if (Fails(Fault::HoldCurrentDirectory)) {
      if (PassesOver()) return;
      NotFoundStop();
    }
    if (Fails(Fault::EnterListedDirectory)) {
      if (PassesOver()) return;
      NotFoundStop();
    }
    std::string sub = cwd + name + "/";
    bool told = !Fails(Fault::IdentifyCurrentDirectory);
    // Scanned once; entered again only with more levels below it within
    // reach than before, and then only for its subdirectories.
    int left = 8 - (depth + 1);
    auto known = visited.find(Resolve(sub));
    bool fresh = told && known == visited.end();
    bool deeper = told && !fresh && known->second < left;
    if (fresh || deeper) visited[Resolve(sub)] = left;
    if (fresh || deeper) Scan(sub, depth + 1, deeper);
    if (Fails(Fault::ReturnToHeldDirectory)) NotFoundStop();
    if (!told && !PassesOver()) NotFoundStop();
  }
  void Scan(const std::string& cwd, int depth, bool subdirectoriesOnly = false) {
    std::vector<std::string> names;
    for (const char* dot : {".", ".."})
      if (fnmatch(c.key.c_str(), dot, FNM_NOESCAPE) == 0) names.push_back(dot);
    std::string here = Resolve(cwd);
    for (const auto& [path, n] : c.nodes) {
      if (path.size() <= here.size() || path.compare(0, here.size(), here) != 0) continue;
      std::string name = path.substr(here.size());
      if (n.directory) name.pop_back();
      if (name.find('/') != std::string::npos) continue;
      if (fnmatch(c.key.c_str(), name.c_str(), FNM_NOESCAPE) == 0) names.push_back(name);
    }
    if (Fails(Fault::FindFirstFile) || names.empty()) NotFoundStop();
    for (std::size_t i = 0;; ++i) {
      const std::string& name = names[i];
      if (name == "." || name == "..") {
      } else if (c.nodes.at(here + name + (c.nodes.count(here + name) ? "" : "/")).directory) {
        if (c.recurse) Descend(cwd, name, depth);
      } else if (!subdirectoriesOnly) {
        File(cwd, name);
      }
      if (Fails(Fault::FindNextFile)) NotFoundStop();
      if (i + 1 == names.size()) break;
    }
    Fails(Fault::FindClose);
  }
  void Run() {
    Fails(Fault::GetCurrentDirectory);
    try {
      Scan("", 0);
      Summary();
      status = 0;
    } catch (const Stop&) {
    }
    if (outputLost) status = 1;
  }
};

}  // namespace
}  // namespace horvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horvane;
  Bytes in{data, size};
  Case c = MakeCase(&in);
  fake::MakeTree(c.entries);
  for (int f = 0; f < static_cast<int>(Fault::Count); ++f)
    win::InjectFault(static_cast<Fault>(f), 0);
  Model model(c);
  model.Run();
  // The fake's tree again, and the fault as armed for the model: the
  // preview, then the run, which the preview must agree with.
  fake::MakeTree(c.entries);
  if (c.fault != Fault::Count) win::InjectFault(c.fault, c.nth, c.error, c.persist);
  int shownStatus = fake::RunInMode(c.args, RunMode::Preview);
  std::string shownOut = fake::Written(1), shownErr = fake::Written(2);
  fake::Record shownRecord = fake::Recorded();
  fake::MakeTree(c.entries);
  if (c.fault != Fault::Count) win::InjectFault(c.fault, c.nth, c.error, c.persist);
  int status = fake::RunInMode(c.args, RunMode::Write);
  const fake::Record& r = fake::Recorded();
  std::string disagrees = fake::PreviewDisagrees(shownStatus, shownOut, shownErr, shownRecord,
                                                 status, fake::Written(1), fake::Written(2), r);
  // The run writes no line of a preview's.
  bool same = status == model.status && (disagrees.empty() || c.fault == Fault::WriteLine);
  std::string err = model.messageLost                     ? ""
                    : model.message == Model::NotFound    ? MsgNotFound
                    : model.message == Model::CloseFailed ? MsgCloseFailed
                                                          : "";
  same = same && fake::Written(2) == err;
  if (status == 0 || model.message == Model::CloseFailed) {
    std::string summary =
        testing_text::SummaryFor(model.tally.processed, model.tally.skipped, model.tally.failed);
    same = same && (model.outputLost || fake::Written(1) == summary);
  }
  same = same && r.timesSetCount == static_cast<int>(model.set.size());
  for (int i = 0; i < r.timesSetCount; ++i) {
    auto it = model.set.find(r.timesSet[i].path);
    same = same && it != model.set.end() &&
           TicksOf(r.timesSet[i].creation) == TicksOf(it->second) &&
           TicksOf(r.timesSet[i].lastAccess) == TicksOf(it->second) &&
           TicksOf(r.timesSet[i].lastWrite) == TicksOf(it->second);
  }
  if (!same) {
    std::fprintf(stderr, "tree:");
    for (const std::string& e : c.entries) std::fprintf(stderr, " %s", e.c_str());
    std::fprintf(stderr, "\nargs:");
    for (const char* a : c.args) std::fprintf(stderr, " %s", a);
    std::fprintf(stderr,
                 "\nfault %s at %d%s, errno %d\nstatus %d, model %d; times set %d, model %zu\n",
                 c.fault == Fault::Count ? "none" : win::NameOfFault(c.fault), c.nth,
                 c.persist ? " and after" : "", c.error, status, model.status, r.timesSetCount,
                 model.set.size());
    std::fprintf(stderr, "out: %zu bytes, model %d %d %d\n", fake::Written(1).size(),
                 model.tally.processed, model.tally.skipped, model.tally.failed);
    std::fprintf(stderr, "the preview: %s\n", disagrees.empty() ? "agrees" : disagrees.c_str());
    std::abort();
  }
  return 0;
}
