// What only tests of the Linux backend call, to start each case afresh:
// present in the test build of the backend (HORVANE_SYSTEM_CALL_FAULTS)
// alone, never in the program.
#pragma once

namespace horvane {

// Whether a file is held now, between the share check and the close.
bool FileIsHeld();

namespace win::posix {

// Every level closed, the process's own directory current again, and every
// device, its mount, the private group and /proc told afresh.
void ResetDirectories();
// Asks about /proc again at the next need, and closes what the answer kept
// open: for cases that take /proc away.
void ForgetProcCheck();
// Tells every device afresh: for cases that mount one.
void ForgetDevices();
// Tells who serves each mount afresh: for cases that mount one.
void ForgetMounts();
// Looks up the running user's private group again at the next need.
void ForgetPrivateGroup();
// Asks for the process's capabilities again at the next directory entered:
// for cases that drop some.
void ForgetCapabilities();

}  // namespace win::posix
}  // namespace horvane
