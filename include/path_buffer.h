// The size of every path buffer of the run, terminator included: a pattern,
// a directory or a search key of this many bytes or more is refused.
#pragma once

namespace horvane {

constexpr int PathBufferSize = 4096;

}  // namespace horvane
