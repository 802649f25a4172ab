// Helpers for the tests that write video: decoding a file back as a player
// would, picture quality, and a click track whose short bursts show where the
// audio landed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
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

// Decodes every frame of the file's first video and audio streams, timing
// them as a player would: edit lists, start times and skipped samples honoured.
Decoded decodeFile(const std::string& path);
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// What a file says about itself, read as a site's ingest reads it: the
// streams' codecs, profiles and rates, and the video's key frames by index.
struct StreamFacts {
  std::string error;
  int videoProfile = -1, audioProfile = -1, audioRate = 0;
  int width = 0, height = 0;
  AVCodecID audioCodec = AV_CODEC_ID_NONE;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  std::vector<int> keyFrames;  // in presentation order
  int frames = 0;
};
StreamFacts readStreamFacts(const std::string& path);
// The top-level boxes of an MP4 file, in file order ("ftyp", "moov", ...).
std::vector<std::string> mp4Boxes(const std::string& bytes);

// Silence with short 2 kHz bursts starting at known times, the same on both channels.
constexpr double kClickSeconds = 0.004;
double clickShape(double t);
// Burst times for a track of this many seconds: every 0.3 s from 0.1 s.
std::vector<double> clickTimes(double seconds);
std::vector<int16_t> clickTrack(double seconds);

struct ClickMatch {
  double offset;  // seconds the decoded burst lies after where it was written
  double match;   // normalised correlation at that offset
};
// Finds the burst expected at `t` seconds in mono samples whose first one
// lies at `start` seconds, searching `reach` seconds either side.
ClickMatch findClickIn(const std::vector<float>& samples, int rate, double start, double t,
                       double reach);
// The burst written at `t` seconds in the decoded audio, within 20 ms.
ClickMatch findClick(const Decoded& d, double t);
