#include "platform/windows_path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace horvane::win::windows {
namespace {

TEST(WindowsPaths, FullPathsMadeVerbatim) {
  const struct {
    const wchar_t *path, *verbatim;
  } rows[] = {
      {L"C:\\photos", L"\\\\?\\C:\\photos"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"\\\\server\\share\\d", L"\\\\?\\UNC\\server\\share\\d"},
      {L"\\\\?\\C:\\long\\d ", L"\\\\?\\C:\\long\\d "},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\C:\\photos", L"\\\\?\\C:\\photos"},
      {L"\\\\.\\Volume{1234}\\d", L"\\\\?\\Volume{1234}\\d"},
  };
  for (const auto& row : rows) {
    std::wstring out = L"kept";
    AppendVerbatim(row.path, &out);
    EXPECT_EQ(out, std::wstring(L"kept") + row.verbatim);
  }
}

}  // namespace
}  // namespace horvane::win::windows
