// `orvelle check [--pak FILE]`: runs the start-up (script, assets,
// precalculation) headless with the parser in check mode, so every problem of
// the script is listed, checks that the music decodes and that the archive
// was whole, then exits 1 if there was any error (128 + the signal when
// SIGINT or SIGTERM stopped it).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

namespace {

void printCheckUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle check [--pak FILE]\n"
               "  checks the archive's script and data; exit 1 on errors\n");
}

int usage() {
  printCheckUsage(stderr);
  return 2;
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
    ++gScriptErrorCount;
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
    ++gScriptWarningCount;
  }
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printCheckUsage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--pak") && i + 1 < argc)
      pakPath = argv[++i];
    else
      return usage();
  }
  gPlatformOptions.backend = BackendKind::Headless;
  gPakPath = pakPath;
  gScriptCheckMode = true;
  // A missing archive or loading picture is still fatal here: both come
  // before the script.
  startShow();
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
    ++gScriptErrorCount;
  }
  std::fprintf(stderr, "veskar.demo: %d error(s), %d warning(s), %u entries\n",
               gScriptErrorCount, gScriptWarningCount, gSceneWordCount / 8);
  return gScriptErrorCount > 0 ? 1 : 0;
}
