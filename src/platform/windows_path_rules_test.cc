/*
 * Runs both path rules over tables of inputs and expected strings, with no file or directory
 * touched, so the rows hold on any platform.
 */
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

// The names of the keys are what a folder holding 1.txt, "1.txt " and
// "1.txt." is asked for.
TEST(WindowsPaths, KeysTrimmedAsTyped) {
  // `read` is what the key must hold afterwards, even where `names` is false: "..." ends up empty,
  // not left as typed.
  const struct {
    const wchar_t *key, *read;
    bool names;
  } rows[] = {
      {L"1.txt", L"1.txt", true},  {L"1.txt ", L"1.txt", true}, {L"1.txt.", L"1.txt", true},
      {L"*.txt ", L"*.txt", true}, {L"?.txt ", L"?.txt", true}, {L"1.tx?.", L"1.tx?", true},
      {L"*. ", L"*", true},        {L"a. . ", L"a", true},      {L" a", L" a", true},
      {L".", L".", true},          {L"..", L"..", true},        {L"...", L"", false},
      {L" . ", L"", false},        {L"", L"", false},           {L".a.", L".a", true},
  };
  for (const auto& row : rows) {
    std::wstring key = row.key;
    // The call trims `key` in place, so it comes before the comparison; the untouched row.key
    // labels a failure.
    EXPECT_EQ(TrimTypedKey(&key), row.names) << row.key;
    EXPECT_EQ(key, row.read) << row.key;
  }
}

}  // namespace
}  // namespace horvane::win::windows
