// One fault table, for calls told apart by an enumeration: the nth call of
// one from its arming fails, and with `persist` every call after it too.
// The seam's faults and the Linux backend's system calls each keep one.
#pragma once

namespace horvane::win {

template <typename Which, int Count>
class FaultTable {
 public:
  // The nth call of `which` from now fails (n = 1 is the very next; 0
  // disarms) with `error`; with `persist`, so does every call after it.
  void Arm(Which which, int nth, int error, bool persist) {
    Entry& e = entries_[static_cast<int>(which)];
    e = {e.made, nth, error, persist, false};
  }
  // Disarms every call and starts every count again from 0.
  void DisarmAll() {
    for (Entry& e : entries_) e = {};
  }
  // Counts a call of `which`; true where it is to fail, with *error the
  // error it was armed with (0 for the call's own plain one).
  bool Due(Which which, int* error) {
    Entry& e = entries_[static_cast<int>(which)];
    ++e.made;
    bool due = e.countdown > 0 ? --e.countdown == 0 : e.persist && e.reached;
    if (!due) return false;
    e.reached = true;
    *error = e.error;
    return true;
  }
  // Calls of `which` since the counts last started again.
  long long Made(Which which) const { return entries_[static_cast<int>(which)].made; }
  // Whether a call of `which` has failed since it was armed.
  bool Reached(Which which) const { return entries_[static_cast<int>(which)].reached; }

 private:
  struct Entry {
    // Calls since the counts started again: the program's own runs count
    // too, and a run of billions of files must not overflow it.
    long long made;
    int countdown;  // calls until the one that fails; 0 once it has, or unarmed
    int error;
    bool persist, reached;
  };
  Entry entries_[Count] = {};
};

}  // namespace horvane::win
