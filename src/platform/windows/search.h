// The entry the search of the current directory reported last.
#pragma once

namespace horvane::win::windows {

// The wide name of the entry that the search listing the current directory
// reported last, if its UTF-8 form is `narrow`; null otherwise.
const wchar_t* WideNameOfListed(const char* narrow);

}  // namespace horvane::win::windows
