// Video writer: real files in a temporary folder, decoded back with the same
// libraries to check frames, timing, picture quality and audio sync.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "output/video.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;

constexpr int kW = 640, kH = 480;

// A gradient with a bright bar moving 20 pixels a frame and, in the top row,
// eight 32 x 32 blocks giving the frame number in binary (bit 0 at the left).
std::vector<uint8_t> testFrame(int k) {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  int bar = (100 + 20 * k) % (kW - 24);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      p[0] = uint8_t(x * 255 / kW);
      p[1] = uint8_t(y * 255 / kH);
      p[2] = uint8_t(96 + (x + y) % 64);
      if (x >= bar && x < bar + 24) p[0] = p[1] = p[2] = 240;
      if (y < 32 && x < 8 * 40 && x % 40 < 32) p[0] = p[1] = p[2] = ((k >> (x / 40)) & 1) ? 235 : 20;
    }
  return rgb;
}

int frameNumber(const std::vector<uint8_t>& rgb, int scale = 1) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (rgb[(size_t(16 * scale) * kW * scale + (bit * 40 + 16) * scale) * 3 + 1] > 128) n |= 1 << bit;
  return n;
}

std::vector<uint8_t> enlarge(const std::vector<uint8_t>& rgb, int k) {
  std::vector<uint8_t> out(rgb.size() * k * k);
  for (int y = 0; y < kH * k; ++y)
    for (int x = 0; x < kW * k; ++x)
      for (int c = 0; c < 3; ++c)
        out[(size_t(y) * kW * k + x) * 3 + c] = rgb[(size_t(y / k) * kW + x / k) * 3 + c];
  return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Silence with short 2 kHz bursts starting at known times, the same on both channels.
constexpr double kClickSeconds = 0.004;
double clickShape(double t) {
  if (t < 0 || t >= kClickSeconds) return 0;
  return 0.5 * (1 - std::cos(2 * M_PI * t / kClickSeconds)) * std::sin(2 * M_PI * 2000 * t);
}
std::vector<double> clickTimes(double seconds) {
  std::vector<double> times;
  for (double t = 0.1; t < seconds - 0.1; t += 0.3) times.push_back(t);
  return times;
}
std::vector<int16_t> clickTrack(double seconds) {
  std::vector<int16_t> pcm(size_t(seconds * 44100) * 2, 0);
  for (double t : clickTimes(seconds)) {
    size_t first = size_t(std::lround(t * 44100));
    for (size_t i = 0; i < size_t(kClickSeconds * 44100); ++i) {
      int16_t v = int16_t(std::lround(20000 * clickShape(double(i) / 44100)));
      pcm[(first + i) * 2] = pcm[(first + i) * 2 + 1] = v;
    }
  }
  return pcm;
}

struct Decoded {
  std::string error;
  AVCodecID videoCodec = AV_CODEC_ID_NONE, audioCodec = AV_CODEC_ID_NONE;
  double frameRate = 0, duration = 0;
  int width = 0, height = 0;
  std::vector<double> frameTimes;
  std::vector<std::vector<uint8_t>> frames;  // RGB, top row first
  int audioRate = 0;
  double audioStart = 0;      // time of the first decoded sample
  double audioGap = 0;        // largest jump between decoded audio frames
  std::vector<float> left;    // contiguous from audioStart
};

float leftSample(const AVFrame* f, int i) {
  int channels = f->ch_layout.nb_channels;
  bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
  int index = planar ? i : i * channels;
  switch (av_get_packed_sample_fmt(AVSampleFormat(f->format))) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[index] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t*>(f->data[0])[index] / 2147483648.0);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[index];
    default: return 0;
  }
}

// Decodes every frame of the file's first video and audio streams, timing
// them as a player would: edit lists, start times and skipped samples honoured.
Decoded decodeFile(const std::string& path) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    d.error = "cannot open";
    return d;
  }
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFmt(&fmt, avformat_close_input);
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    d.error = "no stream info";
    return d;
  }
  d.duration = fmt->duration == AV_NOPTS_VALUE ? -1 : fmt->duration / double(AV_TIME_BASE);
  int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0 || ai < 0) {
    d.error = "missing a stream";
    return d;
  }
  AVCodecContext* dec[2] = {};
  int index[2] = {vi, ai};
  for (int s = 0; s < 2; ++s) {
    AVStream* st = fmt->streams[index[s]];
    dec[s] = avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id));
    avcodec_parameters_to_context(dec[s], st->codecpar);
    dec[s]->pkt_timebase = st->time_base;
    if (avcodec_open2(dec[s], dec[s]->codec, nullptr) < 0) d.error = "cannot open a decoder";
  }
  d.videoCodec = fmt->streams[vi]->codecpar->codec_id;
  d.audioCodec = fmt->streams[ai]->codecpar->codec_id;
  d.frameRate = av_q2d(fmt->streams[vi]->avg_frame_rate);
  d.width = fmt->streams[vi]->codecpar->width;
  d.height = fmt->streams[vi]->codecpar->height;
  d.audioRate = fmt->streams[ai]->codecpar->sample_rate;

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  double nextAudio = -1;
  auto drain = [&](int s) {
    AVRational tb = fmt->streams[index[s]]->time_base;
    while (avcodec_receive_frame(dec[s], frame) >= 0) {
      double t = frame->best_effort_timestamp * av_q2d(tb);
      if (s == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_RGB24,
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
        uint8_t* dst[1] = {rgb.data()};
        int stride[1] = {frame->width * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        d.frameTimes.push_back(t);
        d.frames.push_back(std::move(rgb));
      } else {
        if (nextAudio < 0) d.audioStart = t;
        else d.audioGap = std::max(d.audioGap, std::fabs(t - nextAudio));
        nextAudio = t + frame->nb_samples / double(frame->sample_rate);
        for (int i = 0; i < frame->nb_samples; ++i) d.left.push_back(leftSample(frame, i));
      }
      av_frame_unref(frame);
    }
  };
  while (d.error.empty() && av_read_frame(fmt, pkt) >= 0) {
    for (int s = 0; s < 2; ++s)
      if (pkt->stream_index == index[s]) {
        if (avcodec_send_packet(dec[s], pkt) < 0) d.error = "undecodable packet";
        drain(s);
      }
    av_packet_unref(pkt);
  }
  for (int s = 0; s < 2; ++s) {
    avcodec_send_packet(dec[s], nullptr);
    drain(s);
    avcodec_free_context(&dec[s]);
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return d;
}

struct ClickMatch {
  double offset;  // seconds the decoded burst lies after where it was written
  double match;   // normalised correlation at that offset
};

// Finds the burst written at `t` seconds in the decoded audio, within 20 ms.
ClickMatch findClick(const Decoded& d, double t) {
  int rate = d.audioRate;
  std::vector<double> shape;
  for (int j = 0; j < int(kClickSeconds * rate); ++j) shape.push_back(clickShape(double(j) / rate));
  long expected = std::lround((t - d.audioStart) * rate);
  long reach = rate / 50;
  ClickMatch best{0, -2};
  for (long lag = -reach; lag <= reach; ++lag) {
    double dot = 0, energy = 0, shapeEnergy = 0;
    for (size_t j = 0; j < shape.size(); ++j) {
      long i = expected + lag + long(j);
      double x = i >= 0 && i < long(d.left.size()) ? d.left[size_t(i)] : 0;
      dot += shape[j] * x;
      energy += x * x;
      shapeEnergy += shape[j] * shape[j];
    }
    double match = energy > 0 ? dot / std::sqrt(energy * shapeEnergy) : 0;
    if (match > best.match) best = {double(lag) / rate, match};
  }
  return best;
}

// Writes `frames` test frames and the click track up to the end of the last
// frame, in audio chunks of uneven sizes between the frames.
bool writeClip(VideoWriter* w, int frames, int fpsNum, int fpsDen, std::string* error) {
  std::vector<int16_t> audio = clickTrack(double(frames) * fpsDen / fpsNum);
  const size_t chunks[] = {441, 1, 3000, 9001, 1234, 64};
  size_t written = 0, total = audio.size() / 2, next = 0;
  for (int k = 0; k < frames; ++k) {
    size_t until = std::min(total, size_t((k + 1) * 44100LL * fpsDen / fpsNum));
    while (written < until) {
      size_t n = std::min(chunks[next++ % std::size(chunks)], until - written);
      if (!writeVideoAudio(w, audio.data() + written * 2, n, error)) return false;
      written += n;
    }
    if (!writeVideoFrame(w, testFrame(k).data(), error)) return false;
  }
  return true;
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
  }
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
    s.path = dir + "/clip" + c.ext;
    s.fpsNum = 10;
    std::string error;
    VideoWriter* w = openVideo(s, &error);
    ASSERT_NE(w, nullptr) << error;
    ASSERT_TRUE(writeClip(w, 20, 10, 1, &error)) << error;
    EXPECT_TRUE(fs::exists(s.path + ".part"));
    EXPECT_FALSE(fs::exists(s.path)) << "no file under the final name until it is complete";
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    EXPECT_TRUE(fs::exists(s.path));
    EXPECT_FALSE(fs::exists(s.path + ".part"));

    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.videoCodec, c.video);
    EXPECT_EQ(d.audioCodec, c.audio);
    EXPECT_EQ(d.audioRate, c.audioRate);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    EXPECT_NEAR(d.frameRate, 10.0, 1e-6);
    EXPECT_NEAR(d.duration, 2.0, 0.05);
    ASSERT_EQ(d.frames.size(), 20u);
    for (int k = 0; k < 20; ++k) {
      EXPECT_NEAR(d.frameTimes[k], k / 10.0, 1e-3) << "frame " << k;
      EXPECT_EQ(frameNumber(d.frames[k]), k) << "frame " << k;
    }
    double quality = psnr(d.frames[0], testFrame(0));
    EXPECT_GE(quality, 35.0);

    double seconds = d.audioStart + double(d.left.size()) / d.audioRate;
    EXPECT_NEAR(d.audioStart, 0.0, 0.001);
    EXPECT_LT(d.audioGap, 0.001);
    EXPECT_NEAR(seconds, 2.0, 0.05) << "audio ends with the video";
    double worst = 0, sum = 0;
    std::vector<double> times = clickTimes(2.0);
    for (double t : times) {
      ClickMatch m = findClick(d, t);
      EXPECT_GT(m.match, 0.9) << "burst at " << t;
      EXPECT_LT(std::fabs(m.offset), 0.005) << "burst at " << t;
      worst = std::max(worst, std::fabs(m.offset));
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
    ASSERT_TRUE(writeVideoAudio(w, audio.data(), audio.size() / 2, &error)) << error;
    for (int k = 0; k < frames; ++k) ASSERT_TRUE(writeVideoFrame(w, testFrame(k).data(), &error)) << error;
    ASSERT_TRUE(closeVideo(w, &error)) << error;
    EXPECT_FALSE(fs::exists(s.path + ".part"));
    Decoded d = decodeFile(s.path);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.frames.size(), size_t(frames));
    EXPECT_EQ(frameNumber(d.frames.back()), frames - 1);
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
  discardVideo(w);
  EXPECT_TRUE(filesInDir().empty());

  s.path = dir + "/empty.webm";
  w = openVideo(s, &error);
  ASSERT_NE(w, nullptr) << error;
  std::vector<int16_t> audio = clickTrack(0.5);
  ASSERT_TRUE(writeVideoAudio(w, audio.data(), audio.size() / 2, &error)) << error;
  EXPECT_FALSE(closeVideo(w, &error));
  EXPECT_NE(error.find("no frames"), std::string::npos) << error;
  EXPECT_TRUE(filesInDir().empty());
}

TEST_F(Video, RefusesBadSettingsAndUnwritablePlaces) {
  writeFile(dir + "/plain", "not a folder");
  struct Case {
    std::string path;
    int width, scale, fpsNum, quality;
    const char* message;
  };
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
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"plain"});
}

TEST_F(Video, FullDiskIsReportedAndThePartialFileRemoved) {
  // A file size limit makes writes fail as a full disk would (EFBIG instead
  // of ENOSPC), through the same avio path.
  VideoSettings s;
  s.path = dir + "/full.mp4";
  std::string error;
  VideoWriter* w = openVideo(s, &error);
  ASSERT_NE(w, nullptr) << error;
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 256 * 1024;
  sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  // A band of noise does not compress: the file passes the limit within the
  // encoder's lookahead and a few frames. The audio keeps the muxer writing.
  std::vector<uint8_t> frame = testFrame(0);
  std::vector<int16_t> silence(44100 / 30 * 2, 0);
  uint32_t seed = 12345;
  bool failed = false;
  for (int k = 0; k < 100 && !failed; ++k) {
    for (size_t i = 0; i < frame.size() / 4; ++i) frame[i] = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    failed = !writeVideoAudio(w, silence.data(), silence.size() / 2, &error) ||
             !writeVideoFrame(w, frame.data(), &error);
  }
  if (failed) discardVideo(w);
  else failed = !closeVideo(w, &error);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  EXPECT_NE(error.find(s.path), std::string::npos) << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_TRUE(filesInDir().empty());
}

}  // namespace
