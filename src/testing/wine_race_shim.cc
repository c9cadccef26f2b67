// Preloaded into a wineserver by the tests, to act at the very moment the
// server opens an object for a Windows program: wine's server makes every
// open, each relative to the directory it is asked in, as "./" for the
// directory itself (a listing's own handle) or "./NAME" for an entry.
//
// HORVANE_WINE_PLAN names a file of lines "PATH N COMMAND", the first line
// a generation that starts the plan anew when it changes. At the N-th open
// of PATH ("*" is any entry, "./" excluded) counted since the line before
// it acted, COMMAND is run by the shell, before the open goes on.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Step {
  std::string path, command;
  int n;
};

std::string generation;
std::vector<Step> steps;
std::size_t nextStep = 0;
int seen = 0;

// Reads the plan again where its generation changed.
void ReadPlan() {
  const char* file = std::getenv("HORVANE_WINE_PLAN");
  FILE* plan = file ? std::fopen(file, "r") : nullptr;
  if (!plan) return;
  char line[4096];
  std::string first = std::fgets(line, sizeof line, plan) ? line : "";
  if (first != generation) {
    generation = first;
    steps.clear();
    nextStep = 0;
    seen = 0;
    while (std::fgets(line, sizeof line, plan)) {
      char path[1024];
      int n, used = 0;
      if (std::sscanf(line, "%1023s %d %n", path, &n, &used) < 2 || used == 0) continue;
      std::string command = line + used;
      if (!command.empty() && command.back() == '\n') command.pop_back();
      steps.push_back({path, command, n});
    }
  }
  std::fclose(plan);
}

void BeforeOpen(const char* path) {
  if (std::strncmp(path, "./", 2) != 0) return;
  ReadPlan();
  if (nextStep >= steps.size()) return;
  const Step& step = steps[nextStep];
  bool entry = path[2] != '\0';
  if (step.path == path || (step.path == "*" && entry)) {
    if (++seen == step.n) {
      ++nextStep;
      seen = 0;
      if (std::system(step.command.c_str()) != 0) std::fprintf(stderr, "plan step failed\n");
    }
  }
}

using OpenFn = int (*)(const char*, int, ...);

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
}

}  // namespace

// open and open64 alike: the plan's step first, then the real call.
#define HORVANE_BEFORE_OPEN(name)                         \
  extern "C" int name(const char* path, int flags, ...) { \
    static auto real = Real<OpenFn>(#name);               \
    va_list args;                                         \
    va_start(args, flags);                                \
    int mode = ModeOf(flags, args);                       \
    va_end(args);                                         \
    BeforeOpen(path);                                     \
    return real(path, flags, mode);                       \
  }
HORVANE_BEFORE_OPEN(open)
HORVANE_BEFORE_OPEN(open64)
