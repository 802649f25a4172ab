// Video file writer: encodes RGB frames and the 44.1 kHz stereo music into one
// file (.mp4 H.264 + AAC, .mkv H.264 + FLAC, .webm VP9 + Opus) with FFmpeg's
// libraries. The file is written under a temporary name of its own and renamed
// on a good close; the other output files are made the same way.
// Floor 1: may use FFmpeg and platform, nothing else of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/view.h"

// The containers the writer makes, chosen by the file's extension; the
// messages and usage texts that name them are made from this table.
struct VideoContainer {
  const char* extension;
  const char* muxer;
  const char* videoEncoder;
  const char* audioEncoder;
  int audioRate;         // the music is resampled when this is not 44.1 kHz
  int64_t audioBitRate;  // 0 for lossless
  int qualityMax, qualityDefault;
  bool matroska;
};
inline constexpr VideoContainer kVideoContainers[] = {
    {".mp4", "mp4", "libx264", "aac", 44100, 192000, 51, 20, false},
    {".mkv", "matroska", "libx264", "flac", 44100, 0, 51, 20, true},
    {".webm", "webm", "libvpx-vp9", "libopus", 48000, 160000, 63, 32, true},
};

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
  int width = kDefaultView.frame.width, height = kDefaultView.frame.height;  // of the frames passed in; even
  int fpsNum = 30, fpsDen = 1;    // frame k is shown at k * fpsDen / fpsNum seconds
  int scale = 1;                  // 1 to 4: each pixel becomes scale x scale pixels
  int quality = -1;               // constant-quality value of the video codec, -1 its default
  std::vector<VideoChapter> chapters;  // in time order; none: the file has no chapters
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
