// `orvelle check [--pak FILE]`: runs the start-up (script, assets,
// precalculation) headless with the parser in check mode, so every problem of
// the script is listed, checks that the music decodes and that the archive
// was whole, then exits 1 if there was any error (128 + the signal when
// SIGINT or SIGTERM stopped it).
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

void printCheckUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle check [--pak FILE] [--grid]\n"
               "  reads the show as the player would and lists every problem of its script and\n"
               "  data; exit 1 on errors\n"
               "  --pak FILE      the archive (or show folder) to check; default as when playing\n"
               "  --grid          also list the line times that lie near a beat but not on it\n");
}

// The music is the show's only clock: without a track that decodes the
// player runs on no music at all, and a short one stops the clock early.
void checkMusic() {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
  if (!data && gArchive.damaged()) return;  // the damage is the error
  std::vector<int16_t> pcm;
  bool decoded = data && decodeMp3(data, size, &pcm);
  gArchive.releaseMember(data);
  if (!decoded) {
    std::fprintf(stderr, "quorrin.mp3: %s; the show has no clock\n",
                 data ? "Bad Music File (no MP3 audio decodes)" : "Missing Music File");
    ++gPlaying.show.errors;
    return;
  }
  uint64_t bytes = uint64_t(pcm.size()) * sizeof(int16_t);
  uint32_t trackMs = bytesToMs(bytes > 0xffffffffu ? 0xffffffffu : uint32_t(bytes));
  // The show ends once the clock passes its end; a track no longer than
  // that never lets it.
  const uint32_t endMs = showEndMs();
  if (trackMs <= endMs) {
    std::fprintf(stderr,
                 "quorrin.mp3: warning: the track ends at %u:%02u, before the show ends at "
                 "%u:%02u; the picture holds at its end until Esc\n",
                 trackMs / 60000, trackMs / 1000 % 60, endMs / 60000, endMs / 1000 % 60);
    ++gPlaying.show.warnings;
  }
}

// --grid: the lines that start or end near a beat (within an eighth of one)
// but play at another millisecond than the beat, most likely a beat meant and
// a number mistyped. Returns how many were listed.
int listOffGrid() {
  TempoGrid found;
  if (!showGrid("orvelle check", &found)) return 0;
  const TempoGrid* grid = &found;
  const double beat = beatLength(*grid);
  int listed = 0;
  for (const ShowLine& line : gPlaying.show.lines) {
    const struct {
      const char* what;
      uint32_t at;
    } times[] = {{"start", line.samples[0]}, {"end", line.samples[1]}};
    for (const auto& t : times) {
      // A bar time off the beat (b17.3+60) is off it on purpose.
      const ScriptSpan span = line.times[&t == times ? 0 : 1];
      if (gPlaying.show.document && spanText(*gPlaying.show.document, span).substr(0, 1) == "b") continue;
      int64_t index = std::llround((double(t.at) - grid->firstSample) / beat);
      if (index < 0) continue;
      double beatAt = beatSample(*grid, index);
      double off = double(t.at) - beatAt;
      // On the beat is what plays on the beat's own millisecond.
      bool sameMs = samplesToMs(t.at) == samplesToMs(uint32_t(std::llround(std::max(0.0, beatAt))));
      if (std::fabs(off) > beat / 8 || sameMs) continue;
      std::fprintf(stderr, "veskar.demo:%d: %s is %.0f samples %s bar %lld beat %lld\n", line.line, t.what,
                   std::fabs(off), off > 0 ? "after" : "before",
                   static_cast<long long>(index / grid->beatsPerBar + 1),
                   static_cast<long long>(index % grid->beatsPerBar + 1));
      ++listed;
    }
  }
  return listed;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  bool grid = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printCheckUsage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--grid"))
      grid = true;
    else if (!std::strcmp(argv[i], "--pak") && i + 1 < argc && argv[i + 1][0])
      pakPath = argv[++i];
    else if (!std::strcmp(argv[i], "--pak"))
      return usageError("orvelle check", "--pak needs a file");
    else
      return usageError("orvelle check", "unknown option \"" + printable(argv[i]) + "\"");
  }
  gPlatformOptions.backend = BackendKind::Headless;
  gPakPath = pakPath;
  // A missing archive or loading picture is still fatal here: both come
  // before the script.
  startShow({.check = true});
  platformClose();
  // A signal is seen once the start-up is through; what was checked so far
  // is printed, but the run proves nothing.
  if (int sig = platformSignal()) {
    std::fprintf(stderr, "orvelle check: stopped by %s; the check is incomplete\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + sig;
  }
  if (!gArchive.damaged()) checkMusic();
  if (gArchive.damaged()) {
    // The load that found the damage has printed it.
    std::fprintf(stderr, "%s: the archive is damaged, so the show cannot be checked whole\n",
                 pakPath.c_str());
    ++gPlaying.show.errors;
  }
  if (grid && !gArchive.damaged()) {
    int off = listOffGrid();
    std::fprintf(stderr, "veskar.demo: %d line time(s) near a beat but not on it\n", off);
  }
  std::fprintf(stderr, "veskar.demo: %d error(s), %d warning(s), %zu entries\n",
               gPlaying.show.errors, gPlaying.show.warnings, gPlaying.show.entries.size());
  return gPlaying.show.errors > 0 ? 1 : 0;
}
