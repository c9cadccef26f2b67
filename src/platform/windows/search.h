// The entry the search of the current directory reported last.
#pragma once

#include <cstdint>
#include <string>

namespace horvane::win::windows {

// The entry that the search listing the current directory reported last,
// as the file system gave it.
struct ListedEntry {
  std::wstring name;
  std::uint64_t fileId;  // 0 where the file system keeps none
};
// That entry, if its UTF-8 form is `narrow`; null otherwise.
const ListedEntry* Listed(const char* narrow);
// Its wide name, if its UTF-8 form is `narrow`; null otherwise.
inline const wchar_t* WideNameOfListed(const char* narrow) {
  const ListedEntry* listed = Listed(narrow);
  return listed ? listed->name.c_str() : nullptr;
}

}  // namespace horvane::win::windows
