// A hook on the opens, listings and stats that this test process makes, for the backend tests
// that must act at the very moment the backend opens a name: linked into
// the test binary, its open calls come before the C library's.
#pragma once

#include <functional>
#include <string>

namespace horvane::open_hook {

// Before the next open (other than an O_PATH one) of a path whose last
// component is `name`, runs `action`, once.
void BeforeOpenOf(const std::string& name, std::function<void()> action);
// The same before an open of any kind, O_PATH too.
void BeforeAnyOpenOf(const std::string& name, std::function<void()> action);
// Every open of a path that begins with `prefix` fails with `error`.
void FailOpensUnder(const std::string& prefix, int error);
// After `entries` more entries, every listing fails with `error`.
void FailListingAfter(int entries, int error);
// Listings report every entry's type as unknown, as some file systems do.
void HideEntryTypes();
// Every stat of a path whose last component is `name` fails with `error`.
void FailStatOf(const std::string& name, int error);
// fstatfs reports every file system as ext4.
void MisreportFileSystems();
// A stat of a descriptor by its number in a /proc/self/fd ("12") finds
// another object, as in a /proc whose self is another process.
void ShowAnotherProcess();
// How many times the hook has acted since it was last disarmed.
int Fired();
void Disarm();

}  // namespace horvane::open_hook
