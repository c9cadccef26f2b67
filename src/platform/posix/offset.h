// The offset from UTC that the C library shows for an instant.
#pragma once

#include <cstdint>

namespace horvane::win::posix {

// The offset from UTC, in seconds east, that the C library's breakdown of
// the instant shows: what MoveWithinLocalDate asks for, uncached.
bool OffsetShownAt(std::int64_t secondsSince1601, long* offset);

}  // namespace horvane::win::posix
