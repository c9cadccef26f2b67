#include "platform/windows_path_rules.h"

namespace horvane::win::windows {

void AppendVerbatim(const std::wstring& path, std::wstring* out) {
  if (path.rfind(L"\\\\?\\", 0) == 0) {
    *out += path;
  } else if (path.rfind(L"\\\\.\\", 0) == 0) {
    *out += L"\\\\?\\";
    out->append(path, 4, std::wstring::npos);
  } else if (path.rfind(L"\\\\", 0) == 0) {
    *out += L"\\\\?\\UNC\\";
    out->append(path, 2, std::wstring::npos);
  } else {
    *out += L"\\\\?\\";
    *out += path;
  }
}

std::wstring DosMaskOf(const std::wstring& key) {
  if (key == L"*.*") return L"*";
  std::wstring mask = key;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    wchar_t next = i + 1 < mask.size() ? key[i + 1] : L'\0';
    if (key[i] == L'?')
      mask[i] = L'>';
    else if (key[i] == L'.' && (next == L'?' || next == L'*' || next == L'\0'))
      mask[i] = L'"';
    else if (key[i] == L'*' && next == L'.')
      mask[i] = L'<';
  }
  return mask;
}

bool IsDriveRoot(const std::wstring& path) {
  std::size_t at = path.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
  if (path.size() < at + 2 || path[at + 1] != L':') return false;
  return path.find_first_not_of(L'\\', at + 2) == std::wstring::npos;
}

}  // namespace horvane::win::windows
