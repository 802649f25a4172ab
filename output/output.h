// Where a render's frames go: PNG files, or one video file with the music
// (output/video.h), each behind one OutputSink, and the file and folder
// checks they share. Every file is made under a temporary name of its own and
// renamed into place when whole. The frames come in as RGB rows, top row
// first, at the size the settings give.
// Floor 1: may use platform, nothing else of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/video.h"
#include "platform/view.h"

// Writes 8-bit RGB pixels (rows top first) as a PNG file, made under a
// temporary name of its own and renamed into place when whole; false with
// errno set.
bool writePng(const char* path, const uint8_t* rgb, int width, int height);
bool writeWholeFile(const char* path, const uint8_t* bytes, size_t size);

// False after saying why ("WHO: cannot write PATH: ...") when a file cannot
// be made at `path`: a folder there, no parent folder, or none can be created
// in it. Touches nothing it leaves behind.
bool outputFileWritable(const char* who, const std::string& path);

// Puts the calling thread, and the threads it starts from now on, behind the
// drawing: on a software renderer output work then fills the cores' idle time
// instead of slowing every frame.
void lowerThreadPriority();

// Takes one frame of `rgb` (index counts the frames from 0, `now` is its
// music time); false with *error set stops the run.
using FrameConsumer = bool (*)(uint64_t index, uint32_t now, const uint8_t* rgb, void* user,
                               std::string* error);

// What a render asks of its output.
struct SinkSettings {
  const char* who = "";   // the program's name in messages ("WHO: ...")
  std::string outDir;     // PNG frames go into this folder
  std::string videoPath;  // or into one video file
  bool numbered = false;  // PNG names: frame-NNNNNN.png by index, else tMS.png by music time
  ViewSize frame = kDefaultView.frame;  // of the frames handed in
  uint32_t fpsNum = 0, fpsDen = 1;
  uint32_t from = 0, to = 0;  // the range in music ms: the video's music follows it
  int scale = 1, quality = -1;  // the video's (VideoSettings)
  // The show's markers in music ms, in time order: the video's chapters.
  struct Marker {
    std::string name;
    uint32_t ms = 0;
  };
  std::vector<Marker> markers;
  // The show's music, 44.1 kHz interleaved stereo, asked for when a video opens.
  std::vector<int16_t> (*loadMusic)() = nullptr;
};

// One output format over its own state (`self`).
struct OutputSink {
  // Before the show loads: false after saying why on standard error.
  bool (*check)(void* self, const SinkSettings& settings);
  // Once the show is loaded, before the first frame: false with *error.
  bool (*open)(void* self, const SinkSettings& settings, std::string* error);
  // Takes each drawn frame, on `workers` threads (with one, in order).
  FrameConsumer frame;
  int workers;
  // After the last frame; false with *error.
  bool (*finish)(void* self, std::string* error);
  // After a failure: removes what is half made.
  void (*discard)(void* self);
  // What a run stopped by a signal leaves behind, for the closing message.
  std::string (*kept)(void* self, const SinkSettings& settings, uint64_t written);
  // Said after a failure, or null.
  const char* nothingKept;
};

// PNG frames: the frames written are whole files and stay whatever happens.
struct PngSink {
  std::string outDir;
  bool numbered = false;
  ViewSize frame;
};
extern const OutputSink kPngSink;  // self: a PngSink

// One video: each frame followed by the music up to the end of its display
// time; a failed or stopped run leaves no file.
struct VideoSink {
  VideoSettings settings;
  VideoWriter* writer = nullptr;
  std::vector<int16_t> track;  // the decoded music, interleaved stereo
  uint64_t firstSample = 0;    // the track's sample at frame 0's music time
  uint64_t lastSample = 0;     // no music past this sample of the video
  uint32_t fpsNum = 1, fpsDen = 1;
  uint64_t samplesWritten = 0;
  std::vector<int16_t> chunk;
};
extern const OutputSink kVideoSink;  // self: a VideoSink
// The chapters of a video of `lengthMs` whose first frame shows music time
// `from`, for markers in time order: each from its marker (or the video's
// start, for the last marker before it) to the next marker or the video's
// end, in ms of the video. Markers at or past its end make none.
std::vector<VideoChapter> videoChapters(const std::vector<SinkSettings::Marker>& markers, uint32_t from,
                                        uint32_t lengthMs);
