// `orvelle render`: the whole start-up on the headless backend, then frames at
// the requested music times through the program's frame loop, written as PNG
// files or, with the music of the same range, as one video file.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "output/output.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

struct RenderOptions {
  std::string outDir;
  std::string videoPath;
  std::vector<uint32_t> times;  // --at
  std::vector<GridTime> timesGrid;
  GridTime fromGrid, toGrid;
  uint32_t fpsNum = 0, fpsDen = 1;
  uint32_t from = 0;
  uint32_t to = 0;  // the show's end unless given
  bool haveTo = false;
  int scale = 1;
  int quality = -1;
};

int usageError(const std::string& what) { return ::usageError("orvelle render", what); }

int failure(const std::string& what) {
  std::fprintf(stderr, "orvelle render: %s\n", what.c_str());
  return 1;
}

bool parseTimeList(const std::string& list, std::vector<uint32_t>* times, std::vector<GridTime>* grids,
                   std::string* bad) {
  size_t pos = 0;
  for (;;) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    uint32_t ms;
    GridTime grid;
    if (!parseTime(item.c_str(), &ms, &grid)) {
      *bad = item;
      return false;
    }
    times->push_back(ms);
    grids->push_back(grid);
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

bool parseSmallInt(const char* text, int low, int high, int* value) {
  uint32_t v;
  if (!text || !parseMs(text, &v) || v < uint32_t(low) || v > uint32_t(high)) return false;
  *value = int(v);
  return true;
}

// "20 for .mp4, 20 for .mkv, 32 for .webm"
std::string qualityDefaults() {
  std::string text;
  for (const VideoContainer& c : kVideoContainers)
    text += (text.empty() ? "" : ", ") + std::to_string(c.qualityDefault) + " for " + c.extension;
  return text;
}

void printRenderUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle render --out DIR --at TIME[,TIME...] [--pak FILE]\n"
               "       orvelle render --out DIR --fps N[/M] [--from TIME] [--to TIME] [--pak FILE]\n"
               "       orvelle render --video FILE --fps N[/M] [--from TIME] [--to TIME] [--scale K]\n"
               "                      [--quality Q] [--pak FILE]\n"
               "  draws frames headless, as the player shows them, into PNG files or one video\n"
               "  --out DIR       write PNG files into DIR (made with its missing parents)\n"
               "  --video FILE    write one video with the music of the range, its kind by the\n"
               "                  name's ending (%s); its missing folders are made\n"
               "  --at TIME,...   one frame at each time, named tMS.png by the time in ms\n"
               "  --fps N[/M]     N (or N/M) frames a second from --from to --to, named\n"
               "                  frame-NNNNNN.png by their index; up to 1000\n"
               "  --from TIME     the first frame's time (default 0)\n"
               "  --to TIME       no frame after this time (default: the show's end)\n"
               "  --scale K       enlarge the video K times, each pixel to K x K, K from 1 to 4\n"
               "                  (default 1: %d x %d)\n"
               "  --quality Q     the encoder's constant quality, lower is better and larger:\n"
               "                  %s\n"
               "                  (default %s)\n"
               "  --pak FILE      the archive (or show folder) to draw; default as when playing\n"
               "  TIME: ms of music, m:ss.mmm or bBAR[.BEAT] on the show's tempo; times lie within\n"
               "  the show\n",
               videoExtensionList().c_str(), gView.frame.width, gView.frame.height, videoQualityRanges().c_str(),
               qualityDefaults().c_str());
}

// Reads the command line into `options`; 0 when it is complete, -1 after
// --help, else the exit code.
int parseRenderOptions(int argc, char** argv, RenderOptions* options) {
  bool haveAt = false, haveFps = false, haveScale = false, haveQuality = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printRenderUsage(stdout);
      return -1;
    }
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v) ++i;
    if (arg == "--out") {
      if (!v || !*v) return usageError("--out needs a folder");
      options->outDir = v;
    } else if (arg == "--video") {
      if (!v || !*v) return usageError("--video needs a file");
      options->videoPath = v;
    } else if (arg == "--pak") {
      if (!v || !*v) return usageError("--pak needs a file");
      gPakPath = v;
    } else if (arg == "--at") {
      if (!v) return usageError("--at needs times (MS, M:SS.mmm or bBAR.BEAT)");
      haveAt = true;
      std::string bad;
      if (!parseTimeList(v, &options->times, &options->timesGrid, &bad))
        return usageError("bad time in --at: \"" + bad + "\"");
    } else if (arg == "--fps") {
      if (!v || !parseFrameRate(v, &options->fpsNum, &options->fpsDen))
        return usageError("--fps needs N or N/M frames a second, more than 0 and at most 1000");
      haveFps = true;
    } else if (arg == "--from") {
      if (!v || !parseTime(v, &options->from, &options->fromGrid))
        return usageError("--from needs a time (MS, M:SS.mmm or bBAR.BEAT)");
    } else if (arg == "--to") {
      if (!v || !parseTime(v, &options->to, &options->toGrid))
        return usageError("--to needs a time (MS, M:SS.mmm or bBAR.BEAT)");
      options->haveTo = true;
    } else if (arg == "--scale") {
      if (!parseSmallInt(v, 1, 4, &options->scale)) return usageError("--scale needs 1, 2, 3 or 4");
      haveScale = true;
    } else if (arg == "--quality") {
      if (!parseSmallInt(v, 0, videoQualityMax(), &options->quality))
        return usageError("--quality needs a number (" + videoQualityRanges() + ")");
      haveQuality = true;
    } else {
      if (v) --i;
      return usageError("unknown option \"" + arg + "\"");
    }
  }
  bool video = !options->videoPath.empty();
  if (video == !options->outDir.empty()) return usageError("give either --out or --video");
  if (haveAt == haveFps) return usageError("give either --at or --fps");
  if (video && haveAt) return usageError("--video needs --fps, not --at");
  if (!video && (haveScale || haveQuality)) return usageError("--scale and --quality need --video");
  return 0;
}

// Once the script is read (it may set the show's end): every time asked for
// lies within the show, and --to defaults to its end. 0, or the exit code.
int settleTimes(RenderOptions* options) {
  const char* who = "orvelle render";
  for (size_t i = 0; i < options->times.size(); ++i)
    if (!resolveGridTime(who, "--at", options->timesGrid[i], &options->times[i])) return 2;
  if (!resolveGridTime(who, "--from", options->fromGrid, &options->from)) return 2;
  if (!resolveGridTime(who, "--to", options->toGrid, &options->to)) return 2;
  for (uint32_t t : options->times)
    if (!timeWithinShow(who, "--at", t)) return 2;
  if (options->fpsNum) {
    if (!timeWithinShow(who, "--from", options->from)) return 2;
    if (!options->haveTo) options->to = showEndMs();
    if (options->haveTo && !timeWithinShow(who, "--to", options->to)) return 2;
    if (options->from > options->to) {
      std::fprintf(stderr, "orvelle render: --from lies after --to\n");
      return 2;
    }
  }
  return 0;
}

}  // namespace

std::vector<int16_t> loadVideoTrack() {
  std::vector<int16_t> pcm;
  // One lookup: a folder's file may change between a size asked and a load.
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
  if (!data) failUnreadableMember("quorrin.mp3");
  if (!data || !decodeMp3(data, size, &pcm)) {
    std::fprintf(stderr, "orvelle render: warning: quorrin.mp3 %s; the video will be silent\n",
                 data ? "could not be decoded" : "is not in the archive");
    pcm.clear();
  }
  return pcm;
}

namespace {

struct RenderState {
  FramePipeline* pipeline = nullptr;
  uint64_t pushed = 0;
  Progress progress;
};

bool renderFrame(uint32_t now, void* user) {
  RenderState* state = static_cast<RenderState*>(user);
  bool ok = pipelinePush(state->pipeline, now);
  ++state->pushed;
  progressShow(&state->progress, pipelineDone(state->pipeline), false);
  return ok;
}

const char* signalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

// 130 for SIGINT and 143 for SIGTERM, as a shell reports a process ended by them.
int interruptedCode(int sig) { return sig ? 128 + sig : 1; }

// The whole start-up on the headless backend; 0, or the exit code when a
// signal stopped it.
int startHeadless() {
  gPlatformOptions.backend = BackendKind::Headless;
  startShow();
  if (!gQuit) return 0;
  int sig = platformSignal();
  std::fprintf(stderr, "orvelle render: stopped by %s while loading; nothing written\n", signalName(sig));
  platformClose();
  return interruptedCode(sig);
}

// What the output is asked for: the options as they stand (the range is
// settled once the script is read) and the frame at the view's size.
SinkSettings sinkSettings(const RenderOptions& options) {
  SinkSettings settings;
  settings.who = "orvelle render";
  settings.outDir = options.outDir;
  settings.videoPath = options.videoPath;
  settings.numbered = options.fpsNum != 0;
  settings.frame = gView.frame;
  settings.fpsNum = options.fpsNum;
  settings.fpsDen = options.fpsDen;
  settings.from = options.from;
  settings.to = options.to;
  settings.scale = options.scale;
  settings.quality = options.quality;
  settings.loadMusic = loadVideoTrack;
  // The show's markers become the video's chapters; one without a name is
  // called by its time.
  for (const ShowMarker& marker : gPlaying.show.markers)
    settings.markers.push_back({marker.name.empty() ? clockText(marker.ms) : marker.name, marker.ms});
  return settings;
}

// The sink's state; the pipeline holds a pointer into it.
struct RenderRun {
  const OutputSink* sink = nullptr;
  PngSink png;
  VideoSink clip;
  void* self = nullptr;
  RenderState state;
};

void chooseSink(const RenderOptions& options, RenderRun* run) {
  if (options.videoPath.empty()) {
    run->sink = &kPngSink;
    run->self = &run->png;
  } else {
    run->sink = &kVideoSink;
    run->self = &run->clip;
  }
}

// 0 when the pipeline is open, else the exit code.
int openOutput(const RenderOptions& options, RenderRun* run) {
  std::string error;
  if (!run->sink->open(run->self, sinkSettings(options), &error)) return failure(error);
  run->state.pipeline = pipelineOpen(run->sink->workers, run->sink->frame, run->self);
  return 0;
}

// Steps through [from, to] at the frame rate, or visits each --at time.
void renderFrames(const RenderOptions& options, RenderState* state) {
  Clock clock;
  clock.source = ClockSource::FixedStep;
  if (options.fpsNum) {
    progressStart(&state->progress, stepFrameCount(options.from, options.to, options.fpsNum, options.fpsDen));
    clock.fromMs = options.from;
    clock.fpsNum = options.fpsNum;
    clock.fpsDen = options.fpsDen;
    if (options.from > 0) jumpTo(options.from, options.fpsNum, options.fpsDen);
    clockStart(&clock);
    runFrameLoop(&gPlaying, &clock, options.to, renderFrame, state);
  } else {
    progressStart(&state->progress, options.times.size());
    for (uint32_t t : options.times) {
      if (gQuit || pipelineFailed(state->pipeline)) break;
      jumpTo(t, kJumpFps, 1);
      clock.fromMs = t;
      clockStart(&clock);
      runFrameLoop(&gPlaying, &clock, t, renderFrame, state);
    }
  }
}

// Waits for the last frames and finishes the output; false with `error`
// when anything failed, and then the sink keeps nothing half made.
bool finishOutput(RenderRun* run, std::string* error) {
  bool ok = pipelineClose(run->state.pipeline, error);
  // Every frame handed over was written unless a worker failed.
  uint64_t written = run->state.pushed;
  if (ok)
    progressShow(&run->state.progress, written, true);
  else if (run->state.progress.terminal)
    std::fputc('\n', stderr);
  if (ok) return run->sink->finish(run->self, error);
  run->sink->discard(run->self);
  return false;
}

// The closing summary; the exit code.
int reportRendered(const RenderOptions& options, RenderRun* run, double seconds) {
  uint64_t written = run->state.pushed;
  int sig = platformSignal();
  bool interrupted = gQuit != 0;  // headless, only a signal takes the quit path
  platformClose();
  std::printf("%llu frames rendered, %.2f frames per second on average\n",
              static_cast<unsigned long long>(written), seconds > 0 ? double(written) / seconds : 0.0);
  if (interrupted) {
    std::fprintf(stderr, "orvelle render: stopped by %s; %s\n", signalName(sig),
                 run->sink->kept(run->self, sinkSettings(options), written).c_str());
    return interruptedCode(sig);
  }
  return 0;
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
  RenderOptions options;
  if (int code = parseRenderOptions(argc, argv, &options)) return code < 0 ? 0 : code;
  RenderRun run;
  chooseSink(options, &run);
  if (!run.sink->check(run.self, sinkSettings(options))) return 1;
  if (int code = startHeadless()) return code;
  if (int code = settleTimes(&options)) {
    platformClose();
    return code;
  }

  if (int code = openOutput(options, &run)) {
    platformClose();
    return code;
  }
  gFrameCount = 0;
  auto started = std::chrono::steady_clock::now();
  renderFrames(options, &run.state);

  std::string error;
  if (!finishOutput(&run, &error)) {
    platformClose();
    std::fprintf(stderr, "orvelle render: %s\n", error.c_str());
    if (run.sink->nothingKept) std::fprintf(stderr, "orvelle render: %s\n", run.sink->nothingKept);
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return reportRendered(options, &run, seconds);
}
