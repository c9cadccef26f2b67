// Test helper: what the system's own search reports for a key in the current
// directory, given as typed (not verbatim), one name a line in UTF-8.
//   list_key KEY    status 0 with the names, 1 when nothing is found
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  wchar_t key[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, key, MAX_PATH)) return 2;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(key, &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    char name[4 * MAX_PATH];
    if (!WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr))
      return 2;
    std::printf("%s\n", name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 0;
}
