// Video file writer: encodes RGB frames and the 44.1 kHz stereo music into one
// file (.mp4 H.264 High + AAC-LC, .mkv H.264 High + FLAC, .webm VP9 + Opus,
// all at 48 kHz) with FFmpeg's
// libraries. The file is written under a temporary name of its own and renamed
// on a good close; the other output files are made the same way. Segments
// (pictures only, their place in the metadata) are read back and joined by
// copying their pictures, with the sound encoded once.
// Floor 1: may use FFmpeg and platform, nothing else of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/view.h"

// The containers the writer makes, chosen by the file's extension; the
// messages and usage texts that name them are made from this table. Every
// one is what video sites and compos take as it is: 4:2:0 pictures with a key
// frame every half second that nothing references across (closed GOP), and
// the music resampled once to 48 kHz.
struct VideoContainer {
  const char* extension;
  const char* muxer;
  const char* videoEncoder;
  const char* audioEncoder;
  int audioRate;         // the music is resampled when this is not 44.1 kHz
  int64_t audioBitRate;  // 0 for lossless
  int qualityMax;
  // The default quality by the video's height: up to 576 lines, up to 1080,
  // above (lower is better: a 4K master has to hold up to the sites' far
  // higher bit rates).
  int qualityDefault, qualityDefaultHd, qualityDefaultUhd;
  bool matroska;
};
inline constexpr VideoContainer kVideoContainers[] = {
    {".mp4", "mp4", "libx264", "aac", 48000, 192000, 51, 20, 18, 16, false},
    {".mkv", "matroska", "libx264", "flac", 48000, 0, 51, 20, 18, 16, true},
    {".webm", "webm", "libvpx-vp9", "libopus", 48000, 160000, 63, 32, 31, 18, true},
};

// Frames from one key frame to the next at N/M frames a second: half a second.
int videoGopFrames(int fpsNum, int fpsDen);

// The quality a container's video gets at `height` lines unless one is asked.
int videoQualityFor(const VideoContainer& container, int height);

// ".mp4, .mkv or .webm"
std::string videoExtensionList();
// "0 to 51 for .mp4 and .mkv, 0 to 63 for .webm"
std::string videoQualityRanges();
// The highest quality value any container takes.
int videoQualityMax();

// A chapter of the video, in ms of the video from its first frame.
struct VideoChapter {
  std::string title;
  int64_t startMs = 0, endMs = 0;
};

struct VideoSettings {
  std::string path;               // the container follows the extension
  int width = kDefaultView.frame.width, height = kDefaultView.frame.height;  // of the frames passed in
  int fpsNum = 30, fpsDen = 1;    // frame k is shown at k * fpsDen / fpsNum seconds
  int scale = 1;                  // 1 to 4: each pixel becomes scale x scale pixels
  int quality = -1;               // constant-quality value of the video codec, -1 by size
  std::vector<VideoChapter> chapters;  // in time order; none: the file has no chapters
  // A segment of a render made on many machines: pictures only (the sound is
  // encoded once when the parts are joined) and its place in `tags`, which go
  // into the container's metadata.
  bool picturesOnly = false;
  std::vector<std::pair<std::string, std::string>> tags;
};

struct VideoWriter;

// Creates a new file beside `path` under a hidden name no other run uses
// (.NAME.XXXXXX + suffix for DIR/NAME, made with O_EXCL and O_NOFOLLOW, so a
// link planted there is never followed). The descriptor, its name in *temporary; -1 with
// errno set when none could be made.
int createTemporary(const std::string& path, const char* suffix, std::string* temporary);

// False with *error set when the settings or this FFmpeg's encoders do not
// suit the path's container; touches no file.
bool checkVideoSettings(const VideoSettings& settings, std::string* error);
// Null with *error set when the settings, the encoders or the file fail.
VideoWriter* openVideo(const VideoSettings& settings, std::string* error);
// One frame of width * height RGB bytes, top row first.
bool writeVideoFrame(VideoWriter* writer, const uint8_t* rgb, std::string* error);
// Any number of 44.1 kHz interleaved stereo sample frames; the first sample
// written plays at the time of frame 0.
bool writeVideoAudio(VideoWriter* writer, const int16_t* interleavedStereo44100,
                     size_t sampleFrames, std::string* error);
// Flushes the encoders, finishes the file and renames it into place. Frees the
// writer whatever the outcome; on failure the partial file is removed.
bool closeVideo(VideoWriter* writer, std::string* error);
// Frees the writer and removes the partial file.
void discardVideo(VideoWriter* writer);

// ---- Segments and their join ----

// What a segment file says of itself, read without decoding.
struct VideoPartInfo {
  std::vector<std::pair<std::string, std::string>> tags;  // the container's metadata
  std::string codec;      // the video codec's name ("h264")
  std::string extradata;  // the codec's global headers, byte for byte
  int width = 0, height = 0;
  bool hasAudio = false;
  int64_t packets = 0;    // video packets that read whole to the file's end
  bool cut = false;       // the file ends or fails before its index says it should
};
// False with *error set when the file cannot be opened as a video at all.
bool readVideoPart(const std::string& path, VideoPartInfo* info, std::string* error);
// The tag's value, or "" when the file has none of that name.
std::string videoPartTag(const VideoPartInfo& info, const std::string& key);

// Writes settings.path from segment files without re-encoding their pictures:
// part i's packets are shifted to start at frame partStart[i] of the joined
// video. The music of the whole range (44.1 kHz interleaved stereo,
// `sampleFrames` of it) is encoded once, following the pictures as a one-piece
// render does. Made under a temporary name and renamed when whole.
bool joinVideoParts(const VideoSettings& settings, const std::vector<std::string>& parts,
                    const std::vector<int64_t>& partStart, const int16_t* music, size_t sampleFrames,
                    std::string* error);
