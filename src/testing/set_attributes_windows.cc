// Test helper: gives a file Windows attributes that wine cannot take from a
// Linux file's mode.   set_attributes FILE HEX
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  DWORD attributes = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 16));
  return SetFileAttributesA(argv[1], attributes) ? 0 : 1;
}
