// The program's usage text (printed on a wrong call or --help; each command
// keeps its own), and the player's range once the script is read.
#include <cstdio>
#include <string>

#include "player/player.h"
#include "output/video.h"
#include "timeline/timeline.h"

// Turns the --from and --to options into the final range in ms of music and returns 0, or 2 as the
// exit code once a check fails. It needs the script read, since bar times and the show's end
// depend on it, so runShow calls it after startShow and before playDemo. On a nonzero result
// runShow closes the platform and returns that code without playing.
int settlePlayRange(PlayOptions* options) {
  // The alias writes straight into the caller's struct. A failure can leave it half settled, with
  // from resolved and to not, so the options should not be played after a nonzero return.
  PlayOptions& o = *options;
  // Grid times come first because they may rewrite from and to through the pointers; each check
  // below has to see the final values.
  if (!resolveGridTime("orvelle", "--from", o.fromGrid, &o.from)) return 2;
  if (!resolveGridTime("orvelle", "--to", o.toGrid, &o.to)) return 2;
  if (!timeWithinShow("orvelle", "--from", o.from)) return 2;
  // Without --to the range runs to the show's end. The value comes from the show itself, so only a
  // --to that was given goes through the range check on the next line.
  if (!o.toGiven) o.to = showEndMs();
  if (o.toGiven && !timeWithinShow("orvelle", "--to", o.to)) return 2;
  // Equal ends pass here: --from 5000 --to 5000 is an empty range, refused only with --loop.
  // Ruling out a reversed range first also keeps the subtraction below from going under zero.
  if (o.from > o.to) {
    std::fprintf(stderr, "orvelle: --from lies after --to\n");
    return 2;
  }
  // A shorter loop would only stutter the music: no frame could show it.
  constexpr uint32_t kShortestLoopMs = 17;  // a frame at 60 frames a second
  // From 1000 to 1016 is 16 ms and is refused; to 1017 is 17 ms and passes. The test also covers a
  // defaulted end, so --loop with a --from 10 ms before the show's end fails too, and the message
  // then names an end the user never typed.
  if (o.loop && o.to - o.from < kShortestLoopMs)
    return usageError("orvelle", "--loop needs a range of a frame (" + std::to_string(kShortestLoopMs) +
                                     " ms) or more; --from " + std::to_string(o.from) + " --to " +
                                     std::to_string(o.to) + " is " + std::to_string(o.to - o.from) + " ms");
  return 0;
}

// Returns 2 so that a caller can report and leave in one statement, as the loop check above does.
// The name in who is printed twice, before the message and inside the --help hint, so it must read
// as a command that can be typed; what needs no newline of its own.
int usageError(const char* who, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nsee \"%s --help\" for the options\n", who, what.c_str(), who);
  return 2;
}

// Writes in three steps, because the key list in the middle is built at run time while the text
// around it is fixed. The stream is the caller's choice.
void printUsage(FILE* out) {
  // This text is itself the format string, so a literal percent sign in it must be doubled. The 17
  // ms under --loop and the default orla.pak are typed by hand here and have to follow
  // kShortestLoopMs and gPakPath when those change.
  std::fprintf(out,
               "usage:\n"
               "  orvelle [--pak FILE|DIR] [--window] [--mute] [--from TIME] [--to TIME] [--loop]\n"
               "          [--info] [--edit] [--no-farewell] [--no-cache] [--vsync on|off] [--verbose]\n"
               "          [--size WxH | --desktop]\n"
               "      play the show (full screen unless --window)\n"
               "      --pak FILE|DIR  the archive to play, or a folder holding its members (it then\n"
               "                      reloads on every save); default: orla.pak in the working\n"
               "                      folder, else the installed show\n"
               "      --window        play in a 640 x 480 window, leaving the display mode alone\n"
               "      --size WxH      play in a W x H window, the show drawn natively at that\n"
               "                      size (the 2:1 view the largest that fits, centred)\n"
               "      --desktop       full screen at the display's own size, without switching\n"
               "                      its mode (by default the display switches to 640 x 480)\n"
               "      --mute          play without an audio device, timed by a steady clock\n"
               "      --from TIME     start there, the show as it would be after playing up to there\n"
               "      --to TIME       end there (default: the show's end)\n"
               "      --loop          play from --from to --to (17 ms or more) again and again\n"
               "      --info          start with the full overlay on\n"
               "      --edit          open the timeline workbench, in a window\n"
               "      --no-farewell   say the farewell on standard output only, no box to click\n"
               "                      (as --edit does)\n"
               "      --no-cache      neither read nor write the show's checkpoint cache (also\n"
               "                      ORVELLE_NO_CACHE=1), kept in $XDG_CACHE_HOME/orvelle, else\n"
               "                      ~/.cache/orvelle, so a jump starts from a checkpoint\n"
               "      --vsync on|off  wait for the display's refresh on each frame (default on)\n"
               "      --verbose       name the archive opened and print each start-up stage\n"
               "      keys while playing:\n");
  // Each key line goes through %s instead of serving as the format, so a percent sign in it prints
  // as it is. The eight spaces set the keys under their heading, which has six.
  for (const std::string& line : playerKeyList(true)) std::fprintf(out, "        %s\n", line.c_str());
  // The single %s, in the render --video entry, takes the extension list passed at the end;
  // another conversion would need its argument in matching order. The temporary string behind
  // c_str() lives until the call returns.
  std::fprintf(out,
               "      in the workbench: Down/Up select a line playing, . / , move it a beat\n"
               "      later/earlier, > / < a bar, Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo, C cost\n"
               "      view; drag a bar, its ends or its fade corners (snapped to beats, Shift:\n"
               "      quarter beats, Alt: free); edits are written to the script of a folder\n"
               "      given to --pak (an archive is read-only), which reloads on every save\n"
               "  orvelle --help | --version\n"
               "      --help          this text (each command also takes --help)\n"
               "      --version       the program's version\n"
               "  orvelle render --out DIR --at TIME[,TIME...] [--pak FILE]\n"
               "  orvelle render --out DIR --fps N[/M] [--from TIME] [--to TIME] [--pak FILE]\n"
               "      draw frames headless into DIR as PNG files\n"
               "  orvelle render --video FILE --fps N[/M] [--from TIME] [--to TIME] [--scale K]\n"
               "                [--quality Q] [--pak FILE]\n"
               "      draw frames headless into one %s file with the music\n"
               "  orvelle render --video PART --fps N[/M] --segment I/COUNT [--from TIME] [--to TIME]\n"
               "                [--frames A-B] [--size WxH] [--quality Q] [--pak FILE]\n"
               "      draw the I-th of COUNT pieces of the range, pictures only, for join\n"
               "  orvelle join OUT PART... [--pak FILE]\n"
               "      join the pieces into one video: pictures copied, the music encoded once\n"
               "  orvelle profile [--fps N[/M]] [--from TIME] [--to TIME] [--pak FILE] [--csv FILE]\n"
               "                  [--plot FILE.png|FILE.svg]\n"
               "      draw frames headless and report the frame times and the heaviest lines\n"
               "  orvelle check [--pak FILE] [--grid] [--format text|gcc|json]\n"
               "      check the archive's script and data; exit 1 on errors\n"
               "  orvelle beats [--pak FILE|DIR] [--json]\n"
               "      the track's tempo, beats and first beat, from the script and found in the music\n"
               "  orvelle publish SHOW (--out DIR | --zip FILE | --single-file FILE.html)...\n"
               "                  [--title TEXT] [--poster TIME] [--url ADDRESS]\n"
               "      the show as a web page: a site, a zip of it or one HTML file\n"
               "  orvelle convert --samples [--pak FILE|DIR]\n"
               "      print the script with every time in samples, for readers that know no other form\n"
               "  orvelle pak create [--all] ARCHIVE DIR\n"
               "  orvelle pak list ARCHIVE\n"
               "  orvelle pak extract ARCHIVE DIR [MEMBER...]\n"
               "      make, list and unpack archives\n"
               "  orvelle new DIR [--music FILE] [--title TEXT]\n"
               "      make a show folder that plays at once: the track (WAV, FLAC, Ogg, Opus, MP3;\n"
               "      without --music a synthesized one), its tempo and a starter script\n"
               "  TIME: ms of music (95250), m:ss.mmm (1:35.250) or bBAR[.BEAT] (b17.3, on the script's\n"
               "  \"// tempo\" line, else the track's tempo); times lie within the show, --to defaults\n"
               "  to its end\n",
               videoExtensionList().c_str());
}
