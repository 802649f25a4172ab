// Script write-back for the timeline editor: the times of one scene line
// rewritten in place, moves and snaps on the beat grid, and saving with an
// undo history that never overwrites a file changed behind its back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "platform/text.h"
#include "timeline/tempo.h"

namespace {

// Computes new times for a scene line, rewrites them in the script text and saves that text with
// undo and redo. editLineTimes works in memory only; moveLineBy and snapToGrid supply sample
// positions for it. A ScriptHistory, filled by historyOpen, holds the text last seen on disk and
// two stacks of before/after texts; save, undo and redo compare the file with that text before
// writing. Failures return false with a message through refuse. These names follow the index order
// shared by the four-element time arrays.
const char* const kTimeNames[4] = {"start", "end", "fade-in end", "fade-out start"};

// Lets a failing path set its message and return in one statement; error may be null.
bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The whole file, or false with *error (a missing file included).
bool readScriptFile(const std::string& path, std::string* text, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(error, "cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      int code = errno;
      close(fd);
      return refuse(error, "cannot read " + path + ": " + std::strerror(code));
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  *text = std::move(bytes);
  return true;
}

const char* const kChangedOnDisk = "the script changed on disk; the edit history was dropped";

// Before any write: the file must still hold what we last saw. If it does
// not, the history goes and the file's bytes become the new base.
bool fileUnchanged(ScriptHistory* history, std::string* error) {
  std::string now;
  if (!readScriptFile(history->path, &now, error)) return false;
  if (now == history->text) return true;
  // Each step holds a whole script, so replaying one would wipe out the outside change. This call
  // still fails, but the new bytes become the base, and the next edit has to be built from them.
  history->done.clear();
  history->undone.clear();
  history->text = std::move(now);
  return refuse(error, kChangedOnDisk);
}

}  // namespace

bool editLineTimes(const std::string& text, const ScriptSpan times[4], const uint32_t oldSamples[4],
                   const uint32_t newSamples[4], bool fadesWithItsTimes, std::string* out,
                   std::string* error) {
  // The spans must still hold the numbers the show was read with, in order
  // and without overlap (a rewrite shifts every later offset).
  uint64_t previousEnd = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t begin = times[i].offset, end = begin + times[i].length;
    uint64_t value = 0;
    // The bounds are tested before substr, which throws when begin lies past the end of the text.
    if (times[i].length == 0 || end > text.size() || begin < previousEnd ||
        !parseDigits(std::string_view(text).substr(begin, times[i].length),
                     std::numeric_limits<uint32_t>::max(), &value) ||
        value != oldSamples[i])
      return refuse(error, std::string("the script text changed: its ") + kTimeNames[i] +
                               " is no longer " + std::to_string(oldSamples[i]));
    previousEnd = end;
  }
  const uint32_t* s = newSamples;
  if (s[1] < s[0])
    return refuse(error, "the entry would end at " + std::to_string(s[1]) + ", before it starts at " +
                             std::to_string(s[0]));
  if (fadesWithItsTimes)
    for (int i = 2; i < 4; ++i)
      if (s[i] < s[0] || s[i] > s[1])
        return refuse(error, std::string("the ") + kTimeNames[i] + " " + std::to_string(s[i]) +
                                 " would lie outside the entry's span, " + std::to_string(s[0]) +
                                 " to " + std::to_string(s[1]));
  std::string result;
  // Four numbers of at most ten digits each cannot add more than 40 bytes.
  result.reserve(text.size() + 40);
  size_t copied = 0;
  for (int i = 0; i < 4; ++i) {
    if (newSamples[i] == oldSamples[i]) continue;  // keeps its digits as written
    // Offsets refer to the old text, so a longer number does not disturb later spans. With "900"
    // at offset 10 becoming 1000, bytes up to 10 are copied, then "1000", and copying resumes at
    // 13.
    result.append(text, copied, times[i].offset - copied);
    result += std::to_string(newSamples[i]);
    copied = size_t(times[i].offset) + times[i].length;
  }
  result.append(text, copied, std::string::npos);
  *out = std::move(result);
  return true;
}

bool moveLineBy(uint32_t samples[4], int64_t deltaSamples, bool fadesWithItsTimes, std::string* error) {
  int count = fadesWithItsTimes ? 4 : 2;
  // Worked out in a copy, so a refused move leaves all of samples as it was. Without
  // fadesWithItsTimes the two fade times stay put.
  uint32_t moved[4] = {samples[0], samples[1], samples[2], samples[3]};
  for (int i = 0; i < count; ++i) {
    int64_t at = int64_t(samples[i]) + deltaSamples;
    if (at < 0)
      return refuse(error, std::string("the ") + kTimeNames[i] + " would fall before the start of the music");
    if (at > int64_t(std::numeric_limits<uint32_t>::max()))
      return refuse(error, std::string("the ") + kTimeNames[i] + " would lie past the longest time a script holds");
    moved[i] = uint32_t(at);
  }
  for (int i = 0; i < 4; ++i) samples[i] = moved[i];
  return true;
}

uint32_t snapToGrid(const TempoGrid& grid, uint32_t sample, int perBeat) {
  if (!hasGrid(grid) || perBeat < 1) return sample;
  double step = beatLength(grid) / perBeat;
  // With the first beat at 1000 and a step of 500, sample 1700 is 1.4 steps on and snaps to 1500.
  // With the first beat at 600 and a step of 1000, sample 0 rounds to -400, which the loop below
  // lifts to 600.
  double at = grid.firstSample + std::round((double(sample) - grid.firstSample) / step) * step;
  // Grid points before the music or past 32 bits fall back to the nearest that exist.
  while (at < 0) at += step;
  while (at > double(std::numeric_limits<uint32_t>::max())) at -= step;
  return uint32_t(std::lround(at));
}

bool saveScriptAtomically(const std::string& path, const std::string& text, std::string* error) {
  // Cleared so that a stale code is not reported when the write fails without setting errno.
  errno = 0;
  if (writeWholeFile(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()))
    return true;
  int code = errno;
  return refuse(error, "cannot write " + path + (code ? std::string(": ") + std::strerror(code) : ""));
}

bool historyOpen(ScriptHistory* history, const std::string& path, std::string* error) {
  std::string text;
  if (!readScriptFile(path, &text, error)) return false;
  // Assigned only after the read succeeded, so a failed open keeps the previous history.
  history->path = path;
  history->text = std::move(text);
  history->done.clear();
  history->undone.clear();
  return true;
}

bool historySave(ScriptHistory* history, const std::string& after, std::string* error) {
  if (!fileUnchanged(history, error)) return false;
  if (!saveScriptAtomically(history->path, after, error)) return false;
  // history->text is still the old script here, so this must come before it is replaced below.
  history->done.push_back({history->text, after});
  // The undone steps started from a text that this save has just replaced.
  history->undone.clear();
  history->text = after;
  return true;
}

bool historyUndo(ScriptHistory* history, std::string* error) {
  if (history->done.empty()) return refuse(error, "nothing to undo");
  // A changed file empties the stack, so back() may be read only once this has passed.
  if (!fileUnchanged(history, error)) return false;
  // A copy, since pop_back destroys the element; it is popped only after the write succeeded, so a
  // failed undo can be tried again.
  ScriptEditStep step = history->done.back();
  if (!saveScriptAtomically(history->path, step.before, error)) return false;
  history->done.pop_back();
  history->text = step.before;
  history->undone.push_back(std::move(step));
  return true;
}

bool historyRedo(ScriptHistory* history, std::string* error) {
  if (history->undone.empty()) return refuse(error, "nothing to redo");
  if (!fileUnchanged(history, error)) return false;
  // The step undone last comes first: after saves A to B to C and two undos, redo writes B, then
  // C.
  ScriptEditStep step = history->undone.back();
  if (!saveScriptAtomically(history->path, step.after, error)) return false;
  history->undone.pop_back();
  history->text = step.after;
  history->done.push_back(std::move(step));
  return true;
}
