// Test helper: opens and closes every file of a directory in a tight loop,
// sharing everything, as an indexer does, until it is killed.
//   open_loop DIR    prints "ready" after the first pass.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 || !SetCurrentDirectoryA(argv[1])) return 2;
  for (bool first = true;; first = false) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search == INVALID_HANDLE_VALUE) return 1;
    do {
      HANDLE h = CreateFileA(found.cFileName, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    if (first) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}
