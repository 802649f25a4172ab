// `orvelle render` as a user runs it: fixture archives, the program in a
// subprocess, its PNG files and videos read back; and the read-back pipeline
// in process against the plain read-back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "tests/support/video_support.h"
#include "timeline/music.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far more than a stopped run needs to close its files; a run that hangs
// fails its test instead of holding up the suite.
constexpr std::chrono::milliseconds kRunLimit = 120s;

// Four coloured quadrants, so any turn of the picture shows.
std::string quadrantJpeg() {
  // Three bytes a pixel, rows packed with no padding: 128 * 128 * 3 = 49152 bytes. The index (y *
  // 128 + x) * 3 below relies on that layout.
  std::vector<uint8_t> px(128 * 128 * 3);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t* p = &px[(size_t(y) * 128 + x) * 3];
      // The three tests give each quadrant its own colour: top left (230, 200, 220), top right
      // (20, 200, 30), bottom left (230, 40, 30), bottom right (20, 40, 220). A quarter turn, a
      // half turn or a mirror image therefore changes the pixels.
      p[0] = x < 64 ? 230 : 20;
      p[1] = y < 64 ? 200 : 40;
      p[2] = (x < 64) == (y < 64) ? 220 : 30;
    }
  return encodeJpeg(px.data(), 128, 128, 3);
}

// The picture over the whole view, turning 100 degrees a second with the
// music time, so every frame shows exactly its own time; the music is the
// click track of `trackSeconds` (none at 0), its MP3 bytes in *mp3.
std::string writeTurningShow(const std::string& dir, double trackSeconds, std::string* mp3 = nullptr) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
      {"pic.jpg", quadrantJpeg()},
      {"veskar.demo",
       "texture pic.jpg pic\n"
       "ROTATEZ 0 441000 44100 0 100 0\n"
       "PICTURE 0 441000 0 441000 0 1 pic\n"}};
  // At 0 seconds the track stays empty and no quorrin.mp3 member is added, so the archive lacks
  // its music altogether instead of holding an empty file. The silent-video test depends on that.
  std::string track = trackSeconds > 0 ? encodeMp3(clickTrack(trackSeconds), 44100, 2) : "";
  if (!track.empty()) members.push_back({"quorrin.mp3", track});
  if (mp3) *mp3 = track;
  std::string pak = dir + "/show.pak";
  writeTestPak(pak, members);
  return pak;
}

// Reads a frame and checks it has the 640 x 480 size that renders without --size are expected to
// have. The checks are EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value. Tests that pass --size call readPng themselves.
std::vector<uint8_t> readPngFile(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = readPng(path, &w, &h);
  EXPECT_EQ(w, 640) << path;
  EXPECT_EQ(h, 480) << path;
  return rgb;
}

// The left channel of the track as the player decodes it.
std::vector<float> decodedTrackLeft(const std::string& mp3) {
  std::vector<int16_t> pcm;
  EXPECT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm));
  std::vector<float> left;
  // The samples are interleaved stereo, so a step of 2 picks the left channel. Dividing by 32768
  // maps the 16-bit range to -1 up to just under 1.
  for (size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i] / 32768.0f);
  return left;
}

// Waits until the child's standard error holds `text` (true) or it ends.
bool waitForOutput(const Child& child, const std::string& text) {
  // Polls 1200 times, 50 ms apart, so it gives up with false after about a minute.
  for (int i = 0; i < 1200; ++i) {
    if (readFile(child.errPath).find(text) != std::string::npos) return true;
    // WNOHANG makes this a poll instead of a wait. When it returns the pid the child has also been
    // reaped, so a caller that gets false this way must not wait for the same pid again; the tests
    // stop at their ASSERT_TRUE.
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Gives each test a fresh temporary folder and removes it afterwards. Several tests compare the
// folder's full list of names, which works only because nothing from another test is in it.
class Render : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// Stills drawn with --at serve as the reference for the video. At 10 fps from 500 ms, frame k
// shows 500 + 100 * k ms, so frame 0 must look like the 500 ms still and frame 10 like the 1500 ms
// one. The last frame, 19, falls exactly on --to 2400, which counts as inside the range: 20
// frames, 2 seconds.
TEST_F(Render, VideoHoldsTheRangesFramesAndMusicInEachContainer) {
  std::string mp3;
  std::string pak = writeTurningShow(dir, 3.0, &mp3);
  RunResult still = runOrvelle({"render", "--pak", pak, "--out", dir + "/at", "--at", "500,1500"});
  ASSERT_EQ(still.exitCode, 0) << still.err;
  std::vector<uint8_t> at500 = readPngFile(dir + "/at/t500.png");
  std::vector<uint8_t> at1500 = readPngFile(dir + "/at/t1500.png");
  // Without this the 35 dB checks below would prove nothing, since a picture that stood still
  // would match both stills.
  ASSERT_LT(psnr(at500, at1500), 30.0) << "the fixture must change with time";

  // Where each burst of the track lies once decoded by the player's routine.
  std::vector<float> track = decodedTrackLeft(mp3);
  std::vector<double> trackBursts;
  for (double t : clickTimes(3.0)) {
    // The video holds the music from 0.5 to 2.5 s. Bursts within 50 ms of either end are left out,
    // so that none is cut by the edge of the range.
    if (t < 0.55 || t > 2.45) continue;
    ClickMatch m = findClickIn(track, 44100, 0.0, t, 0.06);
    ASSERT_GT(m.match, 0.9) << "burst at " << t << " in the decoded track";
    // Measured positions replace the nominal ones, so a delay that MP3 coding puts into the track
    // is not counted as an error of the video.
    trackBursts.push_back(t + m.offset);
  }

  for (const char* ext : {".mp4", ".mkv", ".webm"}) {
    SCOPED_TRACE(ext);
    std::string path = dir + "/clip" + ext;
    RunResult r = runOrvelle({"render", "--pak", pak, "--video", path, "--fps", "10", "--from", "500", "--to", "2400"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("20 frames rendered"), std::string::npos) << r.out;
    // The video is written under a temporary name and must not leave one behind after a run that
    // succeeds.
    EXPECT_FALSE(fs::exists(path + ".part"));
    Decoded d = decodeFile(path);
    ASSERT_EQ(d.error, "");
    // ASSERT, because the lines below index frames up to 19.
    ASSERT_EQ(d.frames.size(), 20u);
    EXPECT_NEAR(d.frameRate, 10.0, 1e-6);
    EXPECT_NEAR(d.duration, 2.0, 0.05);
    for (int k = 0; k < 20; ++k) EXPECT_NEAR(d.frameTimes[k], k / 10.0, 1e-3) << "frame " << k;
    // The video codecs lose detail, so frames are compared by signal-to-noise ratio and not byte
    // for byte as the PNG tests do.
    double first = psnr(d.frames[0], at500), tenth = psnr(d.frames[10], at1500);
    EXPECT_GE(first, 35.0);
    EXPECT_GE(tenth, 35.0);
    // The opposite check: frame 0 must not resemble the still from a second later, which a video
    // that starts at the wrong time could.
    EXPECT_LT(psnr(d.frames[0], at1500), 30.0);

    EXPECT_NEAR(d.audioStart, 0.0, 0.001);
    // Start plus sample count over sample rate is the time at which the sound ends. It has to
    // agree with the 2 s of picture.
    EXPECT_NEAR(d.audioStart + double(d.left.size()) / d.audioRate, 2.0, 0.05);
    // Music time t of the track plays at t - 0.5 s in the video.
    double worst = 0;
    for (double t : trackBursts) {
      // Uses the rate and start time of the decoded stream, not the track's 44100 Hz. A burst at
      // 1.0 s of music is looked for at 0.5 s of the video.
      ClickMatch m = findClickIn(d.left, d.audioRate, d.audioStart, t - 0.5, 0.02);
      EXPECT_GT(m.match, 0.9) << "burst at " << t;
      EXPECT_LT(std::fabs(m.offset), 0.005) << "burst at " << t;
      worst = std::max(worst, std::fabs(m.offset));
    }
    std::printf("%s: frame 0 %.1f dB, frame 10 %.1f dB, worst audio offset %.3f ms\n", ext, first,
                tenth, 1000 * worst);
  }
}

// Draws the same instants twice, once by frame rate and once by --at, and wants identical files.
// With 60000/1001 fps, frame 1 lies at 16.68 ms and is drawn at 16. Frame 6 lies at 100.1 and is
// drawn at 100, which --to 100 still includes; frame 7, at 116, is out.
TEST_F(Render, FractionalFrameRateFramesMatchTheirTimes) {
  std::string pak = writeTurningShow(dir, 1.0);
  RunResult r = runOrvelle({"render", "--pak", pak, "--out", dir + "/fps", "--fps", "60000/1001", "--to", "100"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Frame k at floor(k * 1001 / 60) ms.
  const std::vector<uint32_t> times = {0, 16, 33, 50, 66, 83, 100};
  std::vector<std::string> expected;
  std::string list;
  for (size_t k = 0; k < times.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06zu.png", k);
    // Six digits with leading zeros make the order of names the order of frames, which the
    // comparison with the folder's list needs.
    expected.push_back(name);
    // Builds "0,16,33,50,66,83,100", with a comma before each entry but the first.
    list += (k ? "," : "") + std::to_string(times[k]);
  }
  EXPECT_EQ(namesIn(dir + "/fps"), expected);
  RunResult at = runOrvelle({"render", "--pak", pak, "--out", dir + "/at", "--at", list});
  ASSERT_EQ(at.exitCode, 0) << at.err;
  for (size_t k = 0; k < times.size(); ++k) {
    std::vector<uint8_t> frame = readPngFile(dir + "/fps/" + expected[k]);
    // PNG loses nothing and both runs draw the same millisecond, so the pixels must be equal, not
    // merely close.
    EXPECT_TRUE(frame == readPngFile(dir + "/at/t" + std::to_string(times[k]) + ".png")) << "frame " << k;
    if (k) {
      // Neighbours must differ, or frames that all showed one time would pass the comparison
      // above.
      EXPECT_FALSE(frame == readPngFile(dir + "/fps/" + expected[k - 1])) << "frame " << k;
    }
  }
}

// Frame k of --fps N/M lies at floor(k * 1000 * M / N) ms of the show
// whatever range is drawn, and its PNG file is named by k: pieces of a render
// line up with the whole.
TEST_F(Render, FramesOfAnyRangeLieOnTheShowsGrid) {
  std::string pak = writeTurningShow(dir, 1.0);
  RunResult whole = runOrvelle({"render", "--pak", pak, "--out", dir + "/whole", "--fps", "30/7", "--to", "3000"});
  // ASSERT here and on the count below, since the pieces are compared with these files. Frame 12
  // lies at 2800 ms and frame 13 would lie at 3033, past --to 3000, which makes 13 frames.
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // 7/30 s apart: 0, 233, 466, ... 2800 ms.
  ASSERT_EQ(namesIn(dir + "/whole").size(), 13u);
  // A range given to the program and the first and last frame numbers it must write, both
  // included.
  struct Case {
    std::vector<std::string> range;
    int first, last;
  } cases[] = {
      {{"--from", "500", "--to", "1400"}, 3, 6},   // 500 lies between frames 2 (466) and 3 (700)
      {{"--from", "700", "--to", "1399"}, 3, 5},   // frame 6 is at 1400
      {{"--frames", "4-12"}, 4, 12},
  };
  // Each piece goes into its own folder and is checked twice: its names must carry the numbers of
  // the whole render, not restart at 0, and its pixels must equal the whole render's file of the
  // same name.
  for (const Case& c : cases) {
    std::string out = dir + "/part" + std::to_string(c.first) + "-" + std::to_string(c.last);
    SCOPED_TRACE(out);
    std::vector<std::string> args = {"render", "--pak", pak, "--out", out, "--fps", "30/7"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    RunResult r = runOrvelle(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    for (int k = c.first; k <= c.last; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", k);
      expected.push_back(name);
    }
    ASSERT_EQ(namesIn(out), expected);
    for (const std::string& name : expected)
      EXPECT_TRUE(readPngFile(out + "/" + name) == readPngFile(dir + "/whole/" + name)) << name;
  }
}

// Stops a long export with SIGINT once it is known to be under way, then checks that the file
// still plays and that the frame counts in both output streams agree with what the file holds.
TEST_F(Render, InterruptedVideoIsClosedAndPlays) {
  std::string pak = writeTurningShow(dir, 2.0);
  std::string path = dir + "/cut.mp4";
  // 60000 ms at 30 fps is 1801 frames, long enough for the signal to arrive while the run is still
  // drawing.
  Child child = startOrvelle({"render", "--pak", pak, "--video", path, "--fps", "30", "--to", "60000"}, dir);
  ASSERT_GT(child.pid, 0);
  // The progress text is the sign that drawing has got going. A tenth of 1801 frames is 180, the
  // lower bound checked below; a fixed sleep would give no such bound.
  ASSERT_TRUE(waitForOutput(child, "(10 %)")) << readFile(child.errPath);
  kill(child.pid, SIGINT);
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
  EXPECT_EQ(waitExit(child.pid, kRunLimit), 130);
  std::string err = readFile(child.errPath), out = readFile(child.outPath);
  EXPECT_NE(err.find("stopped by SIGINT"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(path + ".part"));
  Decoded d = decodeFile(path);
  ASSERT_EQ(d.error, "");
  EXPECT_GE(d.frames.size(), 180u);
  // Fewer than the full 1801 frames shows that the signal really cut the run short.
  EXPECT_LT(d.frames.size(), 1801u);
  // The number printed must be the number decoded from the file, so a frame drawn but lost on
  // closing would be noticed.
  EXPECT_NE(out.find(std::to_string(d.frames.size()) + " frames rendered"), std::string::npos) << out;
  EXPECT_NE(err.find(path + " holds the " + std::to_string(d.frames.size()) + " whole frames drawn"),
            std::string::npos)
      << err;
  // The music past the 2 s track is silence, and ends with the last frame.
  double frames = double(d.frames.size());
  // At least 180 frames is 6 s of picture against a 2 s track, so this length holds only if the
  // sound was padded with silence and then cut at the last frame.
  EXPECT_NEAR(double(d.left.size()) / d.audioRate, frames / 30, 0.05);
}

// The same interruption for separate PNG files, this time with SIGTERM. What counts is that the
// numbering has no gap and that the last file is as complete as the first.
TEST_F(Render, InterruptedPngRunLeavesOnlyWholeFrames) {
  std::string pak = writeTurningShow(dir, 1.0);
  std::string out = dir + "/frames";
  Child child = startOrvelle({"render", "--pak", pak, "--out", out, "--fps", "30", "--to", "60000"}, dir);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(waitForOutput(child, "(10 %)")) << readFile(child.errPath);
  kill(child.pid, SIGTERM);
  // 128 plus 15, the number of SIGTERM.
  EXPECT_EQ(waitExit(child.pid, kRunLimit), 143);
  EXPECT_NE(readFile(child.errPath).find("stopped by SIGTERM"), std::string::npos);
  std::vector<std::string> names = namesIn(out);
  ASSERT_GE(names.size(), 180u);
  for (size_t k = 0; k < names.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06zu.png", k);
    // Names must run from 0 without a hole. A missing frame would shift the names after it and
    // fail here.
    ASSERT_EQ(names[k], name);
    // Decoding each file shows that none was cut off halfway: 640 * 480 pixels of 3 bytes.
    EXPECT_EQ(readPngFile(out + "/" + name).size(), 640u * 480 * 3) << name;
  }
}

// Runs one bad request after another and checks the exit code, a piece of the message and, at the
// end, that the folder holds nothing new.
TEST_F(Render, RefusesBadRequestsBeforeWritingAnything) {
  std::string pak = writeTurningShow(dir, 1.0);
  // Two obstacles for the cases below: a plain file where a folder is wanted, and a folder that
  // has the name of a video.
  writeFile(dir + "/plain", "not a folder");
  fs::create_directory(dir + "/folder.mp4");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Some limits worked out. At 30 fps frame 300000 lies at 300000 * 1000 / 30 = 10000000 ms. At 1
  // fps frames lie at 0 and 1000 ms, so 100 to 900 holds none. 2001/2 is 1000.5 fps, over the
  // limit of 1000. Quality 64 is outside both scales and exits with 2, while 60 fits .webm only
  // and exits with 1 for an .mp4. 4096 * 3 is 12288 pixels, over 8192.
  const Case cases[] = {
      {{"--video", dir + "/clip.avi", "--fps", "30"}, 1, "unknown file type, use .mp4, .mkv or .webm"},
      // A file where a folder must be made stops both outputs alike.
      {{"--out", dir + "/plain", "--fps", "30"}, 1,
       "orvelle render: cannot make the folder " + dir + "/plain: a file of that name is there\n"},
      {{"--video", dir + "/plain/clip.mp4", "--fps", "30"}, 1,
       "orvelle render: cannot make the folder " + dir + "/plain: a file of that name is there\n"},
      {{"--out", dir + "/plain/sub", "--fps", "30"}, 1,
       "orvelle render: cannot make the folder " + dir + "/plain/sub: " + dir + "/plain is a file\n"},
      {{"--video", dir + "/plain/sub/clip.mp4", "--fps", "30"}, 1,
       "orvelle render: cannot make the folder " + dir + "/plain/sub: " + dir + "/plain is a file\n"},
      {{"--out", dir + "/f", "--fps", "1000", "--to", "4294967295"}, 2,
       "orvelle render: --to 4294967295 lies past the show's end at 253887 ms (4:13.887)"},
      {{"--out", dir + "/f", "--at", "0,300000"}, 2, "--at 300000 lies past the show's end at 253887 ms"},
      {{"--out", dir + "/f", "--fps", "30", "--from", "300000"}, 2, "--from 300000 lies past the show's end"},
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--to", "260000"}, 2, "--to 260000 lies past the show's end"},
      // The output is checked before the show loads: this archive is never opened.
      {{"--video", dir + "/folder.mp4", "--fps", "30", "--pak", dir + "/none.pak"}, 1,
       "cannot write " + dir + "/folder.mp4: it is a folder"},
      {{"--video", "/proc/clip.mp4", "--fps", "30", "--pak", dir + "/none.pak"}, 1, "cannot write /proc/clip.mp4: "},
      {{"--video", dir + "/clip.mp4", "--at", "5"}, 2, "--video needs --fps"},
      {{"--video", dir + "/clip.mp4", "--out", dir + "/f", "--fps", "5"}, 2, "either --out or --video"},
      {{"--out", dir + "/f", "--fps", "30", "--scale", "2"}, 2, "need --video"},
      {{"--video", dir + "/clip.webm", "--fps", "30", "--quality", "64"}, 2,
       "--quality needs a number (0 to 51 for .mp4 and .mkv, 0 to 63 for .webm)"},
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--quality", "60"}, 1, "quality must be 0 to 51"},
      {{"--out", dir + "/f", "--fps", "0"}, 2, "--fps needs"},
      {{"--out", dir + "/f", "--fps", "30/0"}, 2, "--fps needs"},
      {{"--out", dir + "/f", "--fps", "2001/2"}, 2, "--fps needs"},
      {{"--out", dir + "/f", "--fps", "30/"}, 2, "--fps needs"},
      {{"--out", dir + "/f", "--fps", "1", "--from", "100", "--to", "900"}, 2,
       "no frame of --fps 1/1 lies from --from to --to"},
      {{"--out", dir + "/f", "--at", "5", "--frames", "0-3"}, 2, "--frames needs --fps"},
      {{"--out", dir + "/f", "--fps", "30", "--frames", "3-2"}, 2, "--frames needs A-B"},
      {{"--out", dir + "/f", "--fps", "30", "--frames", "0-3", "--to", "500"}, 2, "either --frames or --from/--to"},
      {{"--out", dir + "/f", "--fps", "30", "--frames", "0-300000"}, 2,
       "--frames: frame 300000 lies at 10000000 ms, after the show's end"},
      {{"--out", dir + "/f", "--fps", "30", "--segment", "1/2"}, 2, "--segment needs --video"},
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--segment", "3/2"}, 2, "--segment needs I/COUNT"},
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--segment", "0/2"}, 2, "--segment needs I/COUNT"},
      // 0 to 0.9 s at 30 fps: 28 frames, two key-frame groups of 15.
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--to", "900", "--segment", "1/3"}, 2,
       "the range holds 2 key-frame groups of 15 frames; cut it into at most 2 segments"},
      {{"--out", dir + "/f", "--at", "0", "--size", "1920"}, 2, "--size needs WxH, each from 16 to 8192"},
      {{"--out", dir + "/f", "--at", "0", "--size", "8200x100"}, 2, "--size needs WxH"},
      {{"--out", dir + "/f", "--at", "0", "--ssaa", "5"}, 2, "--ssaa needs 1, 2, 3 or 4"},
      {{"--out", dir + "/f", "--at", "0", "--size", "4096x2160", "--ssaa", "3"}, 2,
       "--size 4096x2160 with --ssaa 3 draws frames of more than 8192 pixels on a side"},
      // The video's colour planes are half size: an odd frame is refused before the show loads.
      {{"--video", dir + "/clip.mp4", "--fps", "30", "--size", "1919x1080", "--pak", dir + "/none.pak"}, 1,
       "the video is 1919x1080, and its colour planes (4:2:0) are half the width and height, so both must be even"},
  };
  for (const Case& c : cases) {
    // The usual archive comes first and the case's arguments after it, so a case that names its
    // own --pak passes the option twice, its own last.
    std::vector<std::string> args = {"render", "--pak", pak};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    RunResult r = runOrvelle(args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Only the two obstacles and the archive remain: no refused request left a video, a temporary
  // file or the folder f.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder.mp4", "plain", "show.pak"}));
}

// --size draws at that size with the view centred; --ssaa draws larger and
// filters down to the same size, and an odd size suits PNG frames.
TEST_F(Render, SizeAndSupersamplingSetTheFramesWritten) {
  std::string pak = writeTurningShow(dir, 0);
  // The options, the size the PNG must have, and the first row and height of the lit view inside
  // it.
  struct Case {
    std::vector<std::string> args;
    int width, height, top, viewHeight;
  };
  // The view is twice as wide as high. In 320 x 240 it is 320 x 160, with (240 - 160) / 2 = 40
  // black rows above. In 401 x 100 the height is the limit, so it is 200 x 100 with black at the
  // sides.
  for (const Case& c : {Case{{"--size", "320x240"}, 320, 240, 40, 160},
                        Case{{"--size", "320x240", "--ssaa", "2"}, 320, 240, 40, 160},
                        Case{{"--size", "401x100"}, 401, 100, 0, 100}}) {
    // The first two cases share a width, so the number of arguments (2 or 4) keeps their folders
    // apart.
    std::string out = dir + "/f" + std::to_string(c.width) + "-" + std::to_string(c.args.size());
    std::vector<std::string> args = {"render", "--pak", pak, "--out", out, "--at", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(out);
    RunResult r = runOrvelle(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = readPng(out + "/t0.png", &w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    // The picture fills the view, black is all around it.
    auto lit = [&](int x, int y) {
      const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      // The darkest quadrant colour sums to 250 and black to 0, so a threshold of 30 leaves room
      // for JPEG noise on both sides.
      return p[0] + p[1] + p[2] > 30;
    };
    // For 401 x 100 this is (401 - 200) / 2 = 100 after rounding down, so columns 100 to 299 must
    // be lit.
    int viewLeft = (c.width - 2 * c.viewHeight) / 2;
    // One full column through the middle and, below, one full row are enough to find all four
    // edges of the view to the pixel.
    for (int y = 0; y < h; ++y) {
      bool inside = y >= c.top && y < c.top + c.viewHeight;
      EXPECT_EQ(lit(w / 2, y), inside) << "row " << y;
    }
    for (int x = 0; x < w; ++x) {
      bool inside = x >= viewLeft && x < viewLeft + 2 * c.viewHeight;
      EXPECT_EQ(lit(x, c.top + c.viewHeight / 2), inside) << "column " << x;
    }
  }
}

// Both outputs make their missing folders, as mkdir -p does.
TEST_F(Render, FramesAndVideoMakeTheirMissingFolders) {
  std::string pak = writeTurningShow(dir, 1.0);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--out", dir + "/a/b/frames", "--at", "0"}, dir + "/a/b/frames/t0.png"},
      {{"--video", dir + "/c/d/clip.mkv", "--fps", "10", "--to", "300"}, dir + "/c/d/clip.mkv"},
  };
  for (const auto& [args, made] : cases) {
    std::vector<std::string> all = {"render", "--pak", pak};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = runOrvelle(all);
    EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    // ASSERT, because fs::file_size throws when the file does not exist.
    ASSERT_TRUE(fs::is_regular_file(made)) << made;
    EXPECT_GT(fs::file_size(made), 0u) << made;
  }
}

// Checks the failure path of a video export: exit code 1, the system's reason in the message, and
// neither the video nor its temporary file left behind.
TEST_F(Render, FullDiskEndsTheVideoWithNoFileLeft) {
  // A file size limit fails the writes as a full disk would.
  std::string pak = writeTurningShow(dir, 1.0);
  std::string path = dir + "/full.mkv";
  // Going over the limit normally kills a process with SIGXFSZ. Ignoring the signal, which exec
  // hands on to the program, makes the write fail with "File too large" instead. exec also keeps
  // the shell's pid, so the exit code waited for is the program's own. The paths go in as $0 to $2
  // and need no quoting inside the script.
  std::string script = "ulimit -f 64; trap '' XFSZ; exec \"$0\" render --pak \"$1\" --video \"$2\" --fps 30 --to 60000";
  pid_t pid = spawnProcess({"/bin/sh", "-c", script, ORVELLE_BIN, pak, path}, {}, dir + "/stdout", dir + "/stderr");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitExit(pid, kRunLimit), 1);
  std::string err = readFile(dir + "/stderr");
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_NE(err.find("no video was written"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".part"));
}

TEST_F(Render, ShowWithoutMusicGivesASilentVideoAndAWarning) {
  std::string pak = writeTurningShow(dir, 0);
  std::string path = dir + "/quiet.mkv";
  RunResult r = runOrvelle({"render", "--pak", pak, "--video", path, "--fps", "10", "--to", "900"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: quorrin.mp3 is not in the archive; the video will be silent"),
            std::string::npos)
      << r.err;
  Decoded d = decodeFile(path);
  ASSERT_EQ(d.error, "");
  // Frames at 0, 100, ... 900 ms: 10, as --to is included.
  EXPECT_EQ(d.frames.size(), 10u);
  // The last frame is shown for its full 100 ms, so the sound lasts 1.0 s and not 0.9.
  EXPECT_NEAR(double(d.left.size()) / d.audioRate, 1.0, 0.03);
  // Exactly zero, not just quiet: no noise may come from encoding silence.
  EXPECT_TRUE(std::all_of(d.left.begin(), d.left.end(), [](float s) { return s == 0.0f; }));
}

// A link planted at a name an older run used for its temporary file is left
// alone: the frame and the video land under their own names as plain files.
TEST_F(Render, LinksAtTemporaryNamesAreNotFollowed) {
  std::string pak = writeTurningShow(dir, 1.0);
  writeFile(dir + "/victim", "keep");
  fs::create_directory(dir + "/png");
  // Both links point at the victim file. A program that opened one of these names for writing
  // would overwrite "keep".
  fs::create_symlink(dir + "/victim", dir + "/png/t500.png.tmp");
  fs::create_symlink(dir + "/victim", dir + "/clip.mp4.part");
  RunResult still = runOrvelle({"render", "--pak", pak, "--out", dir + "/png", "--at", "500"});
  ASSERT_EQ(still.exitCode, 0) << still.err;
  RunResult clip = runOrvelle({"render", "--pak", pak, "--video", dir + "/clip.mp4", "--fps", "10", "--to", "500"});
  ASSERT_EQ(clip.exitCode, 0) << clip.err;
  EXPECT_EQ(readFile(dir + "/victim"), "keep");
  // symlink_status looks at the name itself. Plain is_regular_file on the path would follow a link
  // and accept it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/png/t500.png")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/clip.mp4")));
  EXPECT_EQ(readPngFile(dir + "/png/t500.png").size(), 640u * 480 * 3);
  EXPECT_EQ(decodeFile(dir + "/clip.mp4").frames.size(), 6u);
  // The planted link is still there under its own name, and the run has added the frame and no
  // other file.
  EXPECT_EQ(namesIn(dir + "/png"), (std::vector<std::string>{"t500.png", "t500.png.tmp"}));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"clip.mp4", "clip.mp4.part", "png", "show.pak", "victim"}));
}

// Each run writes its own temporary file, so the last rename wins whole.
TEST_F(Render, TwoExportsToOnePathLeaveOneWholeVideo) {
  // The two ranges differ so that the result tells which run finished last: 1500 ms at 30 fps
  // gives 46 frames, 1000 ms gives 31. Any other count would mean that the runs had mixed.
  std::string pak = writeTurningShow(dir, 2.0);
  std::string path = dir + "/same.mp4";
  // Each run gets a folder of its own, so the list of names at the end stays short enough to
  // compare in full.
  fs::create_directory(dir + "/a");
  fs::create_directory(dir + "/b");
  Child a = startOrvelle({"render", "--pak", pak, "--video", path, "--fps", "30", "--to", "1500"}, dir + "/a");
  Child b = startOrvelle({"render", "--pak", pak, "--video", path, "--fps", "30", "--to", "1000"}, dir + "/b");
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  EXPECT_EQ(waitExit(a.pid, kRunLimit), 0) << readFile(a.errPath);
  EXPECT_EQ(waitExit(b.pid, kRunLimit), 0) << readFile(b.errPath);
  Decoded d = decodeFile(path);
  ASSERT_EQ(d.error, "");
  EXPECT_TRUE(d.frames.size() == 46u || d.frames.size() == 31u) << d.frames.size();
  // Sound and picture must come from the same run, so their lengths have to agree whichever run
  // won.
  EXPECT_NEAR(double(d.left.size()) / d.audioRate, double(d.frames.size()) / 30, 0.05);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a", "b", "same.mp4", "show.pak"}));
}

// One frame shown for a million seconds: the music stops a second after the
// range, not with the frame.
TEST_F(Render, SlowFrameRateWritesOnlyTheRangesMusic) {
  // At one frame per million seconds only frame 0 lies in the range. The sound is expected to last
  // the 2 s of the range plus one, 3 s in all.
  std::string pak = writeTurningShow(dir, 2.0);
  std::string path = dir + "/slow.mkv";
  Child child = startOrvelle({"render", "--pak", pak, "--video", path, "--fps", "1/1000000", "--to", "2000"}, dir);
  ASSERT_GT(child.pid, 0);
  // A tighter limit than kRunLimit, so that a run that goes on writing sound for the whole length
  // of the frame fails soon.
  ASSERT_EQ(waitExit(child.pid, 60s), 0) << readFile(child.errPath);
  Decoded d = decodeFile(path);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.frames.size(), 1u);
  EXPECT_NEAR(double(d.left.size()) / d.audioRate, 3.0, 0.05);
}

// The track is read with its size in one lookup: a folder's file replaced
// between two lookups would hand the decoder a block of another size.
TEST(VideoTrack, IsReadWholeWhileTheFolderChanges) {
  std::string dir = makeTempDir();
  fs::create_directory(dir + "/show");
  std::string clicks = encodeMp3(clickTrack(3.0), 44100, 2);
  // A fifth of a second at one constant level, in stereo: 44100 / 5 * 2 = 17640 samples. It is
  // much shorter than the 3 s click track, so the two files differ clearly in size.
  std::string tone = encodeMp3(std::vector<int16_t>(44100 / 5 * 2, 3000), 44100, 2);
  ASSERT_LT(tone.size(), 8192u);
  // Both tracks are decoded once in advance. Each later load must equal one of the two completely.
  std::vector<int16_t> clicksPcm, tonePcm;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(clicks.data()), uint32_t(clicks.size()), &clicksPcm));
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(tone.data()), uint32_t(tone.size()), &tonePcm));
  writeFile(dir + "/clicks", clicks);
  writeFile(dir + "/tone", tone);
  writeFile(dir + "/show/quorrin.mp3", clicks);
  ASSERT_TRUE(gArchive.open((dir + "/show").c_str()));
  std::atomic<bool> stop{false};
  // Keeps swapping the track while the main thread loads it. rename replaces the name in one step,
  // so the folder holds a complete file throughout. The two sources must alternate: renaming one
  // hard link onto another link to the same file does nothing and would leave "next" in the way of
  // the following link call.
  std::thread swapper([&] {
    for (uint64_t k = 0; !stop; ++k) {
      std::string next = dir + "/next";
      if (link((dir + (k % 2 ? "/clicks" : "/tone")).c_str(), next.c_str()) == 0)
        rename(next.c_str(), (dir + "/show/quorrin.mp3").c_str());
    }
  });
  int seen[2] = {0, 0};
  auto until = std::chrono::steady_clock::now() + 3s;
  // Ends after 3 s or 400 loads, whichever comes first.
  while (std::chrono::steady_clock::now() < until && seen[0] + seen[1] < 400) {
    std::vector<int16_t> pcm = loadVideoTrack();
    bool whole = pcm == clicksPcm || pcm == tonePcm;
    // EXPECT and a break, not ASSERT: leaving the test here would destroy a thread that is still
    // running, which ends the whole program.
    EXPECT_TRUE(whole) << pcm.size() << " samples";
    if (!whole) break;
    ++seen[pcm == clicksPcm ? 0 : 1];
  }
  stop = true;
  // The swapper has to be finished before the folder is removed, since it goes on creating names
  // there.
  swapper.join();
  // Guards against passing with hardly any loads, which would say little about the race.
  EXPECT_GT(seen[0] + seen[1], 20);
  fs::remove_all(dir);
}

// The bounds apply to the quotient and to the parts: 1000 passes and 2001/2 (1000.5) does not,
// while 2000000/2001, though just under 1000, is refused too. Signs, decimals and a missing
// numerator or denominator are refused.
TEST(FrameRate, ParsesWholeAndFractionalRates) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t num, den;
  };
  const Case cases[] = {{"30", true, 30, 1},      {"60000/1001", true, 60000, 1001},
                        {"1000", true, 1000, 1},  {"1/1000", true, 1, 1000},
                        {"1001", false, 0, 0},    {"2001/2", false, 0, 0},
                        {"0", false, 0, 0},       {"30/0", false, 0, 0},
                        {"30/", false, 0, 0},     {"/2", false, 0, 0},
                        {"-30", false, 0, 0},     {"30.5", false, 0, 0},
                        {"2000000/2001", false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t num = 0, den = 0;
    EXPECT_EQ(parseFrameRate(c.text, &num, &den), c.ok) << c.text;
    // The two numbers are compared only for accepted text; what a refused one leaves in them is
    // not part of this test.
    if (c.ok) {
      EXPECT_EQ(num, c.num) << c.text;
      EXPECT_EQ(den, c.den) << c.text;
    }
  }
}

// Checks the frame count worked out by stepFrameCount against the plain way of getting it: start a
// stepping clock and advance it until it passes the end. Both ends count, so the range 7 to 7
// holds one frame, and 500 to 2400 at 10 fps holds 20.
TEST(FrameRate, CountsTheFramesOfARangeAsTheClockStepsThem) {
  struct Case {
    uint32_t from, to, num, den;
  };
  const Case cases[] = {{0, 100, 60000, 1001}, {0, 1000, 30, 1},     {500, 2400, 10, 1},
                        {7, 7, 30, 1},         {0, 253887, 1000, 1}, {3, 1000, 24000, 1001}};
  for (const Case& c : cases) {
    Clock clock;
    clock.source = ClockSource::FixedStep;
    clock.fromMs = c.from;
    clock.fpsNum = c.num;
    clock.fpsDen = c.den;
    clockStart(&clock);
    uint64_t frames = 0;
    while (clockNow(&clock) <= c.to) {
      ++frames;
      clockAdvance(&clock);
    }
    EXPECT_EQ(stepFrameCount(c.from, c.to, c.num, c.den), frames) << c.from << " " << c.to << " " << c.num << "/" << c.den;
  }
}

// The pipeline's frames, as the workers saw them.
struct Collected {
  // With several workers collect runs on more than one thread at a time, so the fields below are
  // changed under this lock.
  std::mutex mutex;
  // Frame indices in the order they arrived, which need not be the order they were pushed.
  std::vector<uint64_t> order;
  std::vector<std::vector<uint8_t>> frames;
  // The index that collect refuses. The default is a number no test reaches, so nothing is
  // refused.
  uint64_t failAt = UINT64_MAX;
  // How many bytes collect copies from each frame. It has to match the size the pipeline delivers;
  // the supersampling test lowers it to 320 * 240 * 3.
  size_t bytes = 640 * 480 * 3;
};

// The callback the pipeline's workers hand each finished frame to. False together with a text in
// *error reports a failure, and pipelineClose is expected to return that same text.
bool collect(uint64_t index, uint32_t, const uint8_t* rgb, void* user, std::string* error) {
  Collected* c = static_cast<Collected*>(user);
  std::lock_guard<std::mutex> lock(c->mutex);
  if (index == c->failAt) {
    *error = "frame " + std::to_string(index) + " refused";
    return false;
  }
  // Frame 3 may arrive before frame 1, so the list grows to fit the index and gaps stay empty
  // until their frame comes.
  if (c->frames.size() <= index) c->frames.resize(index + 1);
  c->frames[index].assign(rgb, rgb + c->bytes);
  c->order.push_back(index);
  return true;
}

// A frame unlike its neighbours and unlike itself upside down: a coloured
// clear and a white block whose place depends on `k`, near the top.
void drawMarkedFrame(int k) {
  glClearColor(0.1f * float(k % 8), 0.3f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // glClear respects the scissor box, so the second clear paints only the block.
  glEnable(GL_SCISSOR_TEST);
  // OpenGL counts rows from the bottom: 400 to 459 here are rows 20 to 79 from the top of a
  // picture 480 high. Columns start at 20 * k, so frame 2 has its block at 40 to 69.
  glScissor(20 * k, 400, 30, 60);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // Puts the clear colour back to zero, so that the white does not carry over into later drawing.
  glClearColor(0, 0, 0, 0);
}

// Reads each frame back the plain way just before pushing it, then compares the pipeline's pixels
// with those. One worker and three are tried, as only one worker promises the order of arrival.
TEST(FramePipeline, GivesThePlainReadBacksPixelsInOrder) {
  useHeadlessContext();
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    Collected collected;
    FramePipeline* pipeline = pipelineOpen(workers, collect, &collected);
    std::vector<std::vector<uint8_t>> expected;
    for (int k = 0; k < 7; ++k) {
      drawMarkedFrame(k);
      expected.push_back(readFrame());
      ASSERT_TRUE(pipelinePush(pipeline, uint32_t(k)));
    }
    std::string error;
    // Closing comes before the comparison: the frames still under way have to reach collect first,
    // and after that the results can be read without the lock.
    ASSERT_TRUE(pipelineClose(pipeline, &error)) << error;
    ASSERT_EQ(collected.frames.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(collected.frames[k] == expected[k]) << "frame " << k;
    // Top rows first: the white block lies in the top rows of the picture.
    Rgb top = pixelAt(collected.frames[2], 45, 30);
    // Pixel (45, 30) lies inside frame 2's block. In a picture left upside down the block would be
    // at rows 400 to 459 and this pixel would show the background.
    EXPECT_EQ(top.r + top.g + top.b, 3 * 255);
    if (workers == 1) {
      EXPECT_EQ(collected.order, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
    } else {
      // Three workers may finish in any order, so only the presence of 7 different indices is
      // checked.
      EXPECT_EQ(std::set<uint64_t>(collected.order.begin(), collected.order.end()).size(), 7u);
    }
  }
}

TEST(FramePipeline, SupersampledFramesAreFilteredDownInOrder) {
  useHeadlessContext();
  Collected collected;
  collected.bytes = 320 * 240 * 3;
  // The last argument is the supersampling factor: frames drawn at 640 x 480 come out at 320 x
  // 240.
  FramePipeline* pipeline = pipelineOpen(2, collect, &collected, 2);
  std::vector<std::vector<uint8_t>> expected;
  for (int k = 0; k < 5; ++k) {
    drawMarkedFrame(k);
    std::vector<uint8_t> small(320 * 240 * 3);
    // The reference takes the plain read-back through the same filter, so a difference points at
    // the pipeline and not at the filter.
    downsampleFrame(readFrame().data(), 640, 480, 2, small.data());
    expected.push_back(small);
    ASSERT_TRUE(pipelinePush(pipeline, uint32_t(k)));
  }
  std::string error;
  ASSERT_TRUE(pipelineClose(pipeline, &error)) << error;
  ASSERT_EQ(collected.frames.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(collected.frames[k] == expected[k]) << "frame " << k;
  // The white block of frame 1 (columns 20 to 49, rows 20 to 79 from the top)
  // lands at half the place.
  const uint8_t* p = &collected.frames[1][(size_t(15) * 320 + 15) * 3];
  // Halved, the block covers columns 10 to 24 and rows 10 to 39, so pixel (15, 15) is well inside
  // and stays pure white.
  EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
}

TEST(Downsample, AveragesEachBlockInLinearLight) {
  // A flat block keeps its value exactly, for every value.
  std::vector<uint8_t> flat(2 * 2 * 3), out(3);
  for (int v = 0; v < 256; ++v) {
    std::fill(flat.begin(), flat.end(), uint8_t(v));
    downsampleFrame(flat.data(), 2, 2, 2, out.data());
    ASSERT_EQ(out, std::vector<uint8_t>(3, uint8_t(v))) << v;
  }
  // Half white, half black is half the light: 188 in sRGB, not the 128 that
  // averaging the stored values gives (thin bright lines would dim).
  // Blocks lie side by side: the second block, all black, stays black.
  const std::vector<uint8_t> checker = {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> two(2 * 3);
  // Two blocks of 2 x 2 in one strip 4 wide. The first has white at its top left and bottom right,
  // the second is black.
  downsampleFrame(checker.data(), 4, 2, 2, two.data());
  EXPECT_EQ(two, (std::vector<uint8_t>{188, 188, 188, 0, 0, 0}));
  // A third lit in a 3 x 3 block, one channel only.
  std::vector<uint8_t> nine(3 * 3 * 3, 0);
  // Bytes 0, 9 and 18 are the red of the first pixel in each row: 3 of 9 pixels lit. A third of
  // the light is about 0.612 in sRGB, and 0.612 * 255 gives 156. Green and blue must stay 0, which
  // shows that the channels are not mixed.
  for (int i = 0; i < 3; ++i) nine[size_t(i) * 3 * 3] = 255;
  downsampleFrame(nine.data(), 3, 3, 3, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{156, 0, 0}));
}

// Frame 2 is refused in the worker while the main thread goes on pushing. The failure has to come
// back through a later push and once more through pipelineClose.
TEST(FramePipeline, AWorkerFailureStopsThePushesAndIsReported) {
  useHeadlessContext();
  Collected collected;
  collected.failAt = 2;
  FramePipeline* pipeline = pipelineOpen(1, collect, &collected);
  bool refused = false;
  // The worker fails on its own thread, so some pushes after frame 2 may still be accepted. The 5
  // ms pause gives it time to report, and 40 tries bound the loop.
  for (int k = 0; k < 40 && !refused; ++k) {
    drawMarkedFrame(k);
    refused = !pipelinePush(pipeline, uint32_t(k));
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(refused);
  std::string error;
  EXPECT_FALSE(pipelineClose(pipeline, &error));
  EXPECT_EQ(error, "frame 2 refused");
  // Frames pushed after the failing one must not reach the collected list, even if their push was
  // accepted.
  EXPECT_EQ(collected.order, (std::vector<uint64_t>{0, 1}));
}

}  // namespace
