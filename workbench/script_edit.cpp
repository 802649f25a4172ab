// Script write-back for the timeline editor: the times of one scene line
// rewritten in place, typed times, moves and snaps on the beat grid, and
// saving with an undo history of small steps that never overwrites a file
// changed behind its back and follows changes that leave its steps alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "workbench/workbench.h"
#include "output/video.h"
#include "platform/printable.h"
#include "platform/text.h"
#include "timeline/script.h"
#include "timeline/tempo.h"

namespace {

const char* const kTimeNames[4] = {"start", "end", "fade-in end", "fade-out start"};
constexpr uint32_t kLatest = std::numeric_limits<uint32_t>::max();

bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string linkRefusal(const std::string& path) {
  return path + " is a symbolic link; a show folder's members are never read or written through one";
}

// The whole file, or false with *error (a missing file included). Never
// through a link: the folder show does not read one either.
bool readScriptFile(const std::string& path, std::string* text, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    struct stat st;
    if (code == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return refuse(error, linkRefusal(path));
    return refuse(error, "cannot read " + path + ": " + std::strerror(code));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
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

const char* const kChangedKept = "the script changed on disk; nothing written";
const char* const kChangedDropped = "the script changed on disk; the edit history was dropped";

// Before any write: the file must still hold what we last saw. If it does
// not, nothing is written and the history follows the file where it can.
bool fileUnchanged(ScriptHistory* history, std::string* error) {
  std::string now;
  if (!readScriptFile(history->path, &now, error)) return false;
  if (now == history->text) return true;
  return refuse(error, historyRebase(history, now) ? kChangedKept : kChangedDropped);
}

// Where two texts differ: [begin, oldEnd) of `a` became [begin, newEnd) of `b`.
struct Change {
  size_t begin = 0, oldEnd = 0, newEnd = 0;
};
Change changeBetween(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < n && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  return {prefix, a.size() - suffix, b.size() - suffix};
}

void forgetOldest(ScriptHistory* history) {
  // The newest step stays whatever its size: one undo is always there.
  while (history->done.size() > 1 &&
         (history->done.size() > kMaxHistorySteps || history->bytes > kMaxHistoryBytes)) {
    const ScriptEditStep& oldest = history->done.front();
    history->bytes -= oldest.before.size() + oldest.after.size();
    history->done.erase(history->done.begin());
  }
}

void forgetAll(ScriptHistory* history) {
  history->done.clear();
  history->undone.clear();
  history->bytes = 0;
}

// The step's `from` bytes at its offset in history->text replaced by its `to`
// bytes and saved; false with *error (the text left alone).
bool applyStep(ScriptHistory* history, const ScriptEditStep& step, bool undo, std::string* error) {
  const std::string& from = undo ? step.after : step.before;
  const std::string& to = undo ? step.before : step.after;
  if (step.offset > history->text.size() || history->text.compare(size_t(step.offset), from.size(), from) != 0)
    return refuse(error, "the edit history does not fit the script any more");
  std::string text = history->text;
  text.replace(size_t(step.offset), from.size(), to);
  if (!saveScriptAtomically(history->path, text, error)) return false;
  history->text = std::move(text);
  return true;
}

// The start of the line `offset` lies on.
size_t lineStart(const std::string& text, size_t offset) {
  size_t at = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return offset == 0 || at == std::string::npos ? 0 : at + 1;
}

// The statement of `lines` whose line begins at `offset`, or -1.
int statementAt(const std::vector<ShowLine>& lines, size_t offset) {
  auto at = std::lower_bound(lines.begin(), lines.end(), offset,
                             [](const ShowLine& l, size_t value) { return l.text.offset < value; });
  return at != lines.end() && at->text.offset == offset ? int(at - lines.begin()) : -1;
}

}  // namespace

bool editLineTimes(const std::string& text, const ScriptSpan times[4], const uint32_t oldSamples[4],
                   const uint32_t newSamples[4], bool fadesWithItsTimes, std::string* out,
                   std::string* error) {
  // The spans must still hold the numbers the show was read with, in order
  // and without overlap (a rewrite shifts every later offset). They are read
  // as the parser reads them, so whatever it took can be edited.
  uint64_t previousEnd = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t begin = times[i].offset, end = begin + times[i].length;
    uint32_t value = 0;
    if (times[i].length == 0 || end > text.size() || begin < previousEnd ||
        !parseUnsigned32(std::string_view(text).substr(begin, times[i].length), &value) || value != oldSamples[i])
      return refuse(error, std::string("the script text changed: its ") + kTimeNames[i] + " is no longer " +
                               std::to_string(oldSamples[i]));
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
  result.reserve(text.size() + 40);
  size_t copied = 0;
  for (int i = 0; i < 4; ++i) {
    if (newSamples[i] == oldSamples[i]) continue;  // keeps its digits as written
    result.append(text, copied, times[i].offset - copied);
    result += timeInForm(std::string_view(text).substr(times[i].offset, times[i].length), newSamples[i], TempoGrid{});
    copied = size_t(times[i].offset) + times[i].length;
  }
  result.append(text, copied, std::string::npos);
  *out = std::move(result);
  return true;
}

bool editDocumentTimes(const ScriptDocument& document, const ScriptSpan times[4], const uint32_t oldSamples[4],
                       const uint32_t newSamples[4], bool fadesWithItsTimes, ScriptDocument* out,
                       std::string* error) {
  std::string after;
  if (!editLineTimes(document.text, times, oldSamples, newSamples, fadesWithItsTimes, &after, error)) return false;
  *out = parseDocument(std::move(after), document.table, document.rows);
  return true;
}

bool typedTime(const uint32_t samples[4], int field, std::string_view typed, bool fadesWithItsTimes,
               uint32_t out[4], std::string* error) {
  const std::string name = kTimeNames[field];
  std::string_view digits = typed;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // Leading zeros are no reason to refuse; only what the number is counts.
  size_t zeros = 0;
  while (zeros + 1 < digits.size() && digits[zeros] == '0') ++zeros;
  uint64_t value = 0;
  if (!parseDigits(digits.substr(zeros), kLatest, &value) || zeros == digits.size())
    return refuse(error, "the " + name + " must be a whole number of samples, 0 to " + std::to_string(kLatest) +
                             ", not \"" + printable(typed) + "\"");
  const uint32_t v = uint32_t(value);
  uint32_t t[4] = {samples[0], samples[1], samples[2], samples[3]};
  t[field] = v;
  // Fades that sat on the start or end being retyped go with it.
  if (fadesWithItsTimes && field < 2)
    for (int i = 2; i < 4; ++i)
      if (samples[i] == samples[field]) t[i] = v;
  const std::string said = "the " + name + " " + std::to_string(v);
  if (field == 0 && v > t[1])
    return refuse(error, said + " would lie after the end " + std::to_string(t[1]));
  if (field == 1 && v < t[0])
    return refuse(error, said + " would lie before the start " + std::to_string(t[0]));
  if (fadesWithItsTimes) {
    for (int i = 2; i < 4; ++i) {
      if (field == 0 && t[i] < v)
        return refuse(error, said + " would lie after the " + kTimeNames[i] + " " + std::to_string(t[i]));
      if (field == 1 && t[i] > v)
        return refuse(error, said + " would lie before the " + kTimeNames[i] + " " + std::to_string(t[i]));
    }
    if (field >= 2 && (v < t[0] || v > t[1]))
      return refuse(error, said + " would lie outside the entry's span, " + std::to_string(t[0]) + " to " +
                               std::to_string(t[1]));
  }
  for (int i = 0; i < 4; ++i) out[i] = t[i];
  return true;
}

bool moveLineBy(uint32_t samples[4], int64_t deltaSamples, bool fadesWithItsTimes, std::string* error) {
  int count = fadesWithItsTimes ? 4 : 2;
  uint32_t moved[4] = {samples[0], samples[1], samples[2], samples[3]};
  for (int i = 0; i < count; ++i) {
    int64_t at = int64_t(samples[i]) + deltaSamples;
    if (at < 0)
      return refuse(error, std::string("the ") + kTimeNames[i] + " would fall before the start of the music");
    if (at > int64_t(kLatest))
      return refuse(error, std::string("the ") + kTimeNames[i] + " would lie past the longest time a script holds");
    moved[i] = uint32_t(at);
  }
  for (int i = 0; i < 4; ++i) samples[i] = moved[i];
  return true;
}

uint32_t snapToGrid(const TempoGrid& grid, uint32_t sample, int perBeat) {
  if (!hasGrid(grid) || perBeat < 1) return sample;
  double step = beatLength(grid) / perBeat;
  double at = grid.firstSample + std::round((double(sample) - grid.firstSample) / step) * step;
  // Grid points before the music or past 32 bits fall back to the nearest that exist.
  while (at < 0) at += step;
  while (at > double(kLatest)) at -= step;
  return uint32_t(std::lround(at));
}

bool saveScriptAtomically(const std::string& path, const std::string& text, std::string* error) {
  const std::string cannot = "cannot write " + path + ": ";
  struct stat was;
  bool exists = lstat(path.c_str(), &was) == 0;
  if (!exists && errno != ENOENT) return refuse(error, cannot + std::strerror(errno));
  if (exists) {
    if (S_ISLNK(was.st_mode)) return refuse(error, linkRefusal(path) + "; nothing written");
    if (!S_ISREG(was.st_mode)) return refuse(error, cannot + "it is not a regular file");
    if ((was.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", unsigned(was.st_mode & 07777));
      return refuse(error, cannot + "it is read-only (mode " + mode + ")");
    }
  }
  std::string temporary;
  int fd = createTemporary(path, ".tmp", &temporary);
  if (fd < 0) return refuse(error, cannot + std::strerror(errno));
  std::string why;
  // The new file takes the old one's owner, then its mode (a change of owner
  // clears set-id bits).
  struct stat made;
  if (exists && fstat(fd, &made) == 0 && (made.st_uid != was.st_uid || made.st_gid != was.st_gid) &&
      fchown(fd, made.st_uid != was.st_uid ? was.st_uid : uid_t(-1), made.st_gid != was.st_gid ? was.st_gid : gid_t(-1)) != 0)
    why = "its owner " + std::to_string(was.st_uid) + ":" + std::to_string(was.st_gid) + " cannot be kept (" +
          std::strerror(errno) + ")";
  if (why.empty() && exists && fchmod(fd, was.st_mode & 07777) != 0) why = std::strerror(errno);
  for (size_t done = 0; why.empty() && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) why = std::strerror(n < 0 ? errno : ENOSPC);
    else done += size_t(n);
  }
  if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (why.empty() && rename(temporary.c_str(), path.c_str()) != 0) why = std::strerror(errno);
  if (why.empty()) return true;
  unlink(temporary.c_str());
  return refuse(error, cannot + why);
}

bool historyOpen(ScriptHistory* history, const std::string& path, std::string* error) {
  std::string text;
  if (!readScriptFile(path, &text, error)) return false;
  history->path = path;
  history->text = std::move(text);
  forgetAll(history);
  return true;
}

bool historySave(ScriptHistory* history, const std::string& after, std::string* error) {
  if (!fileUnchanged(history, error)) return false;
  if (!saveScriptAtomically(history->path, after, error)) return false;
  Change c = changeBetween(history->text, after);
  ScriptEditStep step{c.begin, history->text.substr(c.begin, c.oldEnd - c.begin), after.substr(c.begin, c.newEnd - c.begin)};
  for (const ScriptEditStep& gone : history->undone) history->bytes -= gone.before.size() + gone.after.size();
  history->undone.clear();
  history->bytes += step.before.size() + step.after.size();
  history->done.push_back(std::move(step));
  history->text = after;
  forgetOldest(history);
  return true;
}

bool historyUndo(ScriptHistory* history, std::string* error) {
  if (history->done.empty()) return refuse(error, "nothing to undo");
  if (!fileUnchanged(history, error)) return false;
  if (!applyStep(history, history->done.back(), true, error)) return false;
  history->undone.push_back(std::move(history->done.back()));
  history->done.pop_back();
  return true;
}

bool historyRedo(ScriptHistory* history, std::string* error) {
  if (history->undone.empty()) return refuse(error, "nothing to redo");
  if (!fileUnchanged(history, error)) return false;
  if (!applyStep(history, history->undone.back(), false, error)) return false;
  history->done.push_back(std::move(history->undone.back()));
  history->undone.pop_back();
  return true;
}

bool historyRebase(ScriptHistory* history, const std::string& text) {
  const Change c = changeBetween(history->text, text);
  const int64_t shift = int64_t(c.newEnd) - int64_t(c.oldEnd);
  // The change is followed through each chain of steps away from the text as
  // it is now: backwards through what was done, forwards through what can be
  // redone. A step it lies wholly before moves by its length; one it lies
  // wholly after stays; one it touches cannot be followed.
  auto follow = [&](std::vector<ScriptEditStep>& chain, bool backwards, std::vector<uint64_t>* offsets) {
    int64_t begin = int64_t(c.begin), end = int64_t(c.oldEnd);
    offsets->assign(chain.size(), 0);
    for (size_t k = chain.size(); k-- > 0;) {
      const ScriptEditStep& step = chain[k];
      const int64_t here = int64_t(step.offset);
      const int64_t length = int64_t(backwards ? step.after.size() : step.before.size());
      const int64_t other = int64_t(backwards ? step.before.size() : step.after.size());
      if (end < here) {
        (*offsets)[k] = uint64_t(here + shift);
      } else if (begin > here + length) {
        (*offsets)[k] = step.offset;
        begin += other - length;
        end += other - length;
      } else {
        return false;
      }
    }
    return true;
  };
  std::vector<uint64_t> doneAt, undoneAt;
  bool kept = follow(history->done, true, &doneAt) && follow(history->undone, false, &undoneAt);
  history->text = text;
  if (!kept) {
    forgetAll(history);
    return false;
  }
  for (size_t k = 0; k < doneAt.size(); ++k) history->done[k].offset = doneAt[k];
  for (size_t k = 0; k < undoneAt.size(); ++k) history->undone[k].offset = undoneAt[k];
  return true;
}

bool historyTakeText(ScriptHistory* history, const std::string& text, std::string* note) {
  std::string now, error;
  if (!readScriptFile(history->path, &now, &error) || now != text) return false;
  if (history->text != text && !historyRebase(history, text) && note) *note = kChangedDropped;
  return true;
}

int sameStatement(const std::string& oldText, ScriptSpan oldSpan, int oldLine, int oldRow,
                  const std::string& newText, const std::vector<ShowLine>& lines) {
  // The change, widened to whole lines in both texts.
  const Change c = changeBetween(oldText, newText);
  const size_t begin = lineStart(oldText, c.begin);
  size_t tail = oldText.size() - c.oldEnd;  // bytes alike at the end
  auto lineStartsAt = [](const std::string& text, size_t at) { return at == 0 || text[at - 1] == '\n'; };
  while (tail > 0 && !(lineStartsAt(oldText, oldText.size() - tail) && lineStartsAt(newText, newText.size() - tail)))
    --tail;
  const size_t oldEnd = oldText.size() - tail, newEnd = newText.size() - tail;
  const size_t from = oldSpan.offset;
  auto sameRow = [&](int index) { return index >= 0 && lines[size_t(index)].row == oldRow ? index : -1; };
  if (from < begin) return sameRow(statementAt(lines, from));
  if (from >= oldEnd) return sameRow(statementAt(lines, from - oldEnd + newEnd));
  // Inside the change. As many lines as before: each is the line it was,
  // edited in place.
  auto count = [](const std::string& text, size_t a, size_t b) {
    return std::count(text.begin() + long(a), text.begin() + long(b), '\n');
  };
  if (count(oldText, begin, oldEnd) == count(newText, begin, newEnd)) {
    size_t at = begin;
    for (auto k = count(oldText, begin, from); k > 0; --k) at = newText.find('\n', at) + 1;
    int index = sameRow(statementAt(lines, at));
    if (index >= 0) return index;
  }
  // Else the same text nearest its old place, then the same scene.
  const std::string_view wanted = std::string_view(oldText).substr(from, oldSpan.length);
  int best = -1;
  for (bool byText : {true, false}) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const ShowLine& l = lines[i];
      if (l.row != oldRow) continue;
      if (byText && std::string_view(newText).substr(l.text.offset, l.text.length) != wanted) continue;
      if (best < 0 || std::abs(l.line - oldLine) < std::abs(lines[size_t(best)].line - oldLine)) best = int(i);
    }
    if (best >= 0) return best;
  }
  return -1;
}
