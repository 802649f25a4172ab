// The program's frame loop and its three clocks: the playing music, a
// monotonic clock and a fixed step.
#include <thread>

#include "app/app.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/timeline.h"

void clockStart(Clock* clock) {
  clock->started = std::chrono::steady_clock::now();
  clock->frame = 0;
}

uint64_t clockNow(const Clock* clock) {
  switch (clock->source) {
    case ClockSource::Music:
      return musicTimeMs();
    case ClockSource::Monotonic: {
      // Counts from clockStart alone; fromMs plays no part here.
      auto elapsed = std::chrono::steady_clock::now() - clock->started;
      return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    case ClockSource::FixedStep:
      // Worked out anew from the frame number, so rounding never adds up: at 60/1 from 0, frames
      // 1, 2 and 3 fall at 16, 33 and 50 ms.
      return clock->fromMs + clock->frame * 1000 * clock->fpsDen / clock->fpsNum;
  }
  return 0;
}

void clockAdvance(Clock* clock) {
  if (clock->source == ClockSource::FixedStep) ++clock->frame;
}

FrameLoopResult runFrameLoop(Clock* clock, uint32_t endMs, FrameOutput output, void* user,
                             FrameControl control) {
  FrameLoopResult result;
  while (!gQuit) {
    // Runs before the clock is read, so a jump or pause made here already counts for this frame.
    LoopStep step = control ? control(clock, user) : LoopStep::Draw;
    if (step == LoopStep::Stop) break;
    if (step == LoopStep::Wait) {
      // This path skips presentFrame, so it must pump messages itself or input would go unheard
      // while waiting.
      pumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    uint64_t now = clockNow(clock);
    // Compared in 64 bits before the casts below; a frame exactly at endMs is still drawn.
    if (now > endMs) break;
    // Read each frame: a reload replaces the show.
    const std::vector<SceneEntry>& entries = gPlaying.show.entries;
    timelineFrame(entries.data(), uint32_t(entries.size()), gPlaying.state, uint32_t(now));
    // Set before the output runs, so a frame whose output fails still counts as the last drawn.
    result.lastMs = uint32_t(now);
    if (output && !output(uint32_t(now), user)) {
      result.outputFailed = true;
      break;
    }
    presentFrame();
    clockAdvance(clock);
  }
  return result;
}
