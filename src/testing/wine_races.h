// Races a Windows program's opens under wine, from the Linux side, at their
// very moment: a wine prefix of its own, whose server has a shim preloaded
// that runs a plan's steps before the opens it names.
#pragma once

#include <string>
#include <vector>

namespace horvane::harness {

class WineRaces {
 public:
  // Makes the prefix beside the one in WINEPREFIX (or ~/.wine), sharing
  // its C: drive, and starts its server; NotReady() says why not, where
  // that could not be done.
  WineRaces();
  ~WineRaces();
  WineRaces(const WineRaces&) = delete;
  WineRaces& operator=(const WineRaces&) = delete;
  // Empty, or why no race can be run here: the cross compiler was not at
  // hand (the cases are skipped), or the prefix did not start, which has
  // failed the case already.
  const std::string& NotReady() const { return notReady_; }
  // The steps of the runs from now on, each "PATH N COMMAND": at the N-th
  // open of PATH since the step before acted, the shell runs COMMAND
  // before the open goes on. The server opens "./" for a directory's own
  // listing and "./NAME" for an entry, each in the directory it is asked
  // in; "*" stands for any entry.
  void Plan(const std::vector<std::string>& steps);
  // The environment entries that send a run to this prefix.
  std::vector<std::string> Env() const;

 private:
  std::string notReady_, prefix_, plan_;
  int generation_ = 0;
};

}  // namespace horvane::harness
