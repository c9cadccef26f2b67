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

}  // namespace horvane::win::windows
