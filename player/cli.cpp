// The command line's shared pieces: music times as ms, m:ss.mmm or bars and
// beats on the show's tempo (read, resolved, checked against the show's
// range, written back), frame rates and the frames of a fixed step, and the
// progress line of a long command.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "player/player.h"
#include "archive/archive.h"
#include "platform/text.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

bool parseMs(const char* text, uint32_t* value) {
  if (!*text || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno || v > 0xffffffffull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool showGrid(const char* who, TempoGrid* grid) {
  static bool said = false;
  if (hasGrid(gPlaying.show.tempo)) {
    *grid = gPlaying.show.tempo;
    return true;
  }
  // The track and its tempo are the music's, which keeps what it found: a
  // player started after this plays that track and has its tempo without
  // looking again.
  if (gMusic.pcm.empty()) musicLoadTrack();
  std::string error = "the track is missing or does not decode";
  TempoGrid found;
  bool have = !gMusic.pcm.empty() && musicTempoNow(&found, &error);
  *grid = found;
  if (!said) {
    said = true;
    if (have)
      std::fprintf(stderr,
                   "%s: the script has no tempo line; bars and beats follow the track's tempo, "
                   "// tempo %.3f %d/%d %.0f\n",
                   who, found.bpm, found.beatsPerBar, found.beatUnit, std::round(found.firstSample));
    else
      std::fprintf(stderr, "%s: the script has no tempo line and the track's was not found (%s)\n", who,
                   error.c_str());
  }
  return have;
}

bool parseTime(const char* text, uint32_t* ms, GridTime* grid) {
  std::string_view t = text;
  *grid = GridTime{};
  if (!t.empty() && t[0] == 'b') {
    size_t point = t.find('.');
    uint64_t bar = 0, beat = 1;
    if (!parseDigits(t.substr(1, point == std::string_view::npos ? point : point - 1), 1000000, &bar) || bar == 0)
      return false;
    if (point != std::string_view::npos && (!parseDigits(t.substr(point + 1), 64, &beat) || beat == 0)) return false;
    grid->bar = int64_t(bar);
    grid->beat = int64_t(beat);
    grid->text = text;
    *ms = 0;
    return true;
  }
  if (t.find(':') != std::string_view::npos) return parseClockMs(t, ms);
  return parseMs(text, ms);
}

bool resolveGridTime(const char* who, const char* option, const GridTime& grid, uint32_t* ms) {
  if (grid.bar == 0) return true;
  TempoGrid found;
  const TempoGrid* tempo = showGrid(who, &found) ? &found : nullptr;
  if (!tempo) {
    std::fprintf(stderr, "%s: %s %s needs the show's tempo: add a \"// tempo BPM\" line to the script\n", who,
                 option, grid.text.c_str());
    return false;
  }
  if (grid.beat > tempo->beatsPerBar) {
    std::fprintf(stderr, "%s: %s %s: a bar has %d beats\n", who, option, grid.text.c_str(), tempo->beatsPerBar);
    return false;
  }
  // The beat's sample as a script line written bBAR.BEAT has it, and the
  // millisecond that line starts in.
  int64_t sample = gridSample(*tempo, (grid.bar - 1) * tempo->beatsPerBar + (grid.beat - 1));
  double at = sample < 0 ? 0.0 : double(samplesToMs(uint32_t(std::min<int64_t>(sample, 0xffffffffll))));
  if (at > double(showEndMs())) {
    std::fprintf(stderr, "%s: %s %s (%.0f ms) lies past the show's end at %u ms (%s)\n", who, option,
                 grid.text.c_str(), at, showEndMs(), clockText(showEndMs()).c_str());
    return false;
  }
  *ms = uint32_t(at);
  return true;
}

bool timeWithinShow(const char* who, const char* option, uint32_t ms) {
  uint32_t end = showEndMs();
  if (ms <= end) return true;
  std::fprintf(stderr, "%s: %s %u lies past the show's end at %u ms (%s)\n", who, option, ms, end,
               clockText(end).c_str());
  return false;
}

bool parseFrameRate(const char* text, uint32_t* num, uint32_t* den) {
  std::string s = text;
  size_t slash = s.find('/');
  uint32_t n = 0, d = 1;
  if (!parseMs(s.substr(0, slash).c_str(), &n)) return false;
  if (slash != std::string::npos && !parseMs(s.substr(slash + 1).c_str(), &d)) return false;
  // Both parts stay small enough for the video time base and 64-bit frame times.
  if (n == 0 || d == 0 || n > 1000000 || d > 1000000 || uint64_t(n) > 1000ull * d) return false;
  *num = n;
  *den = d;
  return true;
}

uint64_t stepFrameCount(uint32_t from, uint32_t to, uint32_t fpsNum, uint32_t fpsDen) {
  // Frame k lies at from + floor(k * 1000 * den / num); count the k up to `to`.
  return ((uint64_t(to - from) + 1) * fpsNum - 1) / (1000ull * fpsDen) + 1;
}

void progressStart(Progress* progress, uint64_t total) {
  progress->total = total;
  progress->terminal = isatty(2) != 0;
  progress->started = std::chrono::steady_clock::now();
  progress->lastShown = progress->started;
  progress->lastTenth = 0;
}

namespace {

std::string minutesSeconds(double seconds) {
  long s = long(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

void progressShow(Progress* progress, uint64_t done, bool last) {
  auto now = std::chrono::steady_clock::now();
  uint64_t total = std::max<uint64_t>(progress->total, 1);
  int tenth = int(std::min<uint64_t>(done, total) * 10 / total);
  if (progress->terminal) {
    // A few updates a second are enough for the eye and cheap on the terminal.
    if (!last && now - progress->lastShown < std::chrono::milliseconds(100)) return;
  } else if (tenth <= progress->lastTenth && !(last && done < progress->total)) {
    // One line per tenth; a run cut short also says where it stopped.
    return;
  }
  progress->lastShown = now;
  progress->lastTenth = tenth;
  double seconds = std::chrono::duration<double>(now - progress->started).count();
  double rate = seconds > 0 ? double(done) / seconds : 0;
  std::string left = rate > 0 ? minutesSeconds(double(progress->total - std::min(done, progress->total)) / rate)
                              : "-:--";
  char line[160];
  std::snprintf(line, sizeof line, "%llu/%llu frames (%d %%), %.1f frames a second, %s left",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(progress->total),
                int(std::min<uint64_t>(done, total) * 100 / total), rate, left.c_str());
  if (progress->terminal)
    std::fprintf(stderr, "\r%-72s%s", line, last ? "\n" : "");
  else
    std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}
