/*
 * The Windows floor for the benchmark: per file, only the calls a minimal
 * console program needs to do the job over the current directory, by the
 * system's own search: FindFirstFileW and FindNextFileW, CreateFileW
 * without sharing, SetFileTime to noon (UTC) of the listed date,
 * CloseHandle. Prints how many files it set.
 */
#include <stdio.h>
#include <windows.h>

int main(void) {
  const ULONGLONG day = 864000000000ULL;
  WIN32_FIND_DATAW found;
  long done = 0;
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    HANDLE file = CreateFileW(found.cFileName, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) continue;
    ULARGE_INTEGER t;
    t.LowPart = found.ftLastWriteTime.dwLowDateTime;
    t.HighPart = found.ftLastWriteTime.dwHighDateTime;
    t.QuadPart = t.QuadPart / day * day + day / 2;
    FILETIME noon = {t.LowPart, t.HighPart};
    if (SetFileTime(file, &noon, &noon, &noon)) ++done;
    CloseHandle(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  printf("%ld\n", done);
  return 0;
}
