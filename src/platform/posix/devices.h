// What the backend has told of each device, kept for the run, so that a
// question asked of a device costs its file system one call a run rather
// than one a file.
#pragma once

#include <sys/types.h>

namespace horvane::win::posix {

// The answers told of devices so far, eight at a time: a run rarely crosses
// more than a few, and past eight the oldest is told again when it comes
// back.
template <typename Answer>
class DeviceAnswers {
 public:
  // The answer told of `dev`, or null where none is kept.
  Answer* Find(dev_t dev) {
    for (int i = 0; i < told_; ++i)
      if (entries_[i].dev == dev) return &entries_[i].answer;
    return nullptr;
  }
  // Keeps `answer` for `dev`, in the place of the oldest once eight are kept.
  Answer* Keep(dev_t dev, const Answer& answer) {
    Entry* slot = told_ < 8 ? &entries_[told_++] : &entries_[replaced_++ % 8];
    *slot = {dev, answer};
    return &slot->answer;
  }
  // Every device told afresh.
  void Forget() { told_ = replaced_ = 0; }

 private:
  struct Entry {
    dev_t dev;
    Answer answer;
  };
  Entry entries_[8] = {};
  int told_ = 0;  // how many entries hold a device
  int replaced_ = 0;
};

}  // namespace horvane::win::posix
