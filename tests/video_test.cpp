// Video writer: real files in a temporary folder, decoded back with the same
// libraries to check frames, timing, picture quality and audio sync.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "output/video.h"
#include "tests/support/test_support.h"
#include "tests/support/video_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

// Encodes synthetic clips through the video writer, decodes the finished files and compares them
// with what went in. testFrame puts a frame number into the pixels and frameNumber reads it back,
// so a lost or swapped picture shows even after lossy coding. The calls run in a fixed order:
// openVideo, audio and frames, then either closeVideo or discardVideo, and the folder listing is
// checked afterwards. Clip tests leave width and height unset, so kW and kH must equal the
// defaults in VideoSettings. The last tests read chapters back, once from the writer directly and
// once through the render command.
constexpr int kW = 640, kH = 480;

// A gradient with a bright bar moving 20 pixels a frame and, in the top row,
// eight 32 x 32 blocks giving the frame number in binary (bit 0 at the left).
std::vector<uint8_t> testFrame(int k) {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  // The modulus keeps the 24-pixel bar whole inside the picture: bar stays below 616, so its last
  // column is at most 639. Frame 26 gives 620 % 616 = 4, where the bar starts again at the left.
  int bar = (100 + 20 * k) % (kW - 24);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      p[0] = uint8_t(x * 255 / kW);
      p[1] = uint8_t(y * 255 / kH);
      p[2] = uint8_t(96 + (x + y) % 64);
      if (x >= bar && x < bar + 24) p[0] = p[1] = p[2] = 240;
      // Drawn after the bar, so a bar crossing the top row cannot change a bit. Blocks are 40
      // columns apart with 8 columns of background between them. Eight bits hold frame numbers up
      // to 255; a longer clip would repeat them.
      if (y < 32 && x < 8 * 40 && x % 40 < 32) p[0] = p[1] = p[2] = ((k >> (x / 40)) & 1) ? 235 : 20;
    }
  return rgb;
}

// Samples the green value at the middle of each block, away from edges blurred by compression. The
// threshold of 128 sits about halfway between the drawn levels 20 and 235. At scale 3, bit 2 is
// read at row 48, column (2 * 40 + 16) * 3 = 288.
int frameNumber(const std::vector<uint8_t>& rgb, int scale = 1) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (rgb[(size_t(16 * scale) * kW * scale + (bit * 40 + 16) * scale) * 3 + 1] > 128) n |= 1 << bit;
  return n;
}

// Repeats each source pixel as a k x k square, since y / k and x / k round down. The input must be
// kW x kH; the result is the picture expected from a scaled export.
std::vector<uint8_t> enlarge(const std::vector<uint8_t>& rgb, int k) {
  std::vector<uint8_t> out(rgb.size() * k * k);
  for (int y = 0; y < kH * k; ++y)
    for (int x = 0; x < kW * k; ++x)
      for (int c = 0; c < 3; ++c)
        out[(size_t(y) * kW * k + x) * 3 + c] = rgb[(size_t(y / k) * kW + x / k) * 3 + c];
  return out;
}

// Writes `frames` test frames and the click track up to the end of the last
// frame, in audio chunks of uneven sizes between the frames.
bool writeClip(VideoWriter* w, int frames, int fpsNum, int fpsDen, std::string* error) {
  // The clip lasts frames * fpsDen / fpsNum seconds. Samples are interleaved in pairs, so sizes
  // and offsets into the vector are twice the sample counts handed to the writer.
  std::vector<int16_t> audio = clickTrack(double(frames) * fpsDen / fpsNum);
  const size_t chunks[] = {441, 1, 3000, 9001, 1234, 64};
  size_t written = 0, total = audio.size() / 2, next = 0;
  for (int k = 0; k < frames; ++k) {
    // Works out the end of frame k from zero each time, so rounding does not add up. At 60000/1001
    // a frame is 735.735 samples long, and the ends fall at 735, 1471 and 2207. The 64-bit
    // constant matters: 120 * 44100 * 1001 is about 5.3 billion. The minimum stops reads past the
    // end of the track.
    size_t until = std::min(total, size_t((k + 1) * 44100LL * fpsDen / fpsNum));
    while (written < until) {
      // The chunk index runs on across frames, so the pattern shifts against the pictures. At 10
      // frames a second the first frame's 4410 samples go out as 441, 1, 3000 and 968, the last
      // cut down from 9001, and the next frame begins with 1234.
      size_t n = std::min(chunks[next++ % std::size(chunks)], until - written);
      if (!writeVideoAudio(w, audio.data() + written * 2, n, error)) return false;
      written += n;
    }
    // The audio belonging to a frame goes in before its picture. On failure the writer is left
    // open, because closing or discarding it is the caller's job.
    if (!writeVideoFrame(w, testFrame(k).data(), error)) return false;
  }
  return true;
}

// Gives each test a fresh folder and deletes it with its contents afterwards. Tests can therefore
// compare the complete folder listing with what they expect.
class Video : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(Video, EachContainerRoundTripsFramesAndAudioInSync) {
  struct Case {
    const char* ext;
    AVCodecID video, audio;
    int audioRate;
  };
  for (Case c : {Case{".mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 44100},
                 Case{".mkv", AV_CODEC_ID_H264, AV_CODEC_ID_FLAC, 44100},
                 Case{".webm", AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS, 48000}}) {
    SCOPED_TRACE(c.ext);
    VideoSettings s;
    // Skipping the dot of the extension names a folder per container, so the listings below see
    // one clip's files and not those of earlier passes.
    std::string folder = dir + "/" + (c.ext + 1);
    fs::create_directory(folder);
    s.path = folder + "/clip" + c.ext;
    s.fpsNum = 10;
    std::string error;
    VideoWriter* w = openVideo(s, &error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(writeClip(w, 20, 10, 1, &error)) << error;
    // Written under a hidden name of its own: .clip.EXT.XXXXXX.part.
    std::vector<std::string> names = namesIn(folder);
    // The writer is still open here, so the single entry must be the unfinished file. Asserting
    // the count first keeps names[0] valid.
    ASSERT_EQ(names.size(), 1u);
    std::string part = names[0];
    EXPECT_EQ(part.rfind(std::string(".clip") + c.ext + ".", 0), 0u) << part;
    // The 12 characters are a dot, six varying characters and ".part". For .mp4 the whole name has
    // 5 + 4 + 12 = 21.
    EXPECT_EQ(part.size(), std::string(".clip").size() + std::strlen(c.ext) + 12) << part;
    EXPECT_EQ(part.substr(part.size() - 5), ".part");
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    // closeVideo has to put the file under its final name and leave no hidden one beside it.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{std::string("clip") + c.ext});

    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.videoCodec, c.video);
    EXPECT_EQ(d.audioCodec, c.audio);
    EXPECT_EQ(d.audioRate, c.audioRate);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    EXPECT_NEAR(d.frameRate, 10.0, 1e-6);
    EXPECT_NEAR(d.duration, 2.0, 0.05);
    // Asserted, not just expected, because the loop below indexes frames and frameTimes up to 19.
    ASSERT_EQ(d.frames.size(), 20u);
    for (int k = 0; k < 20; ++k) {
      EXPECT_NEAR(d.frameTimes[k], k / 10.0, 1e-3) << "frame " << k;
      EXPECT_EQ(frameNumber(d.frames[k]), k) << "frame " << k;
    }
    double quality = psnr(d.frames[0], testFrame(0));
    // With the usual 8-bit peak of 255, 35 dB means a root mean square error of about 4.5 levels.
    EXPECT_GE(quality, 35.0);

    // The end of the audio is its start time plus its length, at the decoded rate, which is 48000
    // for Opus and not the 44100 written. The 0.05 s allowance leaves room for a codec's last
    // padded block; an AAC block of 1024 samples lasts 23 ms.
    double seconds = d.audioStart + double(d.left.size()) / d.audioRate;
    EXPECT_NEAR(d.audioStart, 0.0, 0.001);
    EXPECT_LT(d.audioGap, 0.001);
    EXPECT_NEAR(seconds, 2.0, 0.05) << "audio ends with the video";
    double worst = 0, sum = 0;
    std::vector<double> times = clickTimes(2.0);
    for (double t : times) {
      ClickMatch m = findClick(d, t);
      EXPECT_GT(m.match, 0.9) << "burst at " << t;
      // A limit of 5 ms catches a track shifted by one AAC block, which would be 23 ms out.
      EXPECT_LT(std::fabs(m.offset), 0.005) << "burst at " << t;
      worst = std::max(worst, std::fabs(m.offset));
      // The sum keeps its sign, unlike worst, so a constant shift shows in the printed mean while
      // scattered errors cancel.
      sum += m.offset;
    }
    std::printf("%s: frame 0 %.1f dB, audio offset mean %+.3f ms, worst %.3f ms\n", c.ext,
                quality, 1000 * sum / double(times.size()), 1000 * worst);
  }
}

TEST_F(Video, ScaleEnlargesByWholePixels) {
  for (auto [ext, scale] : {std::pair{".mp4", 2}, std::pair{".webm", 3}}) {
    SCOPED_TRACE(ext);
    VideoSettings s;
    s.path = dir + "/big" + ext;
    s.fpsNum = 10;
    s.scale = scale;
    std::string error;
    VideoWriter* w = openVideo(s, &error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(writeClip(w, 3, 10, 1, &error)) << error;
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, kW * scale);
    EXPECT_EQ(d.height, kH * scale);
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_GE(psnr(d.frames[0], enlarge(testFrame(0), scale)), 35.0);
    // Frame 2 has bit 1 alone set, and its blocks are now 32 * scale pixels wide, so the sampling
    // points must scale too.
    EXPECT_EQ(frameNumber(d.frames[2], scale), 2);
  }
}

TEST_F(Video, FractionalFrameRateKeepsExactTimes) {
  for (const char* ext : {".mp4", ".mkv"}) {
    SCOPED_TRACE(ext);
    VideoSettings s;
    s.path = dir + "/ntsc" + ext;
    s.fpsNum = 60000;
    s.fpsDen = 1001;
    std::string error;
    VideoWriter* w = openVideo(s, &error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(writeClip(w, 120, 60000, 1001, &error)) << error;
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    EXPECT_NEAR(d.frameRate, 60000.0 / 1001, 1e-3);
    ASSERT_EQ(d.frames.size(), 120u);
    // Matroska keeps milliseconds, so its times round by up to half of one.
    for (int k = 0; k < 120; ++k)
      EXPECT_NEAR(d.frameTimes[k], k * 1001.0 / 60000, 0.00051) << "frame " << k;
    EXPECT_EQ(frameNumber(d.frames[119]), 119);
  }
}

TEST_F(Video, ClosedEarlyTheFileIsWholeAndPlayable) {
  // An interrupted render stops after a whole frame, with the audio ahead of or
  // behind the pictures.
  for (auto [ext, frames, audioSeconds] : {std::tuple{".mp4", 3, 0.05}, std::tuple{".webm", 4, 1.0},
                                           std::tuple{".mkv", 1, 0.0}}) {
    SCOPED_TRACE(ext);
    VideoSettings s;
    s.path = dir + "/cut" + ext;
    s.fpsNum = 25;
    std::string error;
    VideoWriter* w = openVideo(s, &error);
    ASSERT_NE(w, nullptr) << error;
    std::vector<int16_t> audio = clickTrack(audioSeconds);
    // All the audio goes in before the first picture, unlike in writeClip. At 25 frames a second
    // the cases give 0.05 s of sound for 0.12 s of pictures, 1 s for 0.16 s, and none for 0.04 s.
    ASSERT_TRUE(writeVideoAudio(w, audio.data(), audio.size() / 2, &error)) << error;
    for (int k = 0; k < frames; ++k) ASSERT_TRUE(writeVideoFrame(w, testFrame(k).data(), &error)) << error;
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    for (const std::string& name : namesIn(dir)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.frames.size(), size_t(frames));
    EXPECT_EQ(frameNumber(d.frames.back()), frames - 1);
    // The sound keeps its own length: it is neither padded nor cut to match the pictures.
    EXPECT_NEAR(double(d.left.size()) / d.audioRate, audioSeconds, 0.03);
  }
}

TEST_F(Video, DiscardedOrEmptyExportsLeaveNothingBehind) {
  VideoSettings s;
  s.path = dir + "/gone.mkv";
  std::string error;
  VideoWriter* w = openVideo(s, &error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(writeClip(w, 5, 30, 1, &error)) << error;
  // discardVideo ends the writer's use, so w is opened anew below before it is used again.
  discardVideo(w);
  EXPECT_TRUE(namesIn(dir).empty());

  s.path = dir + "/empty.webm";
  w = openVideo(s, &error);
  ASSERT_NE(w, nullptr) << error;
  std::vector<int16_t> audio = clickTrack(0.5);
  ASSERT_TRUE(writeVideoAudio(w, audio.data(), audio.size() / 2, &error)) << error;
  // Audio alone does not make a video. The failed close also removes the unfinished file, so no
  // discardVideo follows it.
  EXPECT_FALSE(closeVideo(w, &error));
  EXPECT_NE(error.find("no frames"), std::string::npos) << error;
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(Video, RefusesBadSettingsAndUnwritablePlaces) {
  // An ordinary file, used in the last case as if it were a folder. It must be the one entry left
  // at the end.
  writeFile(dir + "/plain", "not a folder");
  struct Case {
    std::string path;
    int width, scale, fpsNum, quality;
    const char* message;
  };
  // Each row has one thing wrong, so the message shows which check refused it. The quality limit
  // depends on the container: 52 is too high for .mp4, while .webm goes up to 63.
  const Case cases[] = {
      {dir + "/clip.avi", 640, 1, 30, -1, "unknown file type, use .mp4, .mkv or .webm"},
      {dir + "/clip", 640, 1, 30, -1, "unknown file type"},
      {dir + "/clip.mp4", 641, 1, 30, -1, "even"},
      {dir + "/clip.mp4", 640, 5, 30, -1, "scale must be 1 to 4"},
      {dir + "/clip.mp4", 640, 0, 30, -1, "scale must be 1 to 4"},
      {dir + "/clip.mkv", 640, 1, 0, -1, "frame rate"},
      {dir + "/clip.mp4", 640, 1, 30, 52, "quality must be 0 to 51"},
      {dir + "/clip.webm", 640, 1, 30, 64, "quality must be 0 to 63"},
      {dir + "/missing/clip.mp4", 640, 1, 30, -1, "cannot create"},
      {dir + "/plain/clip.webm", 640, 1, 30, -1, "cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.message);
    VideoSettings s;
    s.path = c.path;
    s.width = c.width;
    s.scale = c.scale;
    s.fpsNum = c.fpsNum;
    s.quality = c.quality;
    std::string error;
    EXPECT_EQ(openVideo(s, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The message must name the path as the user gave it, besides the reason.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"plain"});
}

TEST_F(Video, FullDiskIsReportedAndThePartialFileRemoved) {
  // A file size limit makes writes fail as a full disk would (EFBIG instead
  // of ENOSPC), through the same avio path.
  VideoSettings s;
  s.path = dir + "/full.mp4";
  std::string error;
  // Opened before the limit is lowered, so the failure comes from writing and not from creating
  // the file.
  VideoWriter* w = openVideo(s, &error);
  ASSERT_NE(w, nullptr) << error;
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowers the soft limit and leaves the hard one alone; an ordinary process could not raise a
  // hard limit again afterwards.
  small.rlim_cur = 256 * 1024;
  // By default SIGXFSZ ends the process. Ignoring it makes the write return EFBIG, so this must
  // come before the limit is set.
  sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  // A band of noise does not compress: the file passes the limit within the
  // encoder's lookahead and a few frames. The audio keeps the muxer writing.
  std::vector<uint8_t> frame = testFrame(0);
  // One frame's worth at 30 frames a second: 1470 samples, each a pair of values.
  std::vector<int16_t> silence(44100 / 30 * 2, 0);
  uint32_t seed = 12345;
  bool failed = false;
  for (int k = 0; k < 100 && !failed; ++k) {
    // Fills the first quarter of the bytes, which is the top 120 rows. The seed carries on between
    // frames, so the noise differs each time and cannot be predicted from the previous picture.
    // The top byte is used because the low bits of such a generator repeat quickly.
    for (size_t i = 0; i < frame.size() / 4; ++i) frame[i] = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    failed = !writeVideoAudio(w, silence.data(), silence.size() / 2, &error) ||
             !writeVideoFrame(w, frame.data(), &error);
  }
  // After a failed write the writer is discarded. If all writes passed, data still held back must
  // make the close fail, and closeVideo then does the clearing up itself.
  if (failed) discardVideo(w);
  else failed = !closeVideo(w, &error);
  // The limit and the signal handler belong to the whole process, so both are put back before any
  // check, and the limit first while the signal is still ignored.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  EXPECT_NE(error.find(s.path), std::string::npos) << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_TRUE(namesIn(dir).empty());
}


// Times are whole milliseconds from the start of the file. The defaulted comparison lets EXPECT_EQ
// compare whole lists.
struct Chapter {
  std::string title;
  int64_t startMs, endMs;
  bool operator==(const Chapter&) const = default;
};
// GoogleTest finds this operator through the namespace of Chapter and uses it to print lists that
// differ.
std::ostream& operator<<(std::ostream& out, const Chapter& c) {
  return out << "{" << c.title << " " << c.startMs << " " << c.endMs << "}";
}

// The chapters a player reads from the file.
std::vector<Chapter> readChapters(const std::string& path) {
  std::vector<Chapter> chapters;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) {
    // ASSERT macros need a function returning void, so the failure is recorded here and an empty
    // list returned.
    ADD_FAILURE() << "cannot open " << path;
    return chapters;
  }
  avformat_find_stream_info(f, nullptr);
  for (unsigned i = 0; i < f->nb_chapters; ++i) {
    const AVChapter* c = f->chapters[i];
    const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
    // Containers count chapter times in their own units, so they are rescaled: 500000000
    // billionths of a second become 500. The title is copied into a string before the file is
    // closed, which frees the metadata.
    chapters.push_back({title ? title->value : "", av_rescale_q(c->start, c->time_base, AVRational{1, 1000}),
                        av_rescale_q(c->end, c->time_base, AVRational{1, 1000})});
  }
  avformat_close_input(&f);
  return chapters;
}

TEST_F(Video, ChaptersAreWrittenForMp4AndMkvAndNoneWithoutThem) {
  // The chapters meet at 500 ms and end at 2000, the length of 20 frames at 10 a second.
  const std::vector<Chapter> want = {{"intro", 0, 500}, {"the drop", 500, 2000}};
  for (const char* ext : {".mp4", ".mkv"}) {
    SCOPED_TRACE(ext);
    for (bool with : {true, false}) {
      VideoSettings s;
      s.path = dir + "/chapters" + (with ? "" : "-none") + ext;
      s.fpsNum = 10;
      if (with)
        for (const Chapter& c : want) s.chapters.push_back({c.title, c.startMs, c.endMs});
      std::string error;
      VideoWriter* w = openVideo(s, &error);
      ASSERT_NE(w, nullptr) << error;
      ASSERT_TRUE(writeClip(w, 20, 10, 1, &error)) << error;
      ASSERT_TRUE(closeVideo(w, &error)) << error;
      EXPECT_EQ(readChapters(s.path), with ? want : std::vector<Chapter>{});
    }
  }
}

// `render --video` makes the show's markers chapters of the range it renders:
// the marker before the range starts the first, one past it makes none.
TEST_F(Video, RenderWritesTheShowsMarkersAsChapters) {
  const std::string pak = dir + "/show.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                     {"veskar.demo",
                      "// marker 0 start\n"
                      "FLASH 0 441000 0 441000 128 0\n"
                      "// marker 88200 two\n"
                      "// marker 44100\n"
                      "// marker 132300 after\n"}});
  const std::string path = dir + "/show.mkv";
  RunResult r = runOrvelle({"render", "--pak", pak, "--video", path, "--fps", "10", "--from", "500", "--to", "2400"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Marker positions are samples at 44100 a second, so 44100 is 1000 ms and becomes 500 once the
  // range start is taken off. That marker has no name and gets its time in the show. The result is
  // in time order although the script is not. The end of 2000 ms is 20 frames of 100 ms, counting
  // both the one at 500 and the one at 2400.
  EXPECT_EQ(readChapters(path), (std::vector<Chapter>{{"start", 0, 500}, {"0:01.000", 500, 1500}, {"two", 1500, 2000}}));
}

}  // namespace
