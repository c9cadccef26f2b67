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
    // Starts non-empty so that a rule that assigned to the string instead of appending to it would
    // fail each row.
    std::wstring out = L"kept";
    AppendVerbatim(row.path, &out);
    EXPECT_EQ(out, std::wstring(L"kept") + row.verbatim);
  }
}

TEST(WindowsPaths, KeysAsWindowsSearchHandsThemOn) {
  const struct {
    const wchar_t *key, *mask;
  } rows[] = {
      {L"*.*", L"*"},         {L"*", L"*"},
      {L"*.jpg", L"<.jpg"},   {L"IMG_????.JPG", L"IMG_>>>>.JPG"},
      {L"a.*", L"a\"*"},      {L"a.?", L"a\">"},
      {L"a.", L"a\""},        {L"a.b.c", L"a.b.c"},
      {L"*.*.*", L"<\"<\"*"}, {L"**.x", L"*<.x"},
      {L"<>\"", L"<>\""},     {L"name", L"name"},
  };
  for (const auto& row : rows) EXPECT_EQ(DosMaskOf(row.key), row.mask) << row.key;
}

TEST(WindowsPaths, DriveRootsToldApart) {
  const struct {
    const wchar_t* path;
    bool root;
  } rows[] = {
      {L"C:\\", true},
      {L"\\\\?\\Z:\\", true},
      {L"C:", true},
      {L"C:\\\\", true},
      {L"C:\\d", false},
      {L"\\\\?\\Z:\\tmp", false},
      {L"\\\\server\\share", false},
      {L"", false},
      {L"\\\\?\\UNC\\s\\x", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsDriveRoot(row.path), row.root) << row.path;
}

}  // namespace
}  // namespace horvane::win::windows
