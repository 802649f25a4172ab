// The usage text every command prints on a wrong call or --help, and the
// reading, writing and checking of music times.
#include <cerrno>
#include <cstdlib>

#include "app/app.h"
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

bool timeWithinShow(const char* who, const char* option, uint32_t ms) {
  uint32_t end = showEndMs();
  if (ms <= end) return true;
  std::fprintf(stderr, "%s: %s %u lies past the show's end at %u ms (%s)\n", who, option, ms, end,
               clockText(end).c_str());
  return false;
}

int settlePlayRange() {
  PlayOptions& o = gPlayOptions;
  if (!timeWithinShow("orvelle", "--from", o.from)) return 2;
  if (!o.toGiven) o.to = showEndMs();
  if (o.toGiven && !timeWithinShow("orvelle", "--to", o.to)) return 2;
  if (o.from > o.to) {
    std::fprintf(stderr, "orvelle: --from lies after --to\n");
    return 2;
  }
  return 0;
}

std::string clockText(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage:\n"
               "  orvelle [--pak FILE|DIR] [--window] [--mute] [--from MS] [--to MS] [--loop]\n"
               "          [--info] [--vsync on|off] [--verbose]\n"
               "      play the show (default archive: orla.pak in the working folder, else the\n"
               "      installed show; --verbose names the archive opened);\n"
               "      keys: Space pause, Left/Right 2 s (Shift: 10 s), Home back to --from,\n"
               "      Page Up/Page Down previous/next cut (where a script line starts),\n"
               "      [ / ] loop from / to here, Backspace back to --from/--to,\n"
               "      Tab overlay, F5 reload (a folder given to --pak reloads on every save), Esc quit\n"
               "  orvelle render --out DIR --at MS[,MS...] [--pak FILE]\n"
               "  orvelle render --out DIR --fps N[/M] [--from MS] [--to MS] [--pak FILE]\n"
               "      draw frames headless into DIR as PNG files\n"
               "  orvelle render --video FILE --fps N[/M] [--from MS] [--to MS] [--scale K]\n"
               "                [--quality Q] [--pak FILE]\n"
               "      draw frames headless into one .mp4, .mkv or .webm file with the music\n"
               "  orvelle profile [--fps N[/M]] [--from MS] [--to MS] [--pak FILE] [--csv FILE]\n"
               "                  [--plot FILE.png|FILE.svg]\n"
               "      draw frames headless and report the frame times and the heaviest lines\n"
               "  orvelle check [--pak FILE]\n"
               "      check the archive's script and data; exit 1 on errors\n"
               "  orvelle beats [--pak FILE|DIR] [--json]\n"
               "      the track's tempo and beats, from the script and detected\n"
               "  orvelle pak create ARCHIVE DIR\n"
               "  orvelle pak list ARCHIVE\n"
               "  orvelle pak extract ARCHIVE DIR [MEMBER...]\n"
               "  orvelle --help | --version   (each command also takes --help)\n"
               "  times are in ms of music and lie within the show; --to defaults to its end\n");
}
