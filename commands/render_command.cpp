// `orvelle render`: the whole start-up on the headless backend, then frames at
// the requested music times through the program's frame loop, written as PNG
// files or, with the music of the same range, as one video file, or as one
// segment (pictures only) of a render split across machines. Frames lie on
// the show's grid whatever the range.
#include <signal.h>

#include <algorithm>
#include <cctype>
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
  ViewSize size = kDefaultView.frame;  // of the frames written
  int ssaa = 1;                        // drawn this many times larger, filtered down
  // Frames on the show's grid: frame k of --fps N/M lies at floor(k * 1000 *
  // M / N) ms whatever --from is. [first, last] is the range, [partFirst,
  // partLast] what this run draws (a segment's share, else the range).
  bool haveFrames = false, haveFrom = false;
  uint64_t first = 0, last = 0, partFirst = 0, partLast = 0;
  int segment = 0, segments = 0;  // --segment I/COUNT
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

// "20/18/16 for .mp4, 20/18/16 for .mkv, 32/31/18 for .webm"
std::string qualityDefaults() {
  std::string text;
  for (const VideoContainer& c : kVideoContainers)
    text += (text.empty() ? "" : ", ") + std::to_string(c.qualityDefault) + "/" + std::to_string(c.qualityDefaultHd) +
            "/" + std::to_string(c.qualityDefaultUhd) + " for " + c.extension;
  return text;
}

// --frames A-B and --segment I/COUNT: -1 when `arg` is neither, 0 when it
// was read (with its value), else the exit code.
int parseFarmOption(const std::string& arg, const char* v, RenderOptions* options) {
  if (arg == "--frames") {
    unsigned long long a = 0, b = 0;
    int used = 0;
    if (!v || std::sscanf(v, "%llu-%llu%n", &a, &b, &used) != 2 || v[used] || !std::isdigit((unsigned char)v[0]) ||
        a > b || b > 100000000ull)
      return usageError("--frames needs A-B, frame numbers on the --fps grid with A at most B");
    options->haveFrames = true;
    options->first = a;
    options->last = b;
    return 0;
  }
  if (arg == "--segment") {
    unsigned i = 0, n = 0;
    int used = 0;
    if (!v || std::sscanf(v, "%u/%u%n", &i, &n, &used) != 2 || v[used] || !std::isdigit((unsigned char)v[0]) ||
        n < 1 || n > 10000 || i < 1 || i > n)
      return usageError("--segment needs I/COUNT, I from 1 to COUNT, COUNT up to 10000");
    options->segment = int(i);
    options->segments = int(n);
    return 0;
  }
  return -1;
}

void printRenderUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle render --out DIR --at TIME[,TIME...] [--size WxH] [--ssaa K] [--pak FILE]\n"
               "       orvelle render --out DIR --fps N[/M] [--from TIME] [--to TIME] [--size WxH]\n"
               "                      [--ssaa K] [--pak FILE]\n"
               "       orvelle render --video FILE --fps N[/M] [--from TIME] [--to TIME] [--size WxH]\n"
               "                      [--ssaa K] [--scale K] [--quality Q] [--pak FILE]\n"
               "       orvelle render --video PART --fps N[/M] --segment I/COUNT [--from TIME]\n"
               "                      [--to TIME | --frames A-B] [--size WxH] [--ssaa K] [--scale K]\n"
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
               "  --size WxH      draw the frames natively at W x H (default %d x %d): the 2:1\n"
               "                  view is the largest that fits, centred, black elsewhere\n"
               "  --ssaa K        draw K times larger each way and filter down (K x K box, in\n"
               "                  linear light) for smooth edges, K from 1 to 4\n"
               "  --scale K       enlarge the video K times, each pixel to K x K, K from 1 to 4\n"
               "                  (default 1)\n"
               "  --quality Q     the encoder's constant quality, lower is better and larger:\n"
               "                  %s\n"
               "                  (default by the video's height, up to 576 lines/up to 1080/\n"
               "                  above: %s)\n"
               "  --frames A-B    frames A to B of the --fps grid instead of --from/--to\n"
               "  --segment I/N   with --video: the I-th of N pieces of the range, cut at key\n"
               "                  frames, pictures only, for `orvelle join`\n"
               "  --pak FILE      the archive (or show folder) to draw; default as when playing\n"
               "  --no-cache      neither read nor write the show's checkpoint cache\n"
               "  TIME: ms of music, m:ss.mmm or bBAR[.BEAT] on the show's tempo; times lie within\n"
               "  the show\n",
               videoExtensionList().c_str(), gView.frame.width, gView.frame.height, videoQualityRanges().c_str(),
               qualityDefaults().c_str());
}

// Reads the command line into `options`; 0 when it is complete, -1 after
// --help, else the exit code.
int parseRenderOptions(int argc, char** argv, RenderOptions* options) {
  bool haveAt = false, haveFps = false, haveScale = false, haveQuality = false, haveSize = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printRenderUsage(stdout);
      return -1;
    }
    if (int code = parseFarmOption(arg, i + 1 < argc ? argv[i + 1] : nullptr, options); code >= 0) {
      if (code > 0) return code;
      ++i;
      continue;
    }
    if (arg == "--no-cache") {
      checkpointCacheUse(false);
      continue;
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
      options->haveFrom = true;
    } else if (arg == "--to") {
      if (!v || !parseTime(v, &options->to, &options->toGrid))
        return usageError("--to needs a time (MS, M:SS.mmm or bBAR.BEAT)");
      options->haveTo = true;
    } else if (arg == "--scale") {
      if (!parseSmallInt(v, 1, 4, &options->scale)) return usageError("--scale needs 1, 2, 3 or 4");
      haveScale = true;
    } else if (arg == "--size") {
      if (!parseFrameSize(v, &options->size))
        return usageError("--size needs WxH, each from 16 to " + std::to_string(kMaxFrameSide) + " (1920x1080)");
      haveSize = true;
    } else if (arg == "--ssaa") {
      if (!parseSmallInt(v, 1, 4, &options->ssaa)) return usageError("--ssaa needs 1, 2, 3 or 4");
      haveSize = true;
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
  if (options->haveFrames && !haveFps) return usageError("--frames needs --fps");
  if (options->haveFrames && (options->haveTo || options->haveFrom))
    return usageError("give either --frames or --from/--to");
  if (options->segments && !video) return usageError("--segment needs --video");
  if (haveSize) {
    // Only an asked size changes the view: without one every byte stays.
    ViewSize drawn;
    if (!supersampledFrame(options->size, options->ssaa, &drawn))
      return usageError("--size " + std::to_string(options->size.width) + "x" + std::to_string(options->size.height) +
                        " with --ssaa " + std::to_string(options->ssaa) + " draws frames of more than " +
                        std::to_string(kMaxFrameSide) + " pixels on a side");
    gView = viewForFrame(drawn);
  }
  return 0;
}

// The frames this run draws: the range, or a segment's share of it in whole
// key-frame groups counted from the range's first frame. 0, or the exit code.
int settleSegment(RenderOptions* options) {
  options->partFirst = options->first;
  options->partLast = options->last;
  if (!options->segments) return 0;
  const uint64_t gop = uint64_t(videoGopFrames(int(options->fpsNum), int(options->fpsDen)));
  const uint64_t groups = (options->last - options->first + 1 + gop - 1) / gop;
  if (uint64_t(options->segments) > groups) {
    std::fprintf(stderr,
                 "orvelle render: --segment: the range holds %llu key-frame groups of %llu frames; "
                 "cut it into at most %llu segments\n",
                 static_cast<unsigned long long>(groups), static_cast<unsigned long long>(gop),
                 static_cast<unsigned long long>(groups));
    return 2;
  }
  const uint64_t n = uint64_t(options->segments), i = uint64_t(options->segment);
  options->partFirst = options->first + gop * ((i - 1) * groups / n);
  options->partLast = std::min(options->last, options->first + gop * (i * groups / n) - 1);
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
    if (options->haveFrames) {
      uint64_t lastMs = options->last * 1000 * options->fpsDen / options->fpsNum;
      if (lastMs > showEndMs()) {
        std::fprintf(stderr, "orvelle render: --frames: frame %llu lies at %llu ms, after the show's end (%u ms)\n",
                     static_cast<unsigned long long>(options->last), static_cast<unsigned long long>(lastMs),
                     showEndMs());
        return 2;
      }
      options->from = gridFrameTime(options->first, options->fpsNum, options->fpsDen);
      options->to = uint32_t(lastMs);
      return settleSegment(options);
    }
    if (!timeWithinShow(who, "--from", options->from)) return 2;
    if (!options->haveTo) options->to = showEndMs();
    if (options->haveTo && !timeWithinShow(who, "--to", options->to)) return 2;
    if (options->from > options->to) {
      std::fprintf(stderr, "orvelle render: --from lies after --to\n");
      return 2;
    }
    // The grid's frames from --from to --to: t(k) >= from and t(k) <= to.
    const uint64_t unit = 1000ull * options->fpsDen;
    options->first = (uint64_t(options->from) * options->fpsNum + unit - 1) / unit;
    options->last = ((uint64_t(options->to) + 1) * options->fpsNum + unit - 1) / unit - 1;
    if (options->first > options->last) {
      std::fprintf(stderr, "orvelle render: no frame of --fps %u/%u lies from --from to --to\n", options->fpsNum,
                   options->fpsDen);
      return 2;
    }
    return settleSegment(options);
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

uint32_t gridFrameTime(uint64_t k, uint32_t fpsNum, uint32_t fpsDen) {
  return uint32_t(std::min<uint64_t>(k * 1000 * fpsDen / fpsNum, UINT32_MAX));
}

std::string showIdentity() {
  // FNV-1a over the script and the music: parts of one show agree on it.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char* name : {"veskar.demo", "quorrin.mp3"}) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember(name, &size);
    for (uint32_t i = 0; data && i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
    hash = (hash ^ uint64_t(size)) * 0x100000001b3ull;
    if (data) gArchive.releaseMember(data);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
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
  settings.frame = options.size;
  settings.fpsNum = options.fpsNum;
  settings.fpsDen = options.fpsDen;
  settings.from = options.fpsNum ? gridFrameTime(options.partFirst, options.fpsNum, options.fpsDen) : options.from;
  settings.to = options.segments ? gridFrameTime(options.partLast, options.fpsNum, options.fpsDen) : options.to;
  settings.scale = options.scale;
  settings.quality = options.quality;
  // A segment's sound comes once, when the parts are joined.
  settings.loadMusic = options.segments ? nullptr : loadVideoTrack;
  // The show's markers become the video's chapters; one without a name is
  // called by its time.
  if (!options.segments)
    for (const ShowMarker& marker : gPlaying.show.markers)
      settings.markers.push_back({marker.name.empty() ? clockText(marker.ms) : marker.name, marker.ms});
  return settings;
}

// What a segment says of itself in its file's metadata, for `orvelle join`
// to check that the parts fit: its place, the range and every setting that
// shows in the pictures, the show it was drawn from and the show's markers
// (the joined video's chapters).
void describeSegment(const RenderOptions& options, VideoSettings* video) {
  auto range = [](uint64_t a, uint64_t b) { return std::to_string(a) + "-" + std::to_string(b); };
  std::string markers;
  for (const ShowMarker& marker : gPlaying.show.markers)
    markers += std::to_string(marker.ms) + " " + (marker.name.empty() ? clockText(marker.ms) : marker.name) + "\n";
  size_t dot = options.videoPath.find_last_of("./");
  std::string kind = dot == std::string::npos || options.videoPath[dot] != '.' ? "" : options.videoPath.substr(dot);
  for (char& c : kind) c = char(std::tolower((unsigned char)c));
  video->picturesOnly = true;
  video->tags = {
      {kSegmentTags.part, std::to_string(options.segment) + "/" + std::to_string(options.segments)},
      {kSegmentTags.frames, range(options.partFirst, options.partLast)},
      {kSegmentTags.range, range(options.first, options.last)},
      {kSegmentTags.end, std::to_string(options.to)},
      {kSegmentTags.fps, std::to_string(options.fpsNum) + "/" + std::to_string(options.fpsDen)},
      {kSegmentTags.size, std::to_string(video->width * options.scale) + "x" + std::to_string(video->height * options.scale)},
      {kSegmentTags.encoding, kind + " quality " + std::to_string(options.quality) + " scale " +
                                  std::to_string(options.scale) + " ssaa " + std::to_string(options.ssaa)},
      {kSegmentTags.show, showIdentity()},
      {kSegmentTags.markers, markers},
  };
}

// The sink's state; the pipeline holds a pointer into it.
struct RenderRun {
  const OutputSink* sink = nullptr;
  PngSink png;
  VideoSink clip;
  void* self = nullptr;
  RenderState state;
  uint64_t firstName = 0;  // numbered PNG files are named by grid frame
};

// Hands the sink its frames with PNG numbers on the show's grid.
bool consumeOnGrid(uint64_t index, uint32_t now, const uint8_t* rgb, void* user, std::string* error) {
  const RenderRun* run = static_cast<const RenderRun*>(user);
  return run->sink->frame(index + run->firstName, now, rgb, run->self, error);
}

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
  if (options.segments) describeSegment(options, &run->clip.settings);
  if (!run->sink->open(run->self, sinkSettings(options), &error)) return failure(error);
  if (run->sink == &kPngSink && options.fpsNum) run->firstName = options.partFirst;
  run->state.pipeline = pipelineOpen(run->sink->workers, consumeOnGrid, run, options.ssaa);
  return 0;
}

// Steps through [from, to] at the frame rate, or visits each --at time.
void renderFrames(const RenderOptions& options, RenderState* state) {
  Clock clock;
  clock.source = ClockSource::FixedStep;
  if (options.fpsNum) {
    progressStart(&state->progress, options.partLast - options.partFirst + 1);
    // The clock counts grid frames from the show's start.
    clock.fromMs = 0;
    clock.fpsNum = options.fpsNum;
    clock.fpsDen = options.fpsDen;
    const uint32_t firstMs = gridFrameTime(options.partFirst, options.fpsNum, options.fpsDen);
    if (firstMs > 0) jumpTo(firstMs, options.fpsNum, options.fpsDen);
    clockStart(&clock);
    clock.frame = options.partFirst;
    runFrameLoop(&gPlaying, &clock, gridFrameTime(options.partLast, options.fpsNum, options.fpsDen), renderFrame, state);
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

// A segment stopped by a signal: its file is removed, not finished.
int dropStoppedSegment(const RenderOptions& options, RenderRun* run) {
  std::string error;
  pipelineClose(run->state.pipeline, &error);
  if (run->state.progress.terminal) std::fputc('\n', stderr);
  run->sink->discard(run->self);
  int sig = platformSignal();
  platformClose();
  std::fprintf(stderr, "orvelle render: stopped by %s; segment %d/%d not written (%s)\n", signalName(sig),
               options.segment, options.segments, options.videoPath.c_str());
  return interruptedCode(sig);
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
  checkpointCacheUse(true);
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
  // A segment cut short by a signal would join as a hole: nothing is kept.
  if (options.segments && gQuit) return dropStoppedSegment(options, &run);
  saveCheckpointCache();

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
