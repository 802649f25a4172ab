// The program: its entry point, the start-up and shutdown sequence of a show,
// the frame loop with its clocks, and the commands (play, render, check, pak).
// The top floor: it may use every module below (platform, archive, assets,
// timeline, scenes); nothing includes it.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The archive every command reads ("orla.pak" in the working folder).
extern std::string gPakPath;

void printUsage(FILE* out);
// A time in ms on the command line: decimal digits, at most 4294967295.
bool parseMsArgument(const char* text, uint32_t* value);

// Where the frame loop takes music time from.
enum class ClockSource {
  Music,      // the audible position of the playing track
  Monotonic,  // time since the clock started (muted, or no track)
  FixedStep,  // frame k at fromMs + floor(k * 1000 * fpsDen / fpsNum) (render)
};
struct Clock {
  ClockSource source = ClockSource::Monotonic;
  std::chrono::steady_clock::time_point started;
  uint32_t fromMs = 0;
  uint32_t fpsNum = 1;
  uint32_t fpsDen = 1;
  uint64_t frame = 0;
};
void clockStart(Clock* clock);
// Music time of the frame about to be drawn; may lie past 32 bits for a fixed step.
uint64_t clockNow(const Clock* clock);
// A fixed step moves on to its next frame; the other sources move by themselves.
void clockAdvance(Clock* clock);

// Called with each drawn frame before it is presented; false stops the loop.
using FrameOutput = bool (*)(uint32_t now, void* user);
// Called before each frame: may jump or pause the clock, or end the run.
enum class LoopStep { Draw, Wait, Stop };
using FrameControl = LoopStep (*)(Clock* clock, void* user);
struct FrameLoopResult {
  uint32_t lastMs = 0;   // music time of the last frame drawn
  bool outputFailed = false;
};
// The program's loop: let the control step act, read the clock, draw the
// timeline frame, hand it to the output, present (which pumps the messages),
// until the clock passes `endMs` or the quit path is taken. While the control
// step says Wait nothing is drawn; the messages are still pumped.
FrameLoopResult runFrameLoop(Clock* clock, uint32_t endMs, FrameOutput output, void* user,
                             FrameControl control = nullptr);

// Jumps. The state the show carries from frame to frame is saved once, right
// after start-up; a jump puts it back and replays the timeline on the frame
// grid fpsNum/fpsDen frames a second from 0, so the show is in the state a
// continuous run has just before it draws the frame at `t` (see jump.cpp for
// what is replayed how).
void saveShowStart();
void jumpTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen);
// The frame grid a jump assumes when the caller has none (the player).
constexpr uint32_t kJumpFps = 60;

// How the player plays the show: the range, looping, the overlay.
struct PlayOptions {
  uint32_t from = 0;
  uint32_t to = 253887;
  bool loop = false;
};
extern PlayOptions gPlayOptions;
// Starts the music, runs the frame loop on its clock with the player's keys,
// and returns the music time actually played in ms (jumps and pauses left out).
uint32_t playDemo();

// Start-up sequence up to the point where the music would start: window,
// archive, loading picture, script, render targets, precalculation.
void startShow();
// The whole show: startShow, music and frame loop, shutdown and farewell.
int runShow();
// The farewell text for a run that showed `frames` frames over `endMs` ms of
// music; `playedMusic` is false when the music part was skipped.
std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic);

// Writes 8-bit RGB pixels (rows top first) as a PNG file.
bool writePng(const char* path, const uint8_t* rgb, int width, int height);

// The commands; each returns the exit code.
int runRenderCommand(int argc, char** argv);
int runCheckCommand(int argc, char** argv);
int runPakCommand(int argc, char** argv);
