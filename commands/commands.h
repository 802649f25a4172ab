// The commands other than play: render, join, profile, check, pak, beats,
// convert, publish and new, with the pieces they share (the frame pipeline,
// the profile's plot); the frames' files come from output/.
// May use the player and every floor below; only main stands on it.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/output.h"
#include "player/player.h"
#include "timeline/document.h"

// The show's own track for a video, decoded as the player does; empty (with
// a warning) when the archive has none or it cannot be decoded.
std::vector<int16_t> loadVideoTrack();

// The commands; each returns the exit code.
int runRenderCommand(int argc, char** argv);
// `orvelle join OUT PART...`: segments of `render --segment` into one video,
// pictures copied and the sound encoded once.
int runJoinCommand(int argc, char** argv);

// The metadata names a segment's file carries (render writes, join reads).
struct SegmentTagNames {
  const char *part, *frames, *range, *end, *fps, *size, *encoding, *show, *markers;
};
inline constexpr SegmentTagNames kSegmentTags = {
    "orvelle_part", "orvelle_frames", "orvelle_range", "orvelle_end", "orvelle_fps",
    "orvelle_size", "orvelle_encoding", "orvelle_show", "orvelle_markers"};
// Frame k's music time in ms on the grid of N/M frames a second, counted
// from the show's start.
uint32_t gridFrameTime(uint64_t k, uint32_t fpsNum, uint32_t fpsDen);
// The loaded show's identity (its script and music), as 16 hex digits.
std::string showIdentity();
// `orvelle check [--pak FILE]`: the whole start-up on the headless backend,
// reporting every problem as "veskar.demo:LINE: message".
int runCheckCommand(int argc, char** argv);
// `orvelle pak create|list|extract ...`.
int runPakCommand(int argc, char** argv);
// `orvelle beats`: the track's tempo and beats, from the script and detected.
int runBeatsCommand(int argc, char** argv);
// `orvelle publish SHOW --out DIR | --zip FILE | --single-file FILE.html`:
// the show as a web page, with the browser engine installed beside the program.
int runPublishCommand(int argc, char** argv);
// `orvelle new DIR [--music FILE] [--title TEXT]`: a show folder of one's own
// that plays at once.
int runNewCommand(int argc, char** argv);
// `orvelle convert --samples [--pak FILE|DIR]`: the script with every time in
// samples on standard output.
int runConvertCommand(int argc, char** argv);
// The script's text with each m:ss.mmm or bar time of its scene lines and
// "// end" line written as the samples it reads to; every other byte kept.
std::string scriptInSamples(const ScriptDocument& document);

// Frames out of the frame loop without stalling it: each frame is read back
// asynchronously and handed, rows top first, to worker threads through a
// bounded queue. `consume` runs on a worker; false with *error set stops the
// pipeline (frames still queued are dropped).
struct FramePipeline;
// `workers` threads call `consume`; with one it sees the frames in order. With
// `ssaa` above 1 the frames drawn (gView.frame) are filtered down that many
// times in each direction before they are handed on.
FramePipeline* pipelineOpen(int workers, FrameConsumer consume, void* user, int ssaa = 1);
// Starts reading the frame just drawn (the index counts the calls from 0);
// blocks while the queue is full. False once a worker has failed.
bool pipelinePush(FramePipeline* pipeline, uint32_t now);
// Frames the workers have finished.
uint64_t pipelineDone(const FramePipeline* pipeline);
bool pipelineFailed(const FramePipeline* pipeline);
// Hands over the frames still being read, lets the workers finish every
// frame handed to them and frees the pipeline. False with *error when a
// worker failed.
bool pipelineClose(FramePipeline* pipeline, std::string* error);

// `orvelle profile`: draws a range headless and reports where the time goes.
int runProfileCommand(int argc, char** argv);

// The profile's plot: frame time over music time with the 60 and 30 frames a
// second lines, the worst seconds marked with their heaviest lines.
struct PlotMark {
  uint32_t fromMs = 0, toMs = 0;
  double meanMs = 0;
  std::vector<std::string> lines;  // "line N SCENE", heaviest first
};
struct ProfilePlot {
  std::string title;
  uint32_t fromMs = 0, toMs = 0;
  std::vector<std::pair<uint32_t, double>> frames;  // music ms, frame ms
  std::vector<PlotMark> marks;
  // The show's bars, when its script has a tempo line (barMs 0: none).
  double firstBarMs = 0, barMs = 0;
};
constexpr int kPlotWidth = 1600, kPlotHeight = 720;
// A kPlotWidth x kPlotHeight PNG, or SVG, by the path's extension, made under
// a temporary name and renamed; false with *error set.
bool writeProfilePlot(const std::string& path, const ProfilePlot& plot, std::string* error);
