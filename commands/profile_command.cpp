// `orvelle profile`: draws a range of the show headless with no output and
// reports the frame times, the worst moments and the cost of each script
// line; --csv writes each frame's times, --plot draws them (profile_plot.cpp).
// Every timed span is closed by glFinish, so the software renderer's deferred
// drawing is counted where it was asked for.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "output/video.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

using Steady = std::chrono::steady_clock;

// Filled by parseProfileOptions before the show is loaded and completed by settleRange after it,
// because bar times and the default end depend on the script.
struct ProfileOptions {
  uint32_t fpsNum = 30, fpsDen = 1;
  uint32_t from = 0, to = 0;  // --to: the show's end unless given
  // Tells an absent --to from a given one; 0 is itself a valid time, so `to` alone could not.
  bool haveTo = false;
  // Hold a time given as bBAR.BEAT until the tempo is known; settleRange turns them into ms in
  // `from` and `to`.
  GridTime fromGrid, toGrid;
  std::string csvPath, plotPath;
  ViewSize size = kDefaultView.frame;
  int ssaa = 1;
  // Set by --size and by --ssaa. While it is false gView is left alone and the report does not
  // mention a frame size.
  bool haveSize = false;
};

// One line's cost in one frame. `entry` is an index into gPlaying.show.lines and into Profile's
// per-entry vectors, not the line number printed to the user; lineOf gives that.
struct EntryCost {
  uint32_t entry;
  float ms;
};

struct FrameRecord {
  uint32_t now;
  double ms;
  std::vector<EntryCost> entries;  // in the order they ran
};

// Gathered while the range is drawn: timeEntry adds each line's cost to `current` and to the
// totals, and endFrame moves `current` into `frames`. The report, CSV and plot only read it
// afterwards.
struct Profile {
  std::vector<FrameRecord> frames;
  std::vector<double> entrySeconds;  // by entry index
  std::vector<uint32_t> entryFrames;
  FrameRecord current;
  // There is one start for all entries, so the before and after calls of the timer must come in
  // pairs and cannot nest.
  Steady::time_point frameStart, entryStart;
};

// timeEntry receives no user pointer, so it reaches the profile through this. It points at a local
// of runProfileCommand and must be set before gEntryTimer is installed and cleared before that
// function returns.
Profile* gProfile = nullptr;

double msSince(Steady::time_point start, Steady::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Called on both sides of a script line. The glFinish before the line keeps drawing queued earlier
// from being charged to it; the one after makes the line's own drawing finish inside its span.
void timeEntry(uint32_t index, bool before) {
  glFinish();
  Steady::time_point now = Steady::now();
  if (before) {
    gProfile->entryStart = now;
    return;
  }
  double ms = msSince(gProfile->entryStart, now);
  // The running totals are in seconds, while frames and their entries are in ms, so the report has
  // to convert when it compares them.
  gProfile->entrySeconds[index] += ms / 1000.0;
  ++gProfile->entryFrames[index];
  gProfile->current.entries.push_back(EntryCost{index, float(ms)});
}

// Closes the frame's span and files the record. The next span starts at the same instant, but
// profileRange's callback moves that start past the progress line.
bool endFrame(uint32_t now, void*) {
  glFinish();
  Steady::time_point end = Steady::now();
  Profile* p = gProfile;
  p->current.now = now;
  p->current.ms = msSince(p->frameStart, end);
  p->frames.push_back(std::move(p->current));
  // A moved-from record has no guaranteed contents, so a fresh one is put in place for the next
  // frame to start with an empty entry list.
  p->current = FrameRecord{};
  p->frameStart = end;
  return true;
}

// The leading :: is needed: inside this namespace the plain name finds this one-argument function
// and hides the global one.
int usageError(const std::string& what) { return ::usageError("orvelle profile", what); }

void printProfileUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle profile [--fps N[/M]] [--from TIME] [--to TIME] [--pak FILE] [--csv FILE]\n"
               "                       [--plot FILE.png|FILE.svg] [--size WxH] [--ssaa K]\n"
               "  draws frames headless and reports the frame times and the heaviest lines\n"
               "  --fps N[/M]     frames a second of music time, N or N/M, up to 1000 (default 30)\n"
               "  --from TIME     the first frame's time (default 0)\n"
               "  --to TIME       no frame after this time (default: the show's end)\n"
               "  --pak FILE      the archive (or show folder) to draw; default as when playing\n"
               "  --csv FILE      also write every frame's times, one frame a line\n"
               "  --plot FILE     also draw frame time over music time, as PNG or SVG by the\n"
               "                  name's ending (.png or .svg)\n"
               "  --size WxH      draw the frames at W x H (default 640 x 480), as render does\n"
               "  --ssaa K        draw them K times larger each way, K from 1 to 4, as render does\n"
               "  TIME: ms of music, m:ss.mmm or bBAR[.BEAT] on the show's tempo\n");
}

// Ignores case and wants something before the ending: "a.png" passes, while a bare ".png" does
// not.
bool endsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Returns 0 to go on, -1 when the help was printed (the caller turns that into exit code 0), or a
// positive exit code after an error message.
int parseProfileOptions(int argc, char** argv, ProfileOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printProfileUsage(stdout);
      return -1;
    }
    // Apart from the help, every option takes one value, so it is consumed here before the option
    // is known. `v` is null when the option is the last argument, and the branches must allow for
    // that.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v) ++i;
    if (arg == "--fps") {
      if (!v || !parseFrameRate(v, &options->fpsNum, &options->fpsDen))
        return usageError("--fps needs N or N/M frames a second, more than 0 and at most 1000");
    } else if (arg == "--from") {
      if (!v || !parseTime(v, &options->from, &options->fromGrid))
        return usageError("--from needs a time (MS, M:SS.mmm or bBAR.BEAT)");
    } else if (arg == "--to") {
      if (!v || !parseTime(v, &options->to, &options->toGrid))
        return usageError("--to needs a time (MS, M:SS.mmm or bBAR.BEAT)");
      options->haveTo = true;
    } else if (arg == "--pak") {
      if (!v || !*v) return usageError("--pak needs a file");
      gPakPath = v;
    } else if (arg == "--size") {
      if (!parseFrameSize(v, &options->size))
        return usageError("--size needs WxH, each from 16 to " + std::to_string(kMaxFrameSide) + " (1920x1080)");
      options->haveSize = true;
    } else if (arg == "--ssaa") {
      uint32_t k = 0;
      // parseMs serves as a plain whole-number reader here; the range check then limits K to 1 to
      // 4.
      if (!v || !parseMs(v, &k) || k < 1 || k > 4) return usageError("--ssaa needs 1, 2, 3 or 4");
      options->ssaa = int(k);
      options->haveSize = true;
    } else if (arg == "--csv") {
      if (!v || !*v) return usageError("--csv needs a file");
      options->csvPath = v;
    } else if (arg == "--plot") {
      if (!v || !(endsWith(v, ".png") || endsWith(v, ".svg")))
        return usageError("--plot needs a file ending in .png or .svg");
      options->plotPath = v;
    } else {
      if (v) --i;
      return usageError("unknown option \"" + arg + "\"");
    }
  }
  // Waits until all options are read, since --size and --ssaa may come in either order and the
  // side limit applies to their product: the default 640 x 480 with --ssaa 2 is drawn at 1280 x
  // 960. gView has to be set before startProfiling loads the show.
  if (options->haveSize) {
    ViewSize drawn;
    if (!supersampledFrame(options->size, options->ssaa, &drawn))
      return usageError("--size with --ssaa " + std::to_string(options->ssaa) + " draws frames of more than " +
                        std::to_string(kMaxFrameSide) + " pixels on a side");
    gView = viewForFrame(drawn);
  }
  // Tested before anything is drawn, so a path that cannot be written ends the command before a
  // long run rather than after it.
  if (!options->csvPath.empty() && !outputFileWritable("orvelle profile", options->csvPath)) return 1;
  if (!options->plotPath.empty() && !outputFileWritable("orvelle profile", options->plotPath)) return 1;
  return 0;
}

// Once the script is read (it may set the show's end). 0, or the exit code.
int settleRange(ProfileOptions* options) {
  // Bar times are resolved first, because the checks below and the comparison of the two ends work
  // on ms.
  if (!resolveGridTime("orvelle profile", "--from", options->fromGrid, &options->from)) return 2;
  if (!resolveGridTime("orvelle profile", "--to", options->toGrid, &options->to)) return 2;
  if (!timeWithinShow("orvelle profile", "--from", options->from)) return 2;
  // The default end has to be filled in before the comparison, or a --from without --to would be
  // compared with 0.
  if (!options->haveTo) options->to = showEndMs();
  if (options->haveTo && !timeWithinShow("orvelle profile", "--to", options->to)) return 2;
  // Equal ends are allowed.
  if (options->from > options->to) {
    std::fprintf(stderr, "orvelle profile: --from lies after --to\n");
    return 2;
  }
  return 0;
}

// This and sceneOf read gPlaying, so the show's lines must remain available until the CSV and the
// plot are written, which happens after platformClose.
int lineOf(uint32_t entry) { return gPlaying.show.lines[entry].line; }
const char* sceneOf(uint32_t entry) {
  return kSceneTable[gPlaying.show.lines[entry].row].name;
}

// Nearest rank: the smallest time at least `percent` of the frames do not exceed.
double percentile(const std::vector<double>& sorted, double percent) {
  // With 5 frames the 50th percentile has rank ceil(2.5) = 3, index 2, and the 99th has rank
  // ceil(4.95) = 5, index 4, the slowest. `sorted` must be ascending.
  size_t rank = size_t(std::ceil(percent / 100.0 * double(sorted.size())));
  // The list must not be empty, or size() - 1 would wrap around; profileRange prints no report
  // without frames.
  return sorted[std::min(sorted.size() - 1, rank ? rank - 1 : 0)];
}

// The active lines of a frame, heaviest first, the first few with their cost.
std::string activeLines(const FrameRecord& frame) {
  // Sorts a copy, as the record keeps its entries in the order they ran. The stable sort leaves
  // equal costs in that order.
  std::vector<EntryCost> costs = frame.entries;
  std::stable_sort(costs.begin(), costs.end(),
                   [](const EntryCost& a, const EntryCost& b) { return a.ms > b.ms; });
  std::string text;
  const size_t shown = 5;
  for (size_t i = 0; i < costs.size() && i < shown; ++i) {
    char item[96];
    std::snprintf(item, sizeof item, "%sline %d %s %.1f", i ? ", " : "", lineOf(costs[i].entry),
                  sceneOf(costs[i].entry), costs[i].ms);
    text += item;
  }
  // With 7 active lines, five are listed and the text ends in ", and 2 lighter".
  if (costs.size() > shown) text += ", and " + std::to_string(costs.size() - shown) + " lighter";
  return text.empty() ? "no active lines" : text;
}

// The range drawn and the spread of the frame times.
void printFrameTimes(const std::vector<FrameRecord>& frames, const ProfileOptions& options,
                     double wallSeconds, double total) {
  std::vector<double> sorted;
  for (const FrameRecord& f : frames) sorted.push_back(f.ms);
  std::sort(sorted.begin(), sorted.end());
  // The frame's size is said when it is not the show's own.
  std::string size;
  if (options.haveSize)
    size = ", " + std::to_string(gView.frame.width) + " x " + std::to_string(gView.frame.height) +
           (options.ssaa > 1 ? " (--ssaa " + std::to_string(options.ssaa) + ")" : "");
  // The end shown is the last frame's time, not --to, so the line stays true when the run was
  // stopped early. The frames a second come from wall time, which also includes the progress line,
  // unlike the frame times.
  std::printf("profile: %s to %s at %u/%u fps%s: %zu frames drawn in %.1f s (%.1f frames a second)\n",
              clockText(options.from).c_str(), clockText(frames.back().now).c_str(), options.fpsNum,
              options.fpsDen, size.c_str(), frames.size(), wallSeconds, double(frames.size()) / wallSeconds);
  size_t worstIndex = 0;
  // The strict comparison keeps the earliest of equally slow frames.
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i].ms > frames[worstIndex].ms) worstIndex = i;
  std::printf("frame time: mean %.2f ms, median %.2f, 90th percentile %.2f, 99th %.2f, worst %.2f at %s\n",
              total / double(frames.size()), percentile(sorted, 50), percentile(sorted, 90),
              percentile(sorted, 99), frames[worstIndex].ms, clockText(frames[worstIndex].now).c_str());
}

struct WorstSecond {
  uint32_t second;
  double meanMs;
  std::vector<uint32_t> lines;  // the entries that cost most in it, heaviest first
};

// The seconds of music with the highest mean frame time, worst first (the
// first of equals).
std::vector<WorstSecond> worstSeconds(const std::vector<FrameRecord>& frames, size_t count) {
  // Groups in one pass, which relies on the frames being in order of music time: frames at 1966,
  // 2000 and 2033 ms fall into seconds 1, 2 and 2.
  std::vector<WorstSecond> seconds;
  for (size_t i = 0; i < frames.size();) {
    uint32_t second = frames[i].now / 1000;
    double sum = 0;
    size_t n = 0;
    std::vector<std::pair<uint32_t, double>> costs;
    // Shares `i` with the outer loop. Its first test always holds, so each group has at least one
    // frame and the mean below does not divide by zero.
    for (; i < frames.size() && frames[i].now / 1000 == second; ++i, ++n) {
      sum += frames[i].ms;
      for (const EntryCost& c : frames[i].entries) {
        // Adds up each entry's cost over the second. A linear search does, as the list holds only
        // the entries that ran in this second.
        auto at = std::find_if(costs.begin(), costs.end(), [&](const auto& e) { return e.first == c.entry; });
        if (at == costs.end()) costs.push_back({c.entry, c.ms});
        else at->second += c.ms;
      }
    }
    std::stable_sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The mean rather than the sum, so a second cut short by the range's edge compares fairly with
    // a full one.
    WorstSecond w{second, sum / double(n), {}};
    for (const auto& c : costs) w.lines.push_back(c.first);
    seconds.push_back(std::move(w));
  }
  std::stable_sort(seconds.begin(), seconds.end(),
                   [](const WorstSecond& a, const WorstSecond& b) { return a.meanMs > b.meanMs; });
  if (seconds.size() > count) seconds.resize(count);
  return seconds;
}

// The second of music with the highest mean frame time.
void printWorstSecond(const std::vector<FrameRecord>& frames) {
  // front() needs at least one frame, which profileRange makes sure of before it asks for the
  // report.
  WorstSecond worst = worstSeconds(frames, 1).front();
  std::printf("worst second: %s to %s, %.2f ms a frame\n", clockText(worst.second * 1000).c_str(),
              clockText(worst.second * 1000 + 1000).c_str(), worst.meanMs);
}

// The slowest frames, at most one per second of music, so one heavy moment
// does not fill the list.
void printWorstMoments(const std::vector<FrameRecord>& frames) {
  // Sorts indices, so the frames themselves stay in music order.
  std::vector<size_t> order(frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frames[a].ms > frames[b].ms; });
  std::printf("worst moments (ms of the frame; active lines with their ms, heaviest first):\n");
  std::vector<uint32_t> picked;
  for (size_t i : order) {
    if (picked.size() == 5) break;
    uint32_t now = frames[i].now;
    bool near = false;
    // The smaller time is taken from the larger because both are unsigned. With 12000 picked, a
    // frame at 12900 is passed over and one at 13000 is kept.
    for (uint32_t t : picked) near = near || (now > t ? now - t : t - now) < 1000;
    if (near) continue;
    picked.push_back(now);
    std::printf("  %s  %7.2f  %s\n", clockText(now).c_str(), frames[i].ms, activeLines(frames[i]).c_str());
  }
}

// The script lines that cost the most over the range; `total` is the ms of all frames.
void printHeaviestLines(const Profile& p, double total) {
  std::vector<uint32_t> entries;
  // Entries that did not run are left out, which also keeps the division by entryFrames below from
  // being by zero.
  for (uint32_t e = 0; e < p.entrySeconds.size(); ++e)
    if (p.entryFrames[e]) entries.push_back(e);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](uint32_t a, uint32_t b) { return p.entrySeconds[a] > p.entrySeconds[b]; });
  double linesTotal = 0;
  for (uint32_t e : entries) linesTotal += p.entrySeconds[e];
  std::printf("heaviest lines (of %.1f s of frames, %.1f s inside the lines):\n", total / 1000.0, linesTotal);
  std::printf("  %6s  %-14s %9s %7s %7s %9s\n", "line", "scene", "total s", "share", "frames", "ms/frame");
  for (size_t i = 0; i < entries.size() && i < 10; ++i) {
    uint32_t e = entries[i];
    // `total` is in ms and the entries in seconds, hence the factor 1000: 2 s of 8000 ms is 100 *
    // 2 * 1000 / 8000 = 25%.
    std::printf("  %6d  %-14s %9.2f %6.1f%% %7u %9.2f\n", lineOf(e), sceneOf(e), p.entrySeconds[e],
                100.0 * p.entrySeconds[e] * 1000.0 / total, p.entryFrames[e],
                1000.0 * p.entrySeconds[e] / p.entryFrames[e]);
  }
}

// Sums the frame times once, for both the mean and the lines' shares. Needs at least one frame.
void printReport(const Profile& p, const ProfileOptions& options, double wallSeconds) {
  double total = 0;
  for (const FrameRecord& f : p.frames) total += f.ms;
  printFrameTimes(p.frames, options, wallSeconds, total);
  printWorstSecond(p.frames);
  printWorstMoments(p.frames);
  printHeaviestLines(p, total);
}

// Clears errno first, so that after a false result finishCsv can tell a real cause from none and
// fall back to EIO.
bool writeCsv(FILE* f, const std::vector<FrameRecord>& frames) {
  errno = 0;
  std::fprintf(f, "frame,music_ms,frame_ms,heaviest_line,heaviest_scene,heaviest_ms,active_lines\n");
  for (size_t k = 0; k < frames.size(); ++k) {
    const FrameRecord& frame = frames[k];
    const EntryCost* heaviest = nullptr;
    std::string lines;
    // Finds the first heaviest entry and gathers the line numbers in the order they ran. They are
    // joined by spaces, so they stay one CSV field.
    for (const EntryCost& c : frame.entries) {
      if (!heaviest || c.ms > heaviest->ms) heaviest = &c;
      lines += (lines.empty() ? "" : " ") + std::to_string(lineOf(c.entry));
    }
    std::fprintf(f, "%zu,%u,%.3f,", k, frame.now, frame.ms);
    // A frame without active lines still writes three commas for the heaviest fields, so every row
    // has the header's seven columns.
    if (heaviest)
      std::fprintf(f, "%d,%s,%.3f,", lineOf(heaviest->entry), sceneOf(heaviest->entry), heaviest->ms);
    else
      std::fprintf(f, ",,,");
    std::fprintf(f, "%s\n", lines.c_str());
  }
  // The flush pushes out buffered text, so a full disk shows up here and not only at fclose.
  return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace

namespace {


// Loads the show headless with the per-line timer in place.
void startProfiling(Profile* profile) {
  // The backend has to be chosen before startShow uses the options.
  gPlatformOptions.backend = BackendKind::Headless;
  startShow();
  // The number of entries is known only once the script is loaded, and the vectors must have their
  // size before timeEntry indexes them.
  uint32_t count = uint32_t(gPlaying.show.entries.size());
  profile->entrySeconds.assign(count, 0.0);
  profile->entryFrames.assign(count, 0);
  // Set before the timer, which dereferences it on each call. Installing both after startShow
  // keeps the loading out of the costs.
  gProfile = profile;
  gEntryTimer = timeEntry;
}

// Draws [from, to] at the frame rate, timing each frame, then prints the report.
void profileRange(const ProfileOptions& options, Profile* profile) {
  Progress progress;
  progressStart(&progress, stepFrameCount(options.from, options.to, options.fpsNum, options.fpsDen));
  Clock clock;
  clock.source = ClockSource::FixedStep;
  clock.fromMs = options.from;
  clock.fpsNum = options.fpsNum;
  clock.fpsDen = options.fpsDen;
  // Uses the same frame rate as the drawing that follows; a range from 0 needs no jump.
  if (options.from > 0) jumpTo(options.from, options.fpsNum, options.fpsDen);
  clockStart(&clock);
  // The progress line shows between frames, outside every timed span.
  struct Step {
    Progress* progress;
    Profile* profile;
  } step{&progress, profile};
  // Captures nothing; its state comes in through `user`, which points at `step` above and so must
  // outlive the loop.
  auto output = [](uint32_t now, void* user) {
    Step* s = static_cast<Step*>(user);
    endFrame(now, nullptr);
    progressShow(s->progress, s->profile->frames.size(), false);
    // Replaces the start that endFrame set, so the time spent on the progress line is not charged
    // to the next frame.
    s->profile->frameStart = Steady::now();
    return true;
  };
  if (gQuit) return;
  // Finishes what loading and the jump left queued, which would otherwise count towards the first
  // frame.
  glFinish();
  profile->frameStart = Steady::now();
  Steady::time_point started = profile->frameStart;
  runFrameLoop(&gPlaying, &clock, options.to, output, &step);
  double wall = std::chrono::duration<double>(Steady::now() - started).count();
  progressShow(&progress, profile->frames.size(), true);
  // Removed once the loop is over, before the report is made from the totals.
  gEntryTimer = nullptr;
  // The report's helpers divide by the number of frames and use front() and back(), so an empty
  // run must not reach them.
  if (!profile->frames.empty()) printReport(*profile, options, wall);
}

// Writes the CSV file under a temporary name and renames it into place, so a
// file from before stays whole until the new one is; false after the message
// when that fails.
bool finishCsv(const std::vector<FrameRecord>& frames, const std::string& path) {
  std::string temporary;
  int fd = createTemporary(path, ".part", &temporary);
  // `code` keeps the first error met; the later steps run or are skipped by it, and it supplies
  // the message.
  int code = fd < 0 ? errno : 0;
  if (fd >= 0) {
    FILE* f = fdopen(fd, "w");
    if (!f) {
      // Saved before close, which may change errno. Only here is the descriptor closed by hand;
      // once fdopen succeeds, fclose closes it.
      code = errno;
      close(fd);
    } else {
      if (!writeCsv(f, frames)) code = errno ? errno : EIO;
      // Closed even after a failed write, but its error is kept only if there was none before.
      if (std::fclose(f) != 0 && !code) code = errno;
    }
    // Only a completely written and closed file replaces the old one; after any failure the
    // temporary file is removed and the old one is untouched.
    if (!code && std::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    if (code) unlink(temporary.c_str());
  }
  if (code) std::fprintf(stderr, "orvelle profile: cannot write %s: %s\n", path.c_str(), std::strerror(code));
  return !code;
}

// The frame times over music time, the worst seconds marked with their
// heaviest lines; false after the message when the file cannot be written.
bool finishPlot(const Profile& p, const ProfileOptions& options, const std::string& path) {
  ProfilePlot plot;
  plot.fromMs = options.from;
  plot.toMs = options.to;
  if (const TempoGrid& tempo = gPlaying.show.tempo; hasGrid(tempo)) {
    // Beat lengths and the first bar are counted in samples at kGridRate. A beat of half of
    // kGridRate samples with 4 beats a bar gives bars of 2000 ms.
    plot.barMs = beatLength(tempo) * tempo.beatsPerBar * 1000.0 / kGridRate;
    plot.firstBarMs = tempo.firstSample * 1000.0 / kGridRate;
  }
  char title[160];
  std::snprintf(title, sizeof title, "frame time, %s to %s at %u/%u fps (%zu frames)",
                clockText(options.from).c_str(), clockText(options.to).c_str(), options.fpsNum,
                options.fpsDen, p.frames.size());
  plot.title = title;
  for (const FrameRecord& f : p.frames) plot.frames.push_back({f.now, f.ms});
  // The five worst seconds at least 3 s apart, so the marks spread over the
  // range instead of stacking on one heavy passage.
  std::vector<WorstSecond> picked;
  // Asks for all the seconds, not just five, because the spacing test may turn down many of the
  // worst before five are found.
  for (WorstSecond& w : worstSeconds(p.frames, p.frames.size())) {
    if (picked.size() == 5) break;
    bool near = false;
    // With second 40 picked, 41 and 42 are too close and 43 is accepted.
    for (const WorstSecond& q : picked) near = near || (w.second > q.second ? w.second - q.second : q.second - w.second) < 3;
    if (!near) picked.push_back(std::move(w));
  }
  for (const WorstSecond& w : picked) {
    PlotMark mark;
    mark.fromMs = w.second * 1000;
    mark.toMs = w.second * 1000 + 1000;
    mark.meanMs = w.meanMs;
    // Two lines at most, to keep the label's box small.
    for (size_t i = 0; i < w.lines.size() && i < 2; ++i)
      mark.lines.push_back("line " + std::to_string(lineOf(w.lines[i])) + " " + sceneOf(w.lines[i]));
    plot.marks.push_back(mark);
  }
  std::string error;
  if (writeProfilePlot(path, plot, &error)) return true;
  std::fprintf(stderr, "orvelle profile: cannot write %s: %s\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace

// Parses the options, loads the show, settles the range, draws and reports, closes the platform
// and only then writes the files. An interrupted run still writes what it measured.
int runProfileCommand(int argc, char** argv) {
  ProfileOptions options;
  if (int code = parseProfileOptions(argc, argv, &options)) return code < 0 ? 0 : code;

  Profile profile;
  startProfiling(&profile);
  if (!gQuit) {
    if (int code = settleRange(&options)) {
      // The hook and the pointer are cleared before leaving, since `profile` is a local and ends
      // with this function.
      gEntryTimer = nullptr;
      gProfile = nullptr;
      platformClose();
      return code;
    }
  }
  profileRange(options, &profile);
  // Read before platformClose. A quit counts as interrupted only when a signal was behind it.
  int sig = platformSignal();
  bool interrupted = gQuit != 0 && sig;
  platformClose();
  gProfile = nullptr;
  bool written = true;
  // The call stands left of && so that it runs whatever `written` holds. Without frames the CSV is
  // just its header, while the plot is skipped.
  if (!options.csvPath.empty()) written = finishCsv(profile.frames, options.csvPath) && written;
  if (!options.plotPath.empty() && !profile.frames.empty())
    written = finishPlot(profile, options, options.plotPath) && written;
  // A failed write takes precedence over the signal's exit code.
  if (!written) return 1;
  if (interrupted) {
    std::fprintf(stderr, "orvelle profile: stopped by %s after %zu frames\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM", profile.frames.size());
    // The shell's convention for a run ended by a signal: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    return 128 + sig;
  }
  return 0;
}
