// Names across the seam on Windows: UTF-8 on the program's side, UTF-16 on
// the system's, and full paths that the system reads verbatim.
#include "platform/windows/names.h"

#include <cwchar>
#include <string>

#include "platform/windows/directory.h"
#include "platform/windows_path_rules.h"

namespace horvane::win::windows {

bool Wide(const char* utf8, std::wstring* wide) {
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), n);
  wide->pop_back();
  return true;
}

// Writes the UTF-8 form of `wide` into out[size]; false when it does not fit.
bool Narrow(const wchar_t* wide, char* out, int size) {
  return ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr) > 0;
}

std::string Utf8Of(const wchar_t* wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string s(static_cast<std::size_t>(size), '\0');
  Narrow(wide, s.data(), size);
  s.pop_back();
  return s;
}

std::wstring Verbatim(const std::wstring& path) {
  std::wstring verbatim;
  AppendVerbatim(path, &verbatim);
  return verbatim;
}

DWORD ReadKey(std::wstring* key) {
  if (KeysAreVerbatim()) return 0;
  // The system's own reading of the key as the last part of a path, in a
  // directory two levels down so that "." and ".." show as themselves.
  const std::wstring base = L"C:\\a\\b";
  std::wstring typed = base + L"\\" + *key, full(typed.size() + 8, L'\0');
  DWORD n =
      ::GetFullPathNameW(typed.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return ERROR_INVALID_NAME;
  full.resize(n);
  if (full == base) {
    *key = L".";
  } else if (full == L"C:\\a") {
    *key = L"..";
  } else if (full.rfind(base + L"\\", 0) == 0 && full.size() > base.size() + 1) {
    *key = full.substr(base.size() + 1);
  } else {
    // Nothing left of it, or a device such as NUL or COM1 (\\.\NUL):
    // no file of the directory.
    return ERROR_FILE_NOT_FOUND;
  }
  // A colon would name a stream, which a search never lists.
  return std::wcspbrk(key->c_str(), L"\\/:") ? ERROR_INVALID_NAME : 0;
}

bool IsOneComponent(const wchar_t* name) {
  return name[0] && std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0 &&
         !std::wcspbrk(name, L"\\/:");
}

std::wstring FinalPathOf(::HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) break;
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(n, L'\0');
  }
  return std::wstring();
}

}  // namespace horvane::win::windows
