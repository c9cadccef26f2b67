// Test helper: holds a file or a directory open until standard input ends.
//   hold_open PATH r|w    prints "ready" once it is held: without sharing
//                         for r, for writing (sharing reads) for w.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  bool writing = argv[2][0] == 'w';
  HANDLE h =
      CreateFileA(argv[1], writing ? GENERIC_WRITE : GENERIC_READ, writing ? FILE_SHARE_READ : 0,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(h);
  return 0;
}
