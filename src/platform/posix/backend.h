// What the POSIX backend's files share, a header for each job: descriptors
// and their reasons, who may write a directory, a link's way, the way down
// that the current directory is, an entry's check, Windows' attributes, and
// the C library's offset.
#pragma once

#include "platform/posix/descriptor.h"
#include "platform/posix/entry.h"
#include "platform/posix/levels.h"
#include "platform/posix/link.h"
#include "platform/posix/offset.h"
#include "platform/posix/reasons.h"
#include "platform/posix/trust.h"
#include "platform/posix/windows_attributes.h"
