#include "cli/pattern.h"

#include <gtest/gtest.h>

#include "cp932.h"

namespace horvane {
namespace {

TEST(SplitPattern, Table) {
  const struct {
    std::string pattern, directory, key;
  } rows[] = {
      {"*.txt", "", "*.txt"},
      {"D:\\data\\*.txt", "D:\\data\\", "*.txt"},
      {"\\*.txt", "\\", "*.txt"},
      {"sub\\", "sub\\", ""},
      {"", "", ""},
      {"\x95\x5C.txt", "", "\x95\x5C.txt"},  // 表.txt: 0x5C is a second byte
      {"a\\\x95\x5C.txt", "a\\", "\x95\x5C.txt"},
      {"\x95\x5C\\x", "\x95\x5C\\", "x"},
      {"\x95", "", "\x95"},  // a lead byte cut off by the end
      {"a\\\x95", "a\\", "\x95"},
      {"\xA0\\x", "\xA0\\", "x"},  // 0xA0 is a single-byte character
      {"sub/*.log", "sub/", "*.log"},
      {"a/b\\c/*.log", "a/b\\c/", "*.log"},
      {"a\\b/", "a\\b/", ""},
      {"\x95/x", "", "\x95/x"},  // never a valid second byte, but still stepped over
  };
  for (const auto& row : rows) {
    PatternParts parts = SplitPattern(row.pattern);
    EXPECT_EQ(parts.directoryPart, row.directory) << row.pattern;
    EXPECT_EQ(parts.searchKey, row.key) << row.pattern;
  }
}

TEST(IsLeadByte, Boundaries) {
  const struct {
    unsigned char byte;
    bool lead;
  } rows[] = {{0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false},
              {0x81, true},  {0x9F, true},  {0xA0, false}, {0xDF, false},
              {0xE0, true},  {0xFC, true},  {0xFD, true},  {0xFF, true}};
  for (const auto& row : rows) EXPECT_EQ(IsLeadByte(row.byte), row.lead) << int{row.byte};
}

}  // namespace
}  // namespace horvane
