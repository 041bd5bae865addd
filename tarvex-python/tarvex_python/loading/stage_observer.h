// A window on a run's stages for a program that measures them (the stage-table benchmark): the
// loading and the analysis driver say when each stage is done. The product passes none, so its
// runs do and print nothing more.
#pragma once

#include <string_view>

namespace tarvex {

class StageObserver {
public:
  virtual ~StageObserver() = default;
  // Called on the thread that runs the stages, right after the stage named `stage` is done and
  // before the next one begins; the time and memory since the previous call are that stage's.
  virtual void stage_done(std::string_view stage) = 0;
};

// Tells `observer`, when there is one, that `stage` is done.
inline void note_stage_done(StageObserver *observer, std::string_view stage) {
  if (observer)
    observer->stage_done(stage);
}

} // namespace tarvex
