// The program's usage text (printed on a wrong call or --help; each command
// keeps its own), and the reading, writing and checking of music times: ms,
// m:ss.mmm or bars and beats on the show's tempo, within the show's range.
#include <cerrno>
#include <cstdlib>

#include <cmath>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/text.h"
#include "archive/archive.h"
#include "output/video.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

// Reads music times in three spellings, fits them to the show and prints the usage text. parseTime
// converts plain ms and m:ss.mmm at once, but only records a bar and beat in a GridTime, since
// that needs a tempo. resolveGridTime turns it into ms later, with the grid from showGrid: the
// script's tempo, else one detected in the track. settlePlayRange does this for the play options,
// so it belongs after the options are parsed and once the show's tempo and end are known.
bool parseMs(const char* text, uint32_t* value) {
  // strtoull would skip a leading space and accept a sign, even wrapping a negative number, so
  // these are refused first.
  if (!*text || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno || v > 0xffffffffull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

namespace {

// m:ss[.mmm]: seconds below 60, up to three decimals.
bool parseClock(std::string_view text, uint32_t* ms) {
  size_t colon = text.find(':');
  // Searched from the colon on, so a point before it stays in the minutes and fails the digit
  // check.
  size_t point = text.find('.', colon);
  std::string_view seconds = text.substr(colon + 1, point == std::string_view::npos ? point : point - colon - 1);
  uint64_t m = 0, s = 0, fraction = 0;
  // 71582 is the last whole minute that fits: 71582 * 60000 = 4294920000. Seconds need two digits,
  // so "1:05" passes and "1:5" does not.
  if (!parseDigits(text.substr(0, colon), 71582, &m) || seconds.size() != 2 || !parseDigits(seconds, 59, &s)) return false;
  if (point != std::string_view::npos) {
    std::string_view decimals = text.substr(point + 1);
    if (decimals.empty() || decimals.size() > 3 || !parseDigits(decimals, 999, &fraction)) return false;
    // Scales short fractions to ms: in "1:35.2" the 2 becomes 200.
    for (size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
  }
  uint64_t total = (m * 60 + s) * 1000 + fraction;
  // Still needed in the last minute: 71582:59.999 is 4294979999 ms, past 32 bits.
  if (total > 0xffffffffull) return false;
  *ms = uint32_t(total);
  return true;
}

}  // namespace

const TempoGrid* showGrid(const char* who) {
  static bool looked = false;
  static TempoGrid found;
  if (hasGrid(gPlaying.show.tempo)) return &gPlaying.show.tempo;
  if (!looked) {
    // Set before the attempt, so a failed detection is not repeated either; decoding and its
    // message happen at most once per process.
    looked = true;
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
    std::vector<int16_t> pcm;
    TempoReading reading;
    std::string error = "the track is missing or does not decode";
    // The preset error text stands if loading or decoding fails; detectTempo gets the string to
    // put its own reason there.
    if (data && decodeMp3(data, size, &pcm) && detectTempo(pcm.data(), pcm.size() / 2, &reading, &error)) {
      found = reading.grid;
      std::fprintf(stderr,
                   "%s: the script has no tempo line; bars and beats follow the track's tempo, "
                   "// tempo %.3f %d/%d %.0f\n",
                   who, found.bpm, found.beatsPerBar, found.beatUnit, std::round(found.firstSample));
    } else {
      std::fprintf(stderr, "%s: the script has no tempo line and the track's was not found (%s)\n", who,
                   error.c_str());
    }
    if (data) gArchive.releaseMember(data);
  }
  // After a failed detection found is still without a grid, so callers get null and must test for
  // it.
  return hasGrid(found) ? &found : nullptr;
}

bool parseTime(const char* text, uint32_t* ms, GridTime* grid) {
  std::string_view t = text;
  *grid = GridTime{};
  if (!t.empty() && t[0] == 'b') {
    size_t point = t.find('.');
    // A bar without a beat means its first: "b17" equals "b17.1".
    uint64_t bar = 0, beat = 1;
    // Bar 0 is refused because grid->bar == 0 marks a time that was not given in bars.
    if (!parseDigits(t.substr(1, point == std::string_view::npos ? point : point - 1), 1000000, &bar) || bar == 0)
      return false;
    // 64 is only a coarse limit; resolveGridTime compares the beat with the real bar length once
    // the tempo is known.
    if (point != std::string_view::npos && (!parseDigits(t.substr(point + 1), 64, &beat) || beat == 0)) return false;
    grid->bar = int64_t(bar);
    grid->beat = int64_t(beat);
    grid->text = text;
    *ms = 0;
    // True here means well formed only: *ms stays 0 until resolveGridTime fills it in.
    return true;
  }
  if (t.find(':') != std::string_view::npos) return parseClock(t, ms);
  return parseMs(text, ms);
}

bool resolveGridTime(const char* who, const char* option, const GridTime& grid, uint32_t* ms) {
  // Not a bar time, so *ms already holds the parsed value and is left alone.
  if (grid.bar == 0) return true;
  const TempoGrid* tempo = showGrid(who);
  if (!tempo) {
    std::fprintf(stderr, "%s: %s %s needs the show's tempo: add a \"// tempo BPM\" line to the script\n", who,
                 option, grid.text.c_str());
    return false;
  }
  if (grid.beat > tempo->beatsPerBar) {
    std::fprintf(stderr, "%s: %s %s: a bar has %d beats\n", who, option, grid.text.c_str(), tempo->beatsPerBar);
    return false;
  }
  // A position in samples at 44100 per second, floored to ms below: sample 100 lies at 2.27 ms and
  // gives 2.
  double sample = barBeatSample(*tempo, grid.bar, int(grid.beat));
  // The millisecond the beat sounds in, as the player's clock reads it.
  double at = std::floor(sample * 1000.0 / 44100.0);
  // Compared as a double, before the cast, because converting a value beyond uint32_t is
  // undefined.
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

// Bar times are resolved before the range checks, which need final ms values. Returns 0, or 2 as
// the exit code for a bad call.
int settlePlayRange() {
  PlayOptions& o = gPlayOptions;
  if (!resolveGridTime("orvelle", "--from", o.fromGrid, &o.from)) return 2;
  if (!resolveGridTime("orvelle", "--to", o.toGrid, &o.to)) return 2;
  if (!timeWithinShow("orvelle", "--from", o.from)) return 2;
  // The default needs no range check, being the end itself.
  if (!o.toGiven) o.to = showEndMs();
  if (o.toGiven && !timeWithinShow("orvelle", "--to", o.to)) return 2;
  // Compared last, when both ends are settled; equal times pass.
  if (o.from > o.to) {
    std::fprintf(stderr, "orvelle: --from lies after --to\n");
    return 2;
  }
  return 0;
}

std::string clockText(uint32_t ms) {
  char text[32];
  // 95250 gives 1 minute, 95 % 60 = 35 seconds and 250 ms: "1:35.250", a form parseClock reads
  // back.
  std::snprintf(text, sizeof text, "%u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

void printUsage(FILE* out) {
  // The text is a printf format whose single %s takes the video extensions, so a literal percent
  // sign added here must be doubled.
  std::fprintf(out,
               "usage:\n"
               "  orvelle [--pak FILE|DIR] [--window] [--mute] [--from TIME] [--to TIME] [--loop]\n"
               "          [--info] [--vsync on|off] [--verbose]\n"
               "      play the show (default archive: orla.pak in the working folder, else the\n"
               "      installed show; --verbose names the archive opened);\n"
               "      keys: Space pause, Left/Right 2 s (Shift: 10 s), Home back to --from,\n"
               "      Page Up/Page Down previous/next cut (where a script line starts),\n"
               "      Ctrl+Page Up/Page Down previous/next bar, Ctrl+Left/Right previous/next beat,\n"
               "      M metronome, [ / ] loop from / to here, Backspace back to --from/--to,\n"
               "      Tab overlay (compact, full, off), F1 key list,\n"
               "      F5 reload (a folder given to --pak reloads on every save), Esc quit\n"
               "  orvelle render --out DIR --at TIME[,TIME...] [--pak FILE]\n"
               "  orvelle render --out DIR --fps N[/M] [--from TIME] [--to TIME] [--pak FILE]\n"
               "      draw frames headless into DIR as PNG files\n"
               "  orvelle render --video FILE --fps N[/M] [--from TIME] [--to TIME] [--scale K]\n"
               "                [--quality Q] [--pak FILE]\n"
               "      draw frames headless into one %s file with the music\n"
               "  orvelle profile [--fps N[/M]] [--from TIME] [--to TIME] [--pak FILE] [--csv FILE]\n"
               "                  [--plot FILE.png|FILE.svg]\n"
               "      draw frames headless and report the frame times and the heaviest lines\n"
               "  orvelle check [--pak FILE] [--grid]\n"
               "      check the archive's script and data; exit 1 on errors\n"
               "  orvelle beats [--pak FILE|DIR] [--json]\n"
               "      the track's tempo, beats and first beat, from the script and found in the music\n"
               "  orvelle pak create [--all] ARCHIVE DIR\n"
               "  orvelle pak list ARCHIVE\n"
               "  orvelle pak extract ARCHIVE DIR [MEMBER...]\n"
               "  orvelle --help | --version   (each command also takes --help)\n"
               "  TIME: ms of music (95250), m:ss.mmm (1:35.250) or bBAR[.BEAT] (b17.3, on the script's\n"
               "  \"// tempo\" line, else the track's tempo); times lie within the show, --to defaults\n"
               "  to its end\n",
               videoExtensionList().c_str());
}
