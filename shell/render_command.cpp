// `orvelle render`: the whole start-up on the headless backend, then one
// timeline frame per requested music time, each written as a PNG.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "timeline/timeline.h"

// Renders chosen moments of the show to PNG files without a window. The arguments are checked
// first and turned into a list of music times with file names; one loop then draws each time,
// reads the pixels back, writes the file and presents the frame. The show's state is global, so
// the options must be set before startShow, and the timeline copy is taken after it. Wrong usage
// returns 2, a folder or file that cannot be written returns 1.
void printUsage(FILE* out);

// Accepts a decimal number that fills the whole text and fits 32 bits, and writes the result only
// on success. strtoull would take a minus sign and wrap the value, hence the test for '-'.
static bool parseMs(const char* text, uint32_t* value) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno || v > 0xffffffffull || text[0] == '-') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

static int usageError(const char* what) {
  std::fprintf(stderr, "orvelle render: %s\n", what);
  printUsage(stderr);
  return 2;
}

int runRenderCommand(int argc, char** argv) {
  std::string outDir;
  std::vector<uint32_t> times;
  uint32_t fps = 0, from = 0, to = kShowEndMs;
  bool haveAt = false, haveFps = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so the main loop does not take it for the next option; null means
    // the command line ended first.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    const char* v = nullptr;
    if (arg == "--out") {
      if (!(v = value("--out")) || !*v) return usageError("--out needs a folder");
      outDir = v;
    } else if (arg == "--pak") {
      if (!(v = value("--pak")) || !*v) return usageError("--pak needs a file");
      gShellOptions.pakPath = v;
    } else if (arg == "--at") {
      if (!(v = value("--at"))) return usageError("--at needs times in ms");
      haveAt = true;
      std::string list = v;
      size_t pos = 0;
      // Empty items reach parseMs as empty text and are refused, so "100,,200" and a trailing
      // comma are errors.
      for (;;) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        uint32_t ms;
        if (!parseMs(item.c_str(), &ms)) return usageError(("bad time in --at: \"" + item + "\"").c_str());
        times.push_back(ms);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    } else if (arg == "--fps") {
      if (!(v = value("--fps")) || !parseMs(v, &fps) || fps == 0 || fps > 1000)
        return usageError("--fps needs a whole number from 1 to 1000");
      haveFps = true;
    } else if (arg == "--from") {
      if (!(v = value("--from")) || !parseMs(v, &from)) return usageError("--from needs a time in ms");
    } else if (arg == "--to") {
      if (!(v = value("--to")) || !parseMs(v, &to)) return usageError("--to needs a time in ms");
    } else {
      return usageError(("unknown option \"" + arg + "\"").c_str());
    }
  }
  if (outDir.empty()) return usageError("--out is required");
  // The flags are equal both when neither option was given and when both were.
  if (haveAt == haveFps) return usageError("give either --at or --fps");
  if (haveFps && from > to) return usageError("--from lies after --to");
  // The result is not looked at, because the folder may already exist; the stat below decides.
  // Parent folders are not created.
  mkdir(outDir.c_str(), 0777);
  struct stat st;
  if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "orvelle render: cannot make the folder %s\n", outDir.c_str());
    return 1;
  }

  gShellOptions.backend = BackendKind::Headless;
  startShow();

  std::vector<std::pair<uint32_t, std::string>> frames;
  if (haveAt) {
    for (uint32_t t : times) frames.push_back({t, outDir + "/t" + std::to_string(t) + ".png"});
  } else {
    // Frame k is at floor(k * 1000 / fps) ms; the first one at or after --from.
    uint64_t k = (uint64_t(from) * fps + 999) / 1000;
    // With --fps 30 and --from 101, k starts at (3030 + 999) / 1000 = 4, which is 133 ms; frame 3
    // at 100 ms would be too early. --to is inclusive, and file numbers start at 0 whatever --from
    // is.
    for (uint32_t index = 0;; ++k, ++index) {
      uint64_t t = k * 1000 / fps;
      if (t > to) break;
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06u.png", index);
      frames.push_back({uint32_t(t), outDir + name});
    }
  }

  SceneEntry* entries = timelineWorkingCopy();
  uint32_t count = gSceneWordCount / 8;
  std::vector<uint8_t> rgb(size_t(gScreenWidth) * gScreenHeight * 3);
  // presentFrame counts upwards from here, so the average at the end covers these frames alone.
  gFrameCount = 0;
  auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames.size() && !gQuit; ++i) {
    timelineFrame(entries, count, frames[i].first);
    // The pixels must be read before presentFrame, since a swap may leave the back buffer
    // undefined.
    readBackBuffer(rgb.data());
    if (!writePng(frames[i].second.c_str(), rgb.data(), int(gScreenWidth), int(gScreenHeight))) {
      std::fprintf(stderr, "orvelle render: cannot write %s\n", frames[i].second.c_str());
      return 1;
    }
    presentFrame();
    if (haveFps) {
      // The bar is 40 characters wide: after 5 of 20 frames, 40 * 5 / 20 = 10 are filled.
      int filled = int(40 * (i + 1) / frames.size());
      std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "========================================",
                   40 - filled, "", i + 1, frames.size());
    }
  }
  if (haveFps) std::fprintf(stderr, "\n");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%u frames rendered, %.2f frames per second on average\n", gFrameCount,
              seconds > 0 ? gFrameCount / seconds : 0.0);
  platformClose();
  return 0;
}
