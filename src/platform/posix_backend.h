// What the POSIX backend's files share, a header for each job: descriptors
// and their reasons, who may write a directory, a link's way, the way down
// that the current directory is, an entry's check, Windows' attributes, and
// the C library's offset.
#pragma once

#include "platform/posix_descriptor.h"
#include "platform/posix_entry.h"
#include "platform/posix_levels.h"
#include "platform/posix_link.h"
#include "platform/posix_offset.h"
#include "platform/posix_reasons.h"
#include "platform/posix_trust.h"
#include "platform/posix_windows_attributes.h"
