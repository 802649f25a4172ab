// `orvelle render`: the whole start-up on the headless backend, then frames at
// the requested music times through the program's frame loop, each written as
// a PNG.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"
#include "timeline/timeline.h"

namespace {

// Checks the command's options, makes the output folder, starts the show headless and hands
// writeFramePng to the frame loop as its output. With --fps one fixed-step run covers the range
// and files are numbered; with --at each listed time gets a run of its own and names its file. A
// PngOutput carries the pixel buffer and the running count from frame to frame. The command
// returns 2 for a bad call, 1 for a folder or frame that cannot be written, else 0.
struct RenderOptions {
  std::string outDir;
  std::vector<uint32_t> times;  // --at
  uint32_t fps = 0;             // --fps
  uint32_t from = 0;
  uint32_t to = kShowEndMs;
};

bool parseMs(const char* text, uint32_t* value) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull takes a minus sign and wraps the value, so "-18446744073709551615" would read as 1
  // without the sign test. *end catches trailing text and input without digits.
  if (*end || errno || v > 0xffffffffull || text[0] == '-') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "orvelle render: %s\n", what.c_str());
  printUsage(stderr);
  return 2;
}

// An empty item is an error: "100,,200" stores 100, then fails with *bad empty. Times read before
// the bad one stay in the list.
bool parseTimeList(const std::string& list, std::vector<uint32_t>* times, std::string* bad) {
  size_t pos = 0;
  for (;;) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    uint32_t ms;
    if (!parseMs(item.c_str(), &ms)) {
      *bad = item;
      return false;
    }
    times->push_back(ms);
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// Reads the command line into `options`; 0 when it is complete, else the exit code.
int parseRenderOptions(int argc, char** argv, RenderOptions* options) {
  bool haveAt = false, haveFps = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Each known option takes a value, so the next argument is consumed unseen: in "--out --at"
    // the folder is "--at".
    if (v) ++i;
    if (arg == "--out") {
      if (!v || !*v) return usageError("--out needs a folder");
      options->outDir = v;
    } else if (arg == "--pak") {
      if (!v || !*v) return usageError("--pak needs a file");
      gPakPath = v;
    } else if (arg == "--at") {
      if (!v) return usageError("--at needs times in ms");
      haveAt = true;
      std::string bad;
      if (!parseTimeList(v, &options->times, &bad))
        return usageError("bad time in --at: \"" + bad + "\"");
    } else if (arg == "--fps") {
      if (!v || !parseMs(v, &options->fps) || options->fps == 0 || options->fps > 1000)
        return usageError("--fps needs a whole number from 1 to 1000");
      haveFps = true;
    } else if (arg == "--from") {
      if (!v || !parseMs(v, &options->from)) return usageError("--from needs a time in ms");
    } else if (arg == "--to") {
      if (!v || !parseMs(v, &options->to)) return usageError("--to needs a time in ms");
    } else {
      if (v) --i;
      return usageError("unknown option \"" + arg + "\"");
    }
  }
  if (options->outDir.empty()) return usageError("--out is required");
  if (haveAt == haveFps) return usageError("give either --at or --fps");
  // Only --fps uses the range, and stepFrameCount subtracts unsigned, so from must not exceed to.
  if (haveFps && options->from > options->to) return usageError("--from lies after --to");
  return 0;
}

bool makeOutputFolder(const std::string& dir) {
  // The result is ignored because mkdir also fails when the folder exists; the stat below decides.
  // Parent folders are not created.
  mkdir(dir.c_str(), 0777);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "orvelle render: cannot make the folder %s\n", dir.c_str());
    return false;
  }
  return true;
}

// The frame loop's output: each frame read back and written as a PNG.
struct PngOutput {
  std::string outDir;
  bool numbered = false;  // frame-NNNNNN.png by index, else tMS.png by time
  uint64_t total = 0;     // frames expected, for the progress bar
  uint64_t written = 0;
  std::vector<uint8_t> rgb;
};

bool writeFramePng(uint32_t now, void* user) {
  PngOutput* out = static_cast<PngOutput*>(user);
  readBackBuffer(out->rgb.data());
  char name[40];
  // The index is used before it is incremented, so numbering starts at 000000. Two frames at the
  // same time share a name, and the later replaces the earlier.
  if (out->numbered)
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(out->written));
  else
    std::snprintf(name, sizeof name, "/t%u.png", now);
  std::string path = out->outDir + name;
  if (!writePng(path.c_str(), out->rgb.data(), int(gScreenWidth), int(gScreenHeight))) {
    std::fprintf(stderr, "orvelle render: cannot write %s\n", path.c_str());
    return false;
  }
  ++out->written;
  if (out->numbered) {
    // Cells filled out of 40: 30 of 120 frames fill 10. The total is at least 1, so the division
    // holds.
    int filled = int(40 * out->written / out->total);
    std::fprintf(stderr, "\r[%.*s%*s] %llu/%llu", filled, "========================================",
                 40 - filled, "", static_cast<unsigned long long>(out->written),
                 static_cast<unsigned long long>(out->total));
  }
  return true;
}

// Frames of a fixed step from `from` to `to`: k = 0 .. floor((to - from) * fps / 1000).
uint64_t stepFrameCount(uint32_t from, uint32_t to, uint32_t fps) {
  // Both ends count: 0 to 1000 ms at 30 fps gives 30000 / 1000 + 1 = 31. Widening comes before the
  // product, which can pass 32 bits.
  return (uint64_t(to - from) * fps) / 1000 + 1;
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
  RenderOptions options;
  if (int code = parseRenderOptions(argc, argv, &options)) return code;
  if (!makeOutputFolder(options.outDir)) return 1;

  // Must be set before startShow, which opens the platform.
  gPlatformOptions.backend = BackendKind::Headless;
  startShow();

  PngOutput out;
  out.outDir = options.outDir;
  // startShow sets the screen size, so the buffer can only be sized after it.
  out.rgb.resize(size_t(gScreenWidth) * gScreenHeight * 3);
  gFrameCount = 0;
  auto started = std::chrono::steady_clock::now();
  bool failed = false;
  Clock clock;
  clock.source = ClockSource::FixedStep;
  if (options.fps) {
    out.numbered = true;
    out.total = stepFrameCount(options.from, options.to, options.fps);
    clock.fromMs = options.from;
    clock.fpsNum = options.fps;
    clockStart(&clock);
    failed = runFrameLoop(&clock, options.to, writeFramePng, &out).outputFailed;
    std::fprintf(stderr, "\n");
  } else {
    for (uint32_t t : options.times) {
      if (gQuit || failed) break;
      // The run starts and ends at the same time t; the clock is reused, so it is started again
      // for each entry.
      clock.fromMs = t;
      clockStart(&clock);
      failed = runFrameLoop(&clock, t, writeFramePng, &out).outputFailed;
    }
  }
  if (failed) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%u frames rendered, %.2f frames per second on average\n", gFrameCount,
              seconds > 0 ? gFrameCount / seconds : 0.0);
  platformClose();
  return 0;
}
