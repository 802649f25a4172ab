// The player in a real window under Xvfb, its keys sent with xdotool, and
// SDL's disk audio driver writing everything the device plays to a file. The
// tracks are noise, so a few samples of that file tell where in the track the
// music was: seeks move music and picture together, a pause holds both, a
// loop repeats its range, a short track holds the show at its end, and a
// captured frame in the window is the frame `render` draws.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <unordered_map>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "tests/support/beat_track.h"
#include "tests/support/noise_track.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "timeline/music.h"
#include "tools/media/mp3_write.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the key table ----

// A press selects the row of its key asking the most of the held modifiers,
// Ctrl before Shift; modifiers no row asks for are ignored; the browser has
// no row that needs the desktop.
TEST(PlayerKeys, APressSelectsOneRow) {
  struct Case {
    PlatformKey key;
    bool shift, ctrl, native;
    PlayerAction action;  // ignored when `none`
    bool none = false;
  };
  const Case cases[] = {
      {PlatformKey::Left, false, false, true, PlayerAction::Back},
      {PlatformKey::Left, true, false, true, PlayerAction::BackFar},
      {PlatformKey::Right, true, false, false, PlayerAction::ForwardFar},
      {PlatformKey::Left, false, true, true, PlayerAction::PreviousBeat},
      {PlatformKey::Right, true, true, false, PlayerAction::NextBeat},
      {PlatformKey::PageDown, false, true, false, PlayerAction::NextBar},
      {PlatformKey::PageUp, true, false, true, PlayerAction::PreviousCut},
      {PlatformKey::Space, true, true, false, PlayerAction::Pause},
      {PlatformKey::F5, false, false, true, PlayerAction::Reload},
      {PlatformKey::T, false, false, true, PlayerAction::Workbench},
      {PlatformKey::F5, false, false, false, {}, true},
      {PlatformKey::T, false, false, false, {}, true},
      {PlatformKey::M, false, false, false, {}, true},
  };
  for (const Case& c : cases) {
    const PlayerKey* row = findPlayerKey(KeyPress{c.key, c.shift, c.ctrl}, c.native);
    const std::string what = std::to_string(int(c.key)) + (c.shift ? " shift" : "") + (c.ctrl ? " ctrl" : "") +
                             (c.native ? " native" : " browser");
    if (c.none) {
      EXPECT_EQ(row, nullptr) << what;
      continue;
    }
    ASSERT_NE(row, nullptr) << what;
    EXPECT_EQ(row->action, c.action) << what;
  }
  // A row another one shadows would be dead; and every key the platform
  // passes on does something.
  for (size_t i = 0; i < kPlayerKeyCount; ++i)
    for (size_t j = i + 1; j < kPlayerKeyCount; ++j)
      EXPECT_FALSE(kPlayerKeys[i].key == kPlayerKeys[j].key && kPlayerKeys[i].modifiers == kPlayerKeys[j].modifiers)
          << "rows " << i << " and " << j;
  for (int key = 0; key <= int(PlatformKey::T); ++key)
    EXPECT_NE(findPlayerKey(KeyPress{PlatformKey(key), false, false}, true), nullptr) << key;
}

// The key list has a line for each row that writes one, Esc last; the
// browser's leaves out the desktop's keys.
TEST(PlayerKeys, KeyListsFollowTheTable) {
  const std::vector<std::string> native = playerKeyList(true), browser = playerKeyList(false);
  EXPECT_EQ(native.front(), "Space       pause / play");
  EXPECT_EQ(native.back(), "Esc         quit");
  EXPECT_EQ(browser.back(), "Esc         quit");
  auto has = [](const std::vector<std::string>& lines, const char* start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  };
  for (const char* desktop : {"F5 ", "T ", "M "}) {
    EXPECT_TRUE(has(native, desktop)) << desktop;
    EXPECT_FALSE(has(browser, desktop)) << desktop;
  }
  EXPECT_TRUE(has(browser, "Ctrl+PgUp PgDn      previous / next bar"));
  EXPECT_EQ(native.size(), browser.size() + 3);
}

// ---- tracks and what the device played ----

using Track = NoiseTrack;

Track noiseTrack(double seconds) { return makeNoiseTrack(seconds, 12345); }

double frameMs(int64_t frame) { return double(frame) * 1000.0 / 44100.0; }
// Where the player's clock stops for this track.
uint32_t lengthMs(const Track& t) { return bytesToMs(uint32_t(t.frames.size() * 4)); }

// A run of the device's output: track frames [from, from + frames), or silence (from -1).
struct Piece {
  int64_t from = -1;
  int64_t frames = 0;
  bool music() const { return from >= 0; }
  double startMs() const { return frameMs(from); }
  double endMs() const { return frameMs(from + frames); }
};

struct Played {
  std::vector<Piece> pieces;
  int64_t unknown = 0;  // frames that are neither silence nor the track
  int64_t total = 0;
  std::vector<Piece> music() const {
    std::vector<Piece> m;
    for (const Piece& p : pieces)
      if (p.music()) m.push_back(p);
    return m;
  }
  double silentTailMs() const {
    return !pieces.empty() && !pieces.back().music() ? frameMs(pieces.back().frames) : 0;
  }
};

// Splits the device's output into pieces of the track and silence.
Played played(const std::string& path, const Track& t) {
  std::string bytes = readFile(path);
  std::vector<uint32_t> f(bytes.size() / 4);
  if (!f.empty()) std::memcpy(f.data(), bytes.data(), f.size() * 4);  // an empty file has no buffer
  Played out;
  out.total = int64_t(f.size());
  std::vector<Piece>& ps = out.pieces;
  for (size_t i = 0; i < f.size(); ++i) {
    if (!ps.empty() && ps.back().music()) {
      size_t next = size_t(ps.back().from + ps.back().frames);
      if (next < t.frames.size() && f[i] == t.frames[next]) {
        ++ps.back().frames;
        continue;
      }
    }
    if (f[i] == 0) {
      if (ps.empty() || ps.back().music()) ps.push_back(Piece{});
      ++ps.back().frames;
      continue;
    }
    auto it = i + 1 < f.size() ? t.where.find(framePairKey(f[i], f[i + 1])) : t.where.end();
    if (it != t.where.end()) {
      ps.push_back(Piece{int64_t(it->second), 1});
    } else if (i + 1 < f.size()) {  // the last frame may be half written
      ++out.unknown;
    }
  }
  return out;
}

// ---- pictures ----

std::vector<uint8_t> loadPng(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = readPng(path, &w, &h);
  if (w != 640 || h != 480) rgb.clear();
  return rgb;
}

// Mean red of a 32 x 32 block in the middle of the view.
double brightness(const std::vector<uint8_t>& f) {
  double sum = 0;
  for (int y = 224; y < 256; ++y)
    for (int x = 304; x < 336; ++x) sum += pixelAt(f, x, y).r;
  return sum / (32 * 32);
}

struct FrameDiff {
  size_t bytes = 0;  // bytes that differ by more than the tolerance
  int largest = 0;
};
FrameDiff compareFrames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance = 0) {
  FrameDiff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int diff = std::abs(int(a[i]) - int(b[i]));
    d.bytes += diff > tolerance;
    d.largest = std::max(d.largest, diff);
  }
  return d;
}

std::string samples(int ms) { return std::to_string(ms * 441 / 10); }

// White over black, fading in over 24 s: the view's grey level tells the music time.
std::string rampScript() { return "FLASH 0 " + samples(24000) + " " + samples(24000) + " " + samples(24000) + " 256 0\n"; }

// The ramp with cuts: a short BLACK line starting at each of these times.
std::string rampScriptWithCuts(std::initializer_list<int> cutsMs) {
  std::string script = rampScript();
  for (int ms : cutsMs)
    script += "BLACK " + samples(ms) + " " + samples(ms + 400) + " " + samples(ms) + " " + samples(ms) + " 0 0\n";
  return script;
}

const Track& longTrack() {
  static const Track t = noiseTrack(20);
  return t;
}
const Track& shortTrack() {
  static const Track t = noiseTrack(3);
  return t;
}

// The player resumes a pause and shows a paused jump at the time it seeks
// to; the clock must read that time back, not a millisecond before it.
TEST(MusicSeek, ReadsBackTheTimeSought) {
  gMusic.pcm.assign(size_t(kShowEndMs + 1000) * 441 / 10 * 2, 0);
  for (uint32_t ms = 0; ms <= kShowEndMs; ++ms) {
    musicSeek(ms);
    ASSERT_EQ(musicTimeMs(), ms);
  }
  gMusic.pcm.clear();
}

// The music time a paused title names, -1 without one.
int64_t pausedAtMs(const std::string& title) {
  size_t at = title.find("paused at ");
  unsigned minutes = 0, seconds = 0, millis = 0;
  if (at == std::string::npos || std::sscanf(title.c_str() + at + 10, "%u:%u.%u", &minutes, &seconds, &millis) != 3)
    return -1;
  return (int64_t(minutes) * 60 + seconds) * 1000 + millis;
}

class Player : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
      if (!haveTool(tool)) GTEST_SKIP() << tool << " missing";
    dir_ = makeTempDir();
    display_ = startXvfb(dir_, &xvfb_, screen_);
    ASSERT_GT(xvfb_, 0);
    ASSERT_NE(display_, "") << "Xvfb did not start: " << readFile(dir_ + "/xvfb.err");
  }
  void TearDown() override {
    endProcess(&show_, SIGKILL);
    endProcess(&xvfb_, SIGTERM);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void writeShow(const Track& track, const std::string& script,
                 std::vector<std::pair<std::string, std::string>> members = {}) {
    members.push_back({"loading.jpg", solidJpeg(64, 32, 0, 0, 0)});
    members.push_back({"veskar.demo", script});
    members.push_back({"quorrin.mp3", track.mp3});
    pak_ = dir_ + "/show.pak";
    writeTestPak(pak_, members);
  }

  // Starts the player in a window and waits until the show runs.
  void startPlayer(const std::vector<std::string>& options, std::chrono::seconds limit = 30s) {
    std::vector<std::string> args = {ORVELLE_BIN, "--window", "--pak", pak_};
    args.insert(args.end(), options.begin(), options.end());
    std::string tree;
    auto start = [&] {
      std::remove(audio_().c_str());
      return spawnProcess(args, {"DISPLAY=" + display_, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio_()},
                          dir_ + "/out", dir_ + "/err");
    };
    std::string id = startInWindow(start, display_, "DEMOOOOOOOOOOOOO", limit, dir_ + "/err", &show_, &tree);
    ASSERT_NE(id, "")
        << "no show window; the player " << (show_ > 0 ? "runs" : "ended")
        << "; its errors:\n" << readFile(dir_ + "/err") << "windows on " << display_ << ":\n" << tree
        << "Xvfb says:\n" << readFile(dir_ + "/xvfb.err");
    window_ = id;
  }

  std::string audio_() const { return dir_ + "/audio.raw"; }

  void key(const std::string& keys) { shell("DISPLAY=" + display_ + " xdotool key " + keys); }

  std::vector<uint8_t> screenshot() {
    std::string path = dir_ + "/shot.png";
    std::remove(path.c_str());
    shell("DISPLAY=" + display_ + " import -window root " + path + " 2>/dev/null");
    return loadPng(path);
  }

  Played audio(const Track& t) { return played(audio_(), t); }

  // Waits until the track has played past `ms`.
  bool musicPlayedPast(const Track& t, double ms) {
    return pollUntil(10s, [&] {
      auto m = audio(t).music();
      return !m.empty() && m.back().endMs() > ms;
    });
  }

  // Waits until the device has played `ms` more (silence or music).
  void waitAudio(const Track& t, double ms) {
    int64_t start = audio(t).total;
    pollUntil(10s, [&] { return frameMs(audio(t).total - start) >= ms; });
  }

  // Frames `render` draws at these music times, in that order.
  std::vector<std::vector<uint8_t>> rendered(const std::vector<uint32_t>& times) {
    std::string list;
    for (uint32_t t : times) list += (list.empty() ? "" : ",") + std::to_string(t);
    RunResult r = runOrvelle({"render", "--pak", pak_, "--out", dir_ + "/render", "--at", list});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t t : times) frames.push_back(loadPng(dir_ + "/render/t" + std::to_string(t) + ".png"));
    return frames;
  }

  // SIGTERM ends the show at once (no box to click), saying so in the exit code.
  void stopPlayer() {
    kill(show_, SIGTERM);
    EXPECT_EQ(waitExit(show_, 10s), 128 + SIGTERM) << readFile(dir_ + "/err");
    show_ = -1;
  }

  // The music time the window's title says the show is paused at, once
  // `wanted` takes it (the last one read, -1 when not paused, if never).
  int64_t pausedMs(const std::function<bool(int64_t)>& wanted = [](int64_t) { return true; }) {
    int64_t ms = -1;
    pollUntil(30s, [&] {
      ms = pausedAtMs(shell("DISPLAY=" + display_ + " xdotool getwindowname " + window_));
      return ms >= 0 && wanted(ms);
    });
    return ms;
  }

  std::string dir_, display_, pak_, window_;
  const char* screen_ = "640x480x24";
  pid_t xvfb_ = -1, show_ = -1;
};


// The grey level that `render` draws at the times lo and hi, widened by a
// level for rounding: the window's picture must lie in between.
void expectBetween(double level, const std::vector<uint8_t>& lo, const std::vector<uint8_t>& hi, const char* what) {
  ASSERT_FALSE(lo.empty());
  ASSERT_FALSE(hi.empty());
  EXPECT_GE(level, brightness(lo) - 1.5) << what;
  EXPECT_LE(level, brightness(hi) + 1.5) << what;
}

TEST_F(Player, SeekAndPauseMoveMusicAndPictureTogether) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(musicPlayedPast(t, 500)) << readFile(dir_ + "/err");

  // Right, then Shift+Right: the music goes on 2 s, then 10 s, after the
  // point it had reached (less what the device still held).
  struct Step {
    const char* keys;
    double by;
  };
  std::vector<double> jumpedTo;
  for (Step step : {Step{"Right", 2000}, Step{"shift+Right", 10000}}) {
    size_t before = audio(t).music().size();
    key(step.keys);
    ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).music().size() > before; })) << step.keys;
    std::vector<Piece> m = audio(t).music();
    double jump = m[before].startMs() - m[before - 1].endMs();
    EXPECT_LE(jump, step.by + 0.1) << step.keys;  // a seek rounds up to a whole sample
    EXPECT_GE(jump, step.by - 100) << step.keys;
    jumpedTo.push_back(m[before].startMs());
  }

  // The picture follows: it reaches the time jumped to and keeps up with the music.
  double level = 0;
  std::vector<uint8_t> shot;
  pollUntil(5s, [&] {
    shot = screenshot();
    level = shot.empty() ? 0 : brightness(shot);
    return level > 100;  // about 9.4 s of the ramp: the jump to 12 s and more has shown
  });
  double heardAfterShot = audio(t).music().back().endMs();

  // Space: the device stops; SDL's disk driver writes silence for a paused
  // device, and no music plays until the pause ends.
  key("space");
  ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).silentTailMs() > 300; }));
  Played atPause = audio(t);
  double pausedAt = atPause.music().back().endMs();
  std::vector<uint8_t> heldA = screenshot();
  waitAudio(t, 400);
  std::vector<uint8_t> heldB = screenshot();
  Played stillPaused = audio(t);
  EXPECT_EQ(stillPaused.music().size(), atPause.music().size()) << "music played during the pause";
  EXPECT_GE(stillPaused.silentTailMs(), atPause.silentTailMs() + 300);
  ASSERT_FALSE(heldA.empty());
  EXPECT_EQ(compareFrames(heldA, heldB).bytes, 0u) << "the picture moved during the pause";

  // Right while paused: the window shows the new time at once, still in silence.
  key("Right");
  std::vector<uint8_t> movedWhilePaused;
  EXPECT_TRUE(pollUntil(5s, [&] {
    movedWhilePaused = screenshot();
    return !movedWhilePaused.empty() && brightness(movedWhilePaused) > brightness(heldB) + 15;
  })) << "the picture stayed at the time of the pause";
  EXPECT_EQ(audio(t).music().size(), atPause.music().size()) << "music played during the pause";

  // Space again: the music goes on from the held time plus the 2 s.
  size_t before = audio(t).music().size();
  key("space");
  ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).music().size() > before; }));
  double resumedAt = audio(t).music()[before].startMs();
  EXPECT_LE(resumedAt - pausedAt, 2000.1);
  EXPECT_GE(resumedAt - pausedAt, 1900.0);
  Played end = audio(t);
  EXPECT_EQ(end.unknown, 0) << "the device played something that is not the track";
  stopPlayer();

  // The pictures against `render`: after the jumps between the time jumped to
  // and what had been heard by the screenshot; during the pause the time it
  // began (less a frame); after the paused jump, 2 s later.
  uint32_t target = uint32_t(jumpedTo[1]), heard = uint32_t(heardAfterShot) + 1;
  uint32_t held = uint32_t(pausedAt);
  auto r = rendered({target, heard, held - 150, held + 1, held + 1900, held + 2001});
  expectBetween(level, r[0], r[1], "after Shift+Right");
  expectBetween(brightness(heldB), r[2], r[3], "paused");
  if (!movedWhilePaused.empty()) expectBetween(brightness(movedWhilePaused), r[4], r[5], "paused, after Right");
}

// Page Down and Page Up go from cut to cut (where script lines start) and
// stop at markers, the music with them; Page Up just after a cut goes to the
// one before it.
TEST_F(Player, PageKeysJumpFromCutToCut) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  // Cuts 2 s apart: a key may come half a second after the jump before it
  // under the sanitizers, and must still land before the next cut. The
  // marker lies past every cut, written before them in the script.
  writeShow(t, "// marker " + samples(12000) + " outro\n" + rampScriptWithCuts({3000, 6000, 8000}));
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(musicPlayedPast(t, 500)) << readFile(dir_ + "/err");

  // Sends a key and returns where the music went on, in samples (-1 when it
  // did not jump), and how much it had played since the jump before.
  double played = 0;
  auto press = [&](const char* keys) -> int64_t {
    size_t before = audio(t).music().size();
    key(keys);
    if (!pollUntil(3s, [&] { return audio(t).music().size() > before; })) return -1;
    std::vector<Piece> m = audio(t).music();
    played = m[before - 1].endMs() - m[before - 1].startMs();
    return m[before].from;
  };
  // The music played since a jump is at least what the player's clock ran:
  // the device holds some music ahead of it.
  auto soonAfterTheJump = [&] {
    if (played < 900) return true;
    std::fprintf(stderr, "a key came %.0f ms after the jump before it; its target is not checked\n", played);
    return false;
  };
  const int64_t k3 = 3000 * 441 / 10, k6 = 6000 * 441 / 10, k8 = 8000 * 441 / 10;
  EXPECT_EQ(press("Next"), k3);
  EXPECT_EQ(press("Next"), k6);
  EXPECT_EQ(press("Next"), k8);
  int64_t to = press("Prior");
  if (soonAfterTheJump()) {
    EXPECT_EQ(to, k6) << "just after 8 s: the cut before";
  }
  waitAudio(t, 3500);  // now past 9.5 s: well after the cut at 8 s
  EXPECT_EQ(press("Prior"), k8) << "well after a cut: back to its start";
  to = press("Prior");
  if (soonAfterTheJump()) {
    EXPECT_EQ(to, k6);
  }
  EXPECT_EQ(press("Next"), k8);
  EXPECT_EQ(press("Next"), int64_t(12000) * 441 / 10) << "the marker after the last cut";
  EXPECT_EQ(press("Next"), -1) << "no stop after the marker";
  EXPECT_EQ(audio(t).unknown, 0);
  stopPlayer();
}

// [ and ] set a loop while playing (here at cuts reached while paused), and
// Backspace gives the command line's range back.
TEST_F(Player, BracketKeysLoopARangeAndBackspaceEndsIt) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScriptWithCuts({3000, 6000}));
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(musicPlayedPast(t, 500)) << readFile(dir_ + "/err");

  key("space");
  ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).silentTailMs() > 300; }));
  key("Next bracketleft Next bracketright");
  size_t before = audio(t).music().size();
  key("space");
  // Three turns of [3 s, 6 s] after the resume at 6 s.
  ASSERT_TRUE(pollUntil(20s, [&] { return audio(t).music().size() >= before + 4; })) << readFile(dir_ + "/err");
  std::vector<Piece> m = audio(t).music();
  EXPECT_NEAR(m[before].startMs(), 6000, 0.1) << "resumed where the pause was";
  EXPECT_LE(m[before].endMs(), 6300) << "and turned at once";
  for (size_t i = before + 1; i + 1 < m.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i - before));
    EXPECT_EQ(m[i].from, 3000 * 441 / 10);
    EXPECT_GE(m[i].endMs(), 6000.0);
    EXPECT_LE(m[i].endMs(), 6300.0);
  }

  // Backspace: no loop any more, the music plays on past 6 s.
  key("BackSpace");
  ASSERT_TRUE(musicPlayedPast(t, 8000)) << "still looping";
  EXPECT_EQ(audio(t).unknown, 0);
  stopPlayer();
}

TEST_F(Player, LoopPlaysTheRangeAgainAndAgain) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--from", "2000", "--to", "3000", "--loop"}));
  // Three whole turns: each followed by the next.
  ASSERT_TRUE(pollUntil(20s, [&] { return audio(t).music().size() >= 4; })) << readFile(dir_ + "/err");
  stopPlayer();
  Played p = audio(t);
  std::vector<Piece> m = p.music();
  EXPECT_EQ(p.unknown, 0);
  for (size_t i = 0; i + 1 < m.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i));
    EXPECT_EQ(m[i].from, 88200) << "starts at --from";
    // The loop turns once a frame's time passes --to; the device may have
    // been handed a little more by then.
    EXPECT_GE(m[i].endMs(), 3000.0);
    EXPECT_LE(m[i].endMs(), 3300.0);
  }
  EXPECT_EQ(m.back().from, 88200);
}

// The short track ends at 3 s: the clock stands there, the show does not end
// by itself, its frames show the track's end until Esc.
TEST_F(Player, ShortTrackHoldsTheShowAtItsEndUntilEsc) {
  const Track& t = shortTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(pollUntil(15s, [&] {
    Played p = audio(t);
    auto m = p.music();
    return !m.empty() && m.back().from + m.back().frames == int64_t(t.frames.size()) && p.silentTailMs() > 500;
  })) << readFile(dir_ + "/err");
  std::vector<uint8_t> a = screenshot();
  waitAudio(t, 400);
  std::vector<uint8_t> b = screenshot();
  ASSERT_EQ(waitpid(show_, nullptr, WNOHANG), 0) << "the show ended by itself";
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(compareFrames(a, b).bytes, 0u) << "the picture moved after the track ended";
  auto r = rendered({lengthMs(t) - 40, lengthMs(t)});
  expectBetween(brightness(b), r[0], r[1], "held at the track's end");

  key("Escape");
  std::string box = windowId(display_, "Orvelle's Demo Engine - orvelle.example.org", 10s);
  ASSERT_NE(box, "") << "no farewell box";
  std::this_thread::sleep_for(300ms);
  shell("DISPLAY=" + display_ + " xdotool windowfocus " + box + " key Return");
  EXPECT_EQ(waitExit(show_, 10s), 0) << readFile(dir_ + "/err");
  show_ = -1;
  EXPECT_EQ(readFile(dir_ + "/out").rfind("thanks for watching\n", 0), 0u);
  Played p = audio(t);
  ASSERT_EQ(p.music().size(), 1u) << "the track played once, from start to end";
  EXPECT_LE(p.music()[0].from, t.lead) << "the track's silent start blends into the device's";
}

TEST_F(Player, ShortTrackLoopTurnsAtTheTracksEnd) {
  const Track& t = shortTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--from", "1000", "--loop"}));
  ASSERT_TRUE(pollUntil(20s, [&] { return audio(t).music().size() >= 3; })) << readFile(dir_ + "/err");
  stopPlayer();
  std::vector<Piece> m = audio(t).music();
  for (size_t i = 0; i + 1 < m.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i));
    EXPECT_EQ(m[i].from, 44100);
    EXPECT_EQ(m[i].from + m[i].frames, int64_t(t.frames.size())) << "a turn ends where the track ends";
  }
}

// A frame that captures the frame drawn so far (BLUR reads a strip of it)
// looks the same in the window as in `render`. The window shows a known
// music time: played on a little, then paused, Home jumps back to --from and
// shows that frame. The window's GLX context and the headless EGL one are
// both llvmpipe, but textured pixels may round a level or two apart between
// them (flat ones do not); the picture turns with the music, so a frame a
// millisecond off differs far more at its edges.
TEST_F(Player, CapturedFrameInTheWindowIsTheRenderedOne) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  std::vector<uint8_t> px(64 * 64 * 3);
  for (int i = 0; i < 64 * 64; ++i) {
    int x = i % 64, y = i / 64;
    px[size_t(i) * 3] = uint8_t((x / 8 + y / 8) % 2 ? 230 : 20);
    px[size_t(i) * 3 + 1] = uint8_t(y * 4);
    px[size_t(i) * 3 + 2] = uint8_t(x * 4);
  }
  std::string end = samples(20000);
  writeShow(t,
            "texture pic.jpg pic\n"
            "ROTATEZ 0 " + end + " 44100 0 100 0\n"  // turns 100 degrees a second of music
            "PICTURE 0 " + end + " 0 " + end + " 0 1 pic\n"
            "FLASH 0 " + end + " 0 " + end + " 90 0\n"
            "BLUR 0 " + end + " 0 " + end + " 0 0\n",
            {{"pic.jpg", encodeJpeg(px.data(), 64, 64, 3)}});
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--from", "5000"}));
  ASSERT_TRUE(pollUntil(10s, [&] {
    auto m = audio(t).music();
    return !m.empty() && m.back().endMs() > 5300;
  }));
  key("space Home");
  std::vector<uint8_t> window, drawn = rendered({5000})[0];
  ASSERT_FALSE(drawn.empty());
  FrameDiff d;
  pollUntil(5s, [&] {
    window = screenshot();
    if (window.empty()) return false;
    d = compareFrames(window, drawn, 3);
    return d.bytes == 0;
  });
  stopPlayer();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(d.bytes, 0u) << "largest difference " << d.largest;
}

// The farewell's figure from what the player printed ("average N fps"), or -1.
double farewellFps(const std::string& out) {
  size_t at = out.find("average ");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 8);
}

// A show held at the end of a short track draws on: those frames count over
// the time they took, not over the music time, so the figure is the same
// frame rate as a show stopped while its music plays.
TEST_F(Player, FarewellFigureIsTheFrameRateWhenTheShowHeldAtTheTracksEnd) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(musicPlayedPast(t, 3000)) << readFile(dir_ + "/err");
  stopPlayer();
  double playing = farewellFps(readFile(dir_ + "/out"));
  ASSERT_GT(playing, 0) << readFile(dir_ + "/out");

  const Track& s = shortTrack();
  ASSERT_FALSE(s.frames.empty());
  writeShow(s, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  // 3 s of music, then held four times as long: counted over the music
  // time, the figure would be five times the rate.
  ASSERT_TRUE(pollUntil(30s, [&] {
    Played p = audio(s);
    return !p.music().empty() && p.silentTailMs() > 12000;
  })) << readFile(dir_ + "/err");
  stopPlayer();
  double held = farewellFps(readFile(dir_ + "/out"));
  std::fprintf(stderr, "farewell: %.1f fps playing, %.1f fps held at the track's end\n", playing, held);
  // Wide bounds: the two runs share the machine with whatever else runs.
  EXPECT_LT(held, playing * 2.5) << "frames of the hold counted over the music time";
  EXPECT_GT(held, playing / 3);
}

// How far down the overlay's text reaches on a black view: the row below
// its lowest light pixel (0 without any).
int overlayTextBottom(const std::vector<uint8_t>& shot) {
  for (int y = 479; y >= 0; --y)
    for (int x = 8; x < 400; ++x)
      if (pixelAt(shot, x, y).g > 100) return y + 1;
  return 0;
}

// Paused, every key that changes the overlay shows at once, and the title
// says where the pause holds. Tab goes full -> off -> compact, F1 adds the
// key list; [ and Backspace add and take the "from" line.
TEST_F(Player, KeysWhilePausedShowAtOnce) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, "BLACK 0 " + samples(20000) + " 0 " + samples(20000) + " 0 0\n");
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--info"}));
  ASSERT_TRUE(musicPlayedPast(t, 1000)) << readFile(dir_ + "/err");
  key("space");
  ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).silentTailMs() > 300; }));
  EXPECT_NE(windowId(display_, "Orvelle's Demo Engine GL v1.5 - paused at 0:0", 5s), "") << "no paused title";
  // The "F1: keys" hint goes after a few seconds, paused or not, and the
  // overlay's "finding the tempo..." once the track has been listened to:
  // wait them out, as they change the view without a key.
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(pollUntil(60s, [&] {
    return readFile(dir_ + "/err").find("the script has no tempo line") != std::string::npos;
  })) << readFile(dir_ + "/err");
  std::vector<uint8_t> shot;
  pollUntil(3s, [&] {
    shot = screenshot();
    return !shot.empty();
  });
  ASSERT_FALSE(shot.empty());
  int fullHeight = overlayTextBottom(shot);
  EXPECT_GT(fullHeight, 40) << "the full overlay: time, the BLACK line";

  struct Step {
    const char* keys;
    const char* what;
  };
  std::vector<int> heights;
  for (Step step : {Step{"Tab", "overlay off"}, Step{"Tab", "compact"}, Step{"bracketleft", "from line"},
                    Step{"BackSpace", "from line gone"}, Step{"F1", "key list"}}) {
    std::vector<uint8_t> before = shot;
    key(step.keys);
    EXPECT_TRUE(pollUntil(3s, [&] {
      shot = screenshot();
      return !shot.empty() && compareFrames(before, shot).bytes > 0;
    })) << step.keys << " (" << step.what << ") did not show while paused";
    heights.push_back(overlayTextBottom(shot));
  }
  EXPECT_EQ(heights[0], 0) << "off";
  EXPECT_GT(heights[1], 0);
  EXPECT_LT(heights[1], fullHeight - 10) << "compact";
  EXPECT_GT(heights[2], heights[1]);
  EXPECT_EQ(heights[3], heights[1]);
  EXPECT_GT(heights[4], heights[1] + 150) << "the key list";
  EXPECT_EQ(audio(t).music().size(), 1u) << "music played during the pause";

  key("space");
  EXPECT_NE(windowId(display_, "DEMOOOOOOOOOOOOO", 5s), "") << "the playing title is back";
  stopPlayer();
}

}  // namespace

// Playing from a folder: a saved picture shows in the window at once, a
// script with a typo is reported and the show plays on with the last good one.
TEST_F(Player, FolderReloadsOnSaveAndSurvivesABrokenScript) {
  std::string show = dir_ + "/show";
  fs::create_directories(show);
  writeFile(show + "/loading.jpg", solidJpeg(64, 32, 0, 0, 0));
  writeFile(show + "/pic.jpg", solidJpeg(64, 64, 255, 0, 0));
  const std::string script = "texture pic.jpg pic\nPICTURE 0 11196416 0 11196416 0 1 pic\n";
  writeFile(show + "/veskar.demo", script);
  pak_ = show;
  startPlayer({"--mute"});
  auto centre = [&] {
    std::vector<uint8_t> shot = screenshot();
    size_t at = (size_t(240) * 640 + 320) * 3;
    return shot.size() > at + 2 ? Rgb{shot[at], shot[at + 1], shot[at + 2]} : Rgb{-1, -1, -1};
  };
  auto is = [](Rgb c, int r, int g, int b) {
    return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
  };
  ASSERT_TRUE(pollUntil(10s, [&] { return is(centre(), 255, 0, 0); }));

  // Saved the way many editors do: a temporary renamed over the picture.
  auto saved = std::chrono::steady_clock::now();
  writeFile(show + "/pic.jpg.tmp", solidJpeg(64, 64, 0, 255, 0));
  fs::rename(show + "/pic.jpg.tmp", show + "/pic.jpg");
  ASSERT_TRUE(pollUntil(3s, [&] { return is(centre(), 0, 255, 0); })) << readFile(dir_ + "/err");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
  RecordProperty("picture_follows_ms", int(seconds * 1000));
  std::fprintf(stderr, "the saved picture showed after %.0f ms\n", seconds * 1000);

  writeFile(show + "/veskar.demo", script + "PICTUER 0 1 0 1 0 1 pic\n");
  EXPECT_TRUE(pollUntil(3s, [&] {
    return readFile(dir_ + "/err").find("veskar.demo:3: Unknown Scene Name : PICTUER") != std::string::npos;
  })) << readFile(dir_ + "/err");
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(show_, 0);
  EXPECT_EQ(waitpid(show_, nullptr, WNOHANG), 0) << "the show still plays";
  EXPECT_TRUE(is(centre(), 0, 255, 0)) << "with the last good script";
  stopPlayer();
}

// A folder without a script says so at the start, in the terminal and on the
// overlay; the script saved later is the first good one, not a reload after
// a broken one.
TEST_F(Player, FolderWithoutAScriptSaysSoUntilOneIsSaved) {
  std::string show = dir_ + "/show";
  fs::create_directories(show);
  writeFile(show + "/loading.jpg", solidJpeg(64, 32, 0, 0, 0));
  pak_ = show;
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--mute"}));
  EXPECT_TRUE(pollUntil(5s, [&] {
    return readFile(dir_ + "/err").find("orvelle: no script: " + show + " has no veskar.demo") != std::string::npos;
  })) << readFile(dir_ + "/err");
  // The overlay's red line on the black view.
  auto redText = [&] {
    std::vector<uint8_t> shot = screenshot();
    if (shot.empty()) return false;
    for (int y = 8; y < 60; ++y)
      for (int x = 8; x < 300; ++x)
        if (Rgb c = pixelAt(shot, x, y); c.r > 150 && c.g < 150) return true;
    return false;
  };
  EXPECT_TRUE(pollUntil(5s, redText)) << "no overlay line";

  writeFile(show + "/veskar.demo", "FLASH 0 11196416 0 11196416 255 0\n");
  EXPECT_TRUE(pollUntil(5s, [&] {
    return readFile(dir_ + "/err").find("orvelle: reload: the script is here, the show starts") != std::string::npos;
  })) << readFile(dir_ + "/err");
  EXPECT_EQ(readFile(dir_ + "/err").find("last good"), std::string::npos);
  EXPECT_TRUE(pollUntil(3s, [&] {
    std::vector<uint8_t> shot = screenshot();
    return !shot.empty() && brightness(shot) > 200;
  })) << "the show plays";
  stopPlayer();
}

// Where each click of the metronome starts in the track: the device's output
// follows the track frame for frame except where a click is mixed in.
std::vector<int64_t> clickStarts(const std::string& path, const Track& t) {
  std::string bytes = readFile(path);
  std::vector<uint32_t> f(bytes.size() / 4);
  if (!f.empty()) std::memcpy(f.data(), bytes.data(), f.size() * 4);  // an empty file has no buffer
  // The output's first frame of noise tells where in the track it starts.
  int64_t offset = -1;
  for (size_t i = 0; i + 1 < f.size() && offset < 0; ++i) {
    auto it = t.where.find(framePairKey(f[i], f[i + 1]));
    if (f[i] != 0 && it != t.where.end()) offset = int64_t(i) - int64_t(it->second);
  }
  std::vector<int64_t> starts;
  int64_t matching = 0;
  for (size_t i = size_t(std::max<int64_t>(offset, 0)); offset >= 0 && i < f.size(); ++i) {
    int64_t at = int64_t(i) - offset;
    if (at >= int64_t(t.frames.size())) break;
    if (f[i] == t.frames[size_t(at)]) {
      ++matching;
      continue;
    }
    // A click sounds 30 ms; its quiet tail may match the track now and then.
    if (matching > 2000) starts.push_back(at);
    matching = 0;
  }
  return starts;
}

// The script's tempo line puts bar 1 at sample 1000: the metronome clicks on
// every beat sample, and Ctrl+Page Down lands on the next bar's sample.
TEST_F(Player, MetronomeAndBarsFollowTheTempoLine) {
  const Track& t = longTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, "// tempo 126 4/4 1000\n" + rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  ASSERT_TRUE(musicPlayedPast(t, 300)) << readFile(dir_ + "/err");
  key("m");
  ASSERT_TRUE(musicPlayedPast(t, 3500));
  key("m");
  waitAudio(t, 300);
  std::vector<int64_t> clicks = clickStarts(audio_(), t);
  ASSERT_GE(clicks.size(), 4u) << "no clicks heard";
  for (int64_t at : clicks) {
    double beat = std::round((double(at) - 1000) / 21000.0);
    EXPECT_GE(double(at) - (1000 + beat * 21000), 0) << at;
    EXPECT_LE(double(at) - (1000 + beat * 21000), 44.1) << at;  // within 1 ms
  }
  // Consecutive clicks are one beat apart: none left out.
  for (size_t i = 1; i < clicks.size(); ++i) EXPECT_NEAR(double(clicks[i] - clicks[i - 1]), 21000, 44) << i;

  size_t before = audio(t).music().size();
  key("ctrl+Next");
  ASSERT_TRUE(pollUntil(10s, [&] { return audio(t).music().size() > before; }));
  std::vector<Piece> m = audio(t).music();
  int64_t landed = m[before].from;
  EXPECT_EQ((landed - 1000) % 84000, 0) << landed;
  // The next bar after where the music was when the key came.
  int64_t heard = m[before - 1].from + m[before - 1].frames;
  EXPECT_LE(landed - 84000, heard);
  EXPECT_GT(landed, heard - 44100 / 4);
  stopPlayer();
}

namespace {

// A track with a clear beat, as MP3 with the encoder's delay noted so the
// beats decode where they were made; empty if it does not encode.
std::string beatTrackMp3(double bpm, double seconds, bool tagged = true) {
  media::Mp3Settings settings;
  settings.infoFrame = tagged ? media::Mp3InfoFrame::filled : media::Mp3InfoFrame::none;
  std::vector<uint8_t> mp3;
  std::string error;
  if (!media::encodeMp3(makeBeatTrack({bpm, 0, seconds}), settings, &mp3, &error)) return "";
  return std::string(mp3.begin(), mp3.end());
}

// A show folder: `script` (the ramp when empty) and `track`.
std::string writeFolderShow(const std::string& dir, const std::string& track, const std::string& script = "") {
  std::string show = dir + "/show";
  fs::create_directories(show);
  writeFile(show + "/loading.jpg", solidJpeg(64, 32, 0, 0, 0));
  writeFile(show + "/veskar.demo", script.empty() ? rampScript() : script);
  writeFile(show + "/quorrin.mp3", track);
  return show;
}

}  // namespace

// Muted, the track is still the show's: the clock stands at its end as it
// does with sound (the ramp would brighten on for 21 s more), and the
// workbench draws its waveform.
TEST_F(Player, MutedShowHoldsAtTheTracksEnd) {
  const Track& t = shortTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  auto r = rendered({lengthMs(t) - 40, lengthMs(t)});
  ASSERT_FALSE(r[1].empty());
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--mute"}));
  std::vector<uint8_t> atEnd, later;
  ASSERT_TRUE(pollUntil(20s, [&] {
    atEnd = screenshot();
    return !atEnd.empty() && brightness(atEnd) >= brightness(r[1]) - 0.5;
  })) << "the show never reached the track's end";
  std::this_thread::sleep_for(2s);
  later = screenshot();
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(compareFrames(atEnd, later, 1).bytes, 0u) << "the picture moved after the track ended\n"
                                                    << readFile(dir_ + "/err");
  expectBetween(brightness(later), r[0], r[1], "held at the track's end");
  stopPlayer();
}

class WidePlayer : public Player {
 protected:
  WidePlayer() { screen_ = "1300x900x24"; }
};

TEST_F(WidePlayer, MutedWorkbenchShowsTheWaveform) {
  const Track& t = shortTrack();
  ASSERT_FALSE(t.frames.empty());
  writeShow(t, rampScript());
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--mute", "--edit"}));
  // The strip under the ruler: the waveform's green lines over its dark ground.
  const int top = kWorkbenchRulerTop + kWorkbenchRulerHeight + 2;
  const std::string path = dir_ + "/wave.png";
  int green = 0;
  pollUntil(15s, [&] {
    std::remove(path.c_str());
    shell("DISPLAY=" + display_ + " import -window root -crop 1280x44+0+" + std::to_string(top) + " +repage " +
          path + " 2>/dev/null");
    int w = 0, h = 0;
    std::vector<uint8_t> strip = readPng(path, &w, &h);
    green = 0;
    for (size_t i = 0; w == 1280 && i + 2 < strip.size(); i += 3)
      green += strip[i + 1] > 120 && strip[i] < 120;
    return green > 100;
  });
  EXPECT_GT(green, 100) << "no waveform";
  stopPlayer();
}

// The workbench's . pressed before the track's tempo is known waits for it
// too, then moves the selected line a beat (22050 samples at 120 a minute).
TEST_F(WidePlayer, WorkbenchBeatMoveWaitsForTheTracksTempo) {
  std::string mp3 = beatTrackMp3(120, 20);
  ASSERT_FALSE(mp3.empty());
  pak_ = writeFolderShow(dir_, mp3, "FLASH 88200 176400 99225 165375 60 0\n");
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--edit", "--from", "2500"}));
  key("space");
  ASSERT_GE(pausedMs(), 0);
  key("Down");
  key("period");
  long start = 0;
  EXPECT_TRUE(pollUntil(15s, [&] {
    return std::sscanf(readFile(pak_ + "/veskar.demo").c_str(), "FLASH %ld", &start) == 1 && start != 88200;
  })) << "the line did not move\n" << readFile(dir_ + "/err");
  EXPECT_NEAR(double(start), 88200 + 22050, 50) << readFile(pak_ + "/veskar.demo");
  stopPlayer();
}

// Without a tempo line, a bar key pressed before the track's tempo is known
// waits for it and then jumps: 120 beats a minute from sample 0 put bar 2 at 2 s.
TEST_F(Player, BarKeyWaitsForTheTracksTempo) {
  std::string mp3 = beatTrackMp3(120, 20);
  ASSERT_FALSE(mp3.empty());
  pak_ = writeFolderShow(dir_, mp3);
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  key("space");
  int64_t paused = pausedMs();
  ASSERT_GE(paused, 0);
  ASSERT_LT(paused, 1500);
  key("ctrl+Next");
  EXPECT_NEAR(double(pausedMs([&](int64_t ms) { return ms != paused; })), 2000, 15) << readFile(dir_ + "/err");
  EXPECT_EQ(readFile(dir_ + "/err").find("no bars or beats"), std::string::npos) << readFile(dir_ + "/err");
  stopPlayer();
}

// A track saved over the old one has its own tempo: bars follow it after
// the reload (126 beats a minute: a bar lasts 1905 ms; 100: 2400 ms).
TEST_F(Player, ReplacedTrackBringsItsOwnTempo) {
  std::string fast = beatTrackMp3(126, 20), slow = beatTrackMp3(100, 20);
  ASSERT_FALSE(fast.empty());
  ASSERT_FALSE(slow.empty());
  pak_ = writeFolderShow(dir_, fast);
  ASSERT_NO_FATAL_FAILURE(startPlayer({}));
  // From the start, two bars on: the step between them is a bar.
  auto barLength = [&] {
    key("Home");
    EXPECT_EQ(pausedMs([](int64_t ms) { return ms == 0; }), 0);
    key("ctrl+Next");
    int64_t first = pausedMs([](int64_t ms) { return ms != 0; });
    key("ctrl+Next");
    return pausedMs([&](int64_t ms) { return ms != first; }) - first;
  };
  // The tempo found in each track is said once found.
  auto tempoSaid = [&](size_t times) {
    return pollUntil(60s, [&] {
      std::string err = readFile(dir_ + "/err");
      size_t said = 0;
      for (size_t at = err.find("bars and beats follow the track's"); at != std::string::npos;
           at = err.find("bars and beats follow the track's", at + 1))
        ++said;
      return said >= times;
    });
  };
  key("space");
  ASSERT_GE(pausedMs(), 0);
  key("ctrl+Next");  // asks for the tempo
  ASSERT_TRUE(tempoSaid(1)) << readFile(dir_ + "/err");
  EXPECT_NEAR(double(barLength()), 1905, 10) << readFile(dir_ + "/err");

  writeFile(pak_ + "/quorrin.mp3.tmp", slow);
  fs::rename(pak_ + "/quorrin.mp3.tmp", pak_ + "/quorrin.mp3");
  ASSERT_TRUE(pollUntil(30s, [&] { return readFile(dir_ + "/err").find("reload: ok") != std::string::npos; }))
      << readFile(dir_ + "/err");
  key("ctrl+Next");
  ASSERT_TRUE(tempoSaid(2)) << "the new track's tempo was not looked for\n" << readFile(dir_ + "/err");
  EXPECT_NEAR(double(barLength()), 2400, 10) << readFile(dir_ + "/err");
  stopPlayer();
}

// The search for the tempo of a long track stops with the show: SIGTERM
// ends the player at once rather than once the whole track has been heard
// (which would say the tempo found).
TEST_F(Player, EndsAtOnceWhileTheTracksTempoIsSought) {
  // Five minutes: an untagged 10 s piece 30 times over decodes as one track.
  const std::string piece = beatTrackMp3(120, 10, false);
  ASSERT_FALSE(piece.empty());
  std::string mp3;
  for (int i = 0; i < 30; ++i) mp3 += piece;
  pak_ = writeFolderShow(dir_, mp3);
  // The overlay's bar.beat asks for the tempo from the first frame.
  ASSERT_NO_FATAL_FAILURE(startPlayer({"--info"}, 90s));  // a long track takes a while to decode
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(readFile(dir_ + "/err").find("bars and beats follow the track's"), std::string::npos)
      << "the search ended before the test could stop it";
  auto asked = std::chrono::steady_clock::now();
  kill(show_, SIGTERM);
  EXPECT_EQ(waitExit(show_, 30s), 128 + SIGTERM) << readFile(dir_ + "/err");
  show_ = -1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  RecordProperty("exit_ms", int(seconds * 1000));
  std::fprintf(stderr, "the player ended %.0f ms after SIGTERM\n", seconds * 1000);
  EXPECT_EQ(readFile(dir_ + "/err").find("bars and beats follow the track's"), std::string::npos)
      << "the search went on to its end";
  EXPECT_LT(seconds, 10.0) << readFile(dir_ + "/err");
}
