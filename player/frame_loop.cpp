// The program's frame loop and its three clocks: the playing music, a
// monotonic clock and a fixed step.
#include <thread>

#include "player/player.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/timeline.h"

// Runs a show frame by frame until quit, a stop from the control callback, a failed output or the
// end time. Each drawing pass reads the clock once and gives that one time to the timeline and the
// output, then presents and advances the clock. Call clockStart before the loop: monotonic time
// counts from it, and the fixed step counts frames from its zero.
void clockStart(Clock* clock) {
  clock->started = std::chrono::steady_clock::now();
  clock->frame = 0;
}

uint64_t clockNow(const Clock* clock) {
  switch (clock->source) {
    case ClockSource::Music:
      return musicTimeMs();
    case ClockSource::Monotonic: {
      auto elapsed = std::chrono::steady_clock::now() - clock->started;
      return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    case ClockSource::FixedStep:
      // Worked out from the frame count, so rounding never adds up: from 0 at 30000/1001 fps,
      // frame 1 is at 33 ms and frame 90 at 3003. fpsNum must not be zero.
      return clock->fromMs + clock->frame * 1000 * clock->fpsDen / clock->fpsNum;
  }
  return 0;
}

void clockAdvance(Clock* clock) {
  if (clock->source == ClockSource::FixedStep) ++clock->frame;
}

FrameLoopPass frameLoopStep(FrameLoop* loop) {
  if (gQuit) return FrameLoopPass::Ended;
  LoopStep step = loop->control ? loop->control(loop->clock, loop->user) : LoopStep::Draw;
  if (step == LoopStep::Stop) return FrameLoopPass::Ended;
  if (step == LoopStep::Wait) {
    pumpMessages();
    return FrameLoopPass::Waited;
  }
  uint64_t now = clockNow(loop->clock);
  // The end is inclusive: a frame exactly at endMs is still drawn.
  if (now > loop->endMs) return FrameLoopPass::Ended;
  // Read each frame: a reload replaces the show.
  const std::vector<SceneEntry>& entries = loop->show->show.entries;
  timelineFrame(entries.data(), uint32_t(entries.size()), loop->show->state, uint32_t(now));
  loop->result.lastMs = uint32_t(now);
  // Output runs before the present, so a frame that fails here is never presented, though lastMs
  // already holds its time.
  if (loop->output && !loop->output(uint32_t(now), loop->user)) {
    loop->result.outputFailed = true;
    return FrameLoopPass::Ended;
  }
  presentFrame();
  clockAdvance(loop->clock);
  return FrameLoopPass::Drawn;
}

FrameLoopResult runFrameLoop(PlayingShow* show, Clock* clock, uint32_t endMs, FrameOutput output, void* user,
                             FrameControl control) {
  FrameLoop loop{show, clock, endMs, output, user, control, {}};
  for (;;) {
    FrameLoopPass pass = frameLoopStep(&loop);
    if (pass == FrameLoopPass::Ended) break;
    // Only a waiting pass sleeps, which keeps a pause from spinning.
    if (pass == FrameLoopPass::Waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return loop.result;
}
