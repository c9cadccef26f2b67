#include "cli/pattern.h"

#include <gtest/gtest.h>

#include "cp932.h"

namespace horvane {
namespace {

// Code page 932 and UTF-8 names as a POSIX file system holds them: the walk
// steps over double-byte characters, and separators come out as '/'.
TEST(SplitPattern, FileSystemBytes) {
  const struct {
    std::string pattern, directory, key;
  } rows[] = {
      {"*.txt", "", "*.txt"},
      {"D:\\data\\*.txt", "D:/data/", "*.txt"},
      {"\\*.txt", "/", "*.txt"},
      {"sub\\", "sub/", ""},
      {"", "", ""},
      {"\x95\x5C.txt", "", "\x95\x5C.txt"},  // 表.txt: 0x5C is a second byte
      {"a\\\x95\x5C.txt", "a/", "\x95\x5C.txt"},
      {"\x95\x5C\\x", "\x95\x5C/", "x"},  // 表 stays as it is
      {"\x95", "", "\x95"},               // a lead byte cut off by the end
      {"a\\\x95", "a/", "\x95"},
      {"\xA0\\x", "\xA0/", "x"},  // 0xA0 is a single-byte character
      {"sub/*.log", "sub/", "*.log"},
      {"a/b\\c/*.log", "a/b/c/", "*.log"},
      {"a\\b/", "a/b/", ""},
      {"\x95/x", "\x95/", "x"},  // a lead byte before '/' stands alone
      // UTF-8 names whose last byte is a lead byte of code page 932.
      {"\xE3\x81\x82/*.txt", "\xE3\x81\x82/", "*.txt"},                          // あ
      {"\xE7\x94\xBB\xE5\x83\x8F/*.jpg", "\xE7\x94\xBB\xE5\x83\x8F/", "*.jpg"},  // 画像
      {"FOTOS_\xC3\x89T\xC3\x89/*.jpg", "FOTOS_\xC3\x89T\xC3\x89/", "*.jpg"},    // ÉTÉ
      // Well-formed UTF-8 has no 0x5C inside a character.
      {"\xE3\x81\x82\\*.txt", "\xE3\x81\x82/", "*.txt"},
      {"Caf\xC3\xA9\\x\\*.txt", "Caf\xC3\xA9/x/", "*.txt"},
      {"\xE3\x81\x83\\", "\xE3\x81\x83/", ""},            // ぃ\ in UTF-8 wins over 繝ソ in 932
      {"\xDF\x81\\x", "\xDF\x81/", "x"},                  // U+07C1, the last lead byte of two
      {"\xC2\xA3\xC3\x81\\x", "\xC2\xA3\xC3\x81/", "x"},  // £Á: 0xC2, the first lead of two
      // No UTF-8 character starts with 0x81, though three continuations follow.
      {"\x81\x80\x80\x81\\x", "", "\x81\x80\x80\x81\\x"},
      // Nor with 0x80, nor with 0xF5, past the last lead of four: code page
      // 932's, where 0x81 and 0x5C are one character.
      {"\x80\xC3\x81\\a", "", "\x80\xC3\x81\\a"},
      {"\xF5\x80\x80\x81\\a", "", "\xF5\x80\x80\x81\\a"},
      {"\xF4\x80\x80\x81\\a", "\xF4\x80\x80\x81/", "a"},  // U+100001, the last lead of four
      {"\xF0\xA0\x80\x81\\x", "\xF0\xA0\x80\x81/", "x"},  // U+20001, led by 0xF0
      {"\xE0\xB8\x81\\x", "\xE0\xB8\x81/", "x"},          // Thai ko kai, led by 0xE0
      {"\x82\xA0\x95\x5C*", "", "\x82\xA0\x95\x5C*"},     // あ表* in code page 932
      // Two double-byte characters whose first three bytes start UTF-8's way.
      {"\xE3\x81\xE0\x5C", "", "\xE3\x81\xE0\x5C"},
      {"C:*.log", "", "C:*.log"},  // no drives here
  };
  for (const auto& row : rows) {
    PatternParts parts = SplitPattern(row.pattern, PatternBytes::FileSystem);
    EXPECT_EQ(parts.directoryPart, row.directory) << row.pattern;
    EXPECT_EQ(parts.searchKey, row.key) << row.pattern;
  }
}

// UTF-8, as Windows names reach the program: every 0x5C and 0x2F separates,
// the pattern keeps the separators as typed, and a drive letter belongs to
// the directory part.
TEST(SplitPattern, Utf8) {
  const struct {
    std::string pattern, directory, key;
  } rows[] = {
      {"Caf\xC3\xA9\\*.txt", "Caf\xC3\xA9\\", "*.txt"},  // Café\*.txt
      {"\xEF\xBD\x9E\\a", "\xEF\xBD\x9E\\", "a"},        // ～\a
      {"D:\\data/x\\*.log", "D:\\data/x\\", "*.log"},
      {"*.txt", "", "*.txt"},
      {"C:*.log", "C:", "*.log"},
      {"c:sub\\*.log", "c:sub\\", "*.log"},
      {"C:", "C:", ""},
      {"1:*.log", "", "1:*.log"},
      {"^:*.log", "", "^:*.log"},  // between the capitals and the small letters
      {"z:*.log", "z:", "*.log"},
      {"Z:*.log", "Z:", "*.log"},
      {"A:*.log", "A:", "*.log"},
      {"@:*.log", "", "@:*.log"},  // just before the capitals
      {"a:*.log", "a:", "*.log"},
      {"{:*.log", "", "{:*.log"},  // just after the small letters
  };
  for (const auto& row : rows) {
    PatternParts parts = SplitPattern(row.pattern, PatternBytes::Utf8);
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
