// The output sinks: PNG frames into a folder, or one video file with the
// music of the range; the folder checks made before the show loads, so a bad
// path is said at once instead of after a long start-up; and the thread
// priority output work runs at.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "output/output.h"

namespace {

// The music comes at this many sample frames a second.
constexpr uint64_t kTrackRate = 44100;

// The folder parts of a path: "." for a bare name.
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Checked before the show loads: the folder exists, or it and its missing
// parents can be made (as mkdir -p) under a folder that takes them.
bool foldersCanBeMade(const char* who, const std::string& dir) {
  std::string at = dir;
  struct stat st;
  while (stat(at.c_str(), &st) != 0) {
    // A file on the way is said below, by name.
    if (errno != ENOENT && errno != ENOTDIR) {
      std::fprintf(stderr, "%s: cannot make the folder %s: %s: %s\n", who, dir.c_str(), at.c_str(),
                   std::strerror(errno));
      return false;
    }
    at = parentOf(at);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (at == dir)
      std::fprintf(stderr, "%s: cannot make the folder %s: a file of that name is there\n", who, dir.c_str());
    else
      std::fprintf(stderr, "%s: cannot make the folder %s: %s is a file\n", who, dir.c_str(), at.c_str());
    return false;
  }
  if (at != dir && access(at.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "%s: cannot make the folder %s: cannot write in %s: %s\n", who, dir.c_str(), at.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// The folder and its missing parents, as mkdir -p.
bool makeFolders(const std::string& dir, std::string* error) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot make the folder " + dir;
    return false;
  }
  return true;
}

bool makeOutputFolder(const std::string& dir, std::string* error) {
  if (!makeFolders(dir, error)) return false;
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write in the folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool outputFileWritable(const char* who, const std::string& path) {
  std::string dir = parentOf(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s: cannot write %s: it is a folder\n", who, path.c_str());
    return false;
  }
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s: cannot write %s: the folder %s does not exist\n", who, path.c_str(),
                 dir.c_str());
    return false;
  }
  // A file made and removed again is the one sure test (permissions, a
  // read-only mount, and for root alike).
  std::string probe;
  int fd = createTemporary(path, ".probe", &probe);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", who, path.c_str(), std::strerror(errno));
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// Linux keeps a nice value per thread, and a new thread starts with its
// creator's.
void lowerThreadPriority() { setpriority(PRIO_PROCESS, gettid(), 19); }

namespace {

// PNG compression is the slow part of a PNG run; the drawing keeps one core.
constexpr int kPngWorkers = 2;

bool checkPng(void*, const SinkSettings& settings) { return foldersCanBeMade(settings.who, settings.outDir); }

bool openPng(void* self, const SinkSettings& settings, std::string* error) {
  PngSink* sink = static_cast<PngSink*>(self);
  if (!makeOutputFolder(settings.outDir, error)) return false;
  sink->outDir = settings.outDir;
  sink->numbered = settings.numbered;
  sink->frame = settings.frame;
  return true;
}

bool consumePng(uint64_t index, uint32_t now, const uint8_t* rgb, void* user, std::string* error) {
  const PngSink* sink = static_cast<const PngSink*>(user);
  char name[48];
  if (sink->numbered)
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(index));
  else
    std::snprintf(name, sizeof name, "/t%u.png", now);
  std::string path = sink->outDir + name;
  errno = 0;
  if (!writePng(path.c_str(), rgb, sink->frame.width, sink->frame.height)) {
    int code = errno;
    *error = "cannot write " + path + (code ? std::string(": ") + std::strerror(code) : "");
    return false;
  }
  return true;
}

// The frames written so far are whole files: they stay.
bool finishPng(void*, std::string*) { return true; }
void discardPng(void*) {}

std::string keptPng(void*, const SinkSettings& settings, uint64_t written) {
  return settings.outDir + " holds " + std::to_string(written) + " whole frames";
}

}  // namespace

std::vector<VideoChapter> videoChapters(const std::vector<SinkSettings::Marker>& markers, uint32_t from,
                                        uint32_t lengthMs) {
  const int64_t end = int64_t(from) + lengthMs;
  std::vector<VideoChapter> chapters;
  for (size_t i = 0; i < markers.size(); ++i) {
    const int64_t next = i + 1 < markers.size() ? std::min<int64_t>(markers[i + 1].ms, end) : end;
    const int64_t start = std::max(markers[i].ms, from);
    if (next <= start) continue;
    chapters.push_back({markers[i].name, start - from, next - from});
  }
  return chapters;
}

namespace {

bool checkVideo(void* self, const SinkSettings& settings) {
  VideoSettings* video = &static_cast<VideoSink*>(self)->settings;
  video->path = settings.videoPath;
  video->width = settings.frame.width;
  video->height = settings.frame.height;
  video->fpsNum = int(settings.fpsNum);
  video->fpsDen = int(settings.fpsDen);
  video->scale = settings.scale;
  video->quality = settings.quality;
  std::string error;
  if (!checkVideoSettings(*video, &error)) {
    std::fprintf(stderr, "%s: %s\n", settings.who, error.c_str());
    return false;
  }
  // A folder still to be made takes the file if it can be made; the file
  // itself is tried once it is there.
  struct stat st;
  std::string dir = parentOf(settings.videoPath);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return foldersCanBeMade(settings.who, dir);
  return outputFileWritable(settings.who, settings.videoPath);
}

bool openVideoSink(void* self, const SinkSettings& settings, std::string* error) {
  VideoSink* sink = static_cast<VideoSink*>(self);
  if (!makeFolders(parentOf(settings.videoPath), error)) return false;
  if (settings.loadMusic) sink->track = settings.loadMusic();
  sink->firstSample = uint64_t(settings.from) * kTrackRate / 1000;
  // The range and one frame after it, that frame counted for at most a second.
  uint64_t frameSamples = (kTrackRate * settings.fpsDen + settings.fpsNum - 1) / settings.fpsNum;
  sink->lastSample =
      uint64_t(settings.to - settings.from) * kTrackRate / 1000 + std::min<uint64_t>(frameSamples, kTrackRate);
  sink->fpsNum = settings.fpsNum;
  sink->fpsDen = settings.fpsDen;
  // The video lasts the range and its last frame (at most a second).
  const uint64_t frameMs = std::min<uint64_t>((1000ull * settings.fpsDen + settings.fpsNum - 1) / settings.fpsNum, 1000);
  sink->settings.chapters =
      videoChapters(settings.markers, settings.from, uint32_t(settings.to - settings.from + frameMs));
  // Opened on a thread behind the drawing, so the encoder's own threads
  // start there too.
  std::thread opener([&] {
    lowerThreadPriority();
    sink->writer = openVideo(sink->settings, error);
  });
  opener.join();
  return sink->writer != nullptr;
}

bool consumeVideo(uint64_t index, uint32_t, const uint8_t* rgb, void* user, std::string* error) {
  VideoSink* sink = static_cast<VideoSink*>(user);
  if (!writeVideoFrame(sink->writer, rgb, error)) return false;
  // The music follows the frames up to the range's end: the last frame's own
  // display time counts for at most a second of it.
  uint64_t until = std::min((index + 1) * kTrackRate * sink->fpsDen / sink->fpsNum, sink->lastSample);
  uint64_t available = sink->track.size() / 2;
  // In pieces of at most a second, so a slow frame rate needs no huge buffer.
  while (sink->samplesWritten < until) {
    uint64_t count = std::min<uint64_t>(until - sink->samplesWritten, kTrackRate);
    sink->chunk.assign(size_t(count) * 2, 0);
    uint64_t start = sink->firstSample + sink->samplesWritten;
    if (start < available) {
      // Past the end of the track the chunk stays silent.
      uint64_t n = std::min(count, available - start);
      std::copy_n(sink->track.data() + start * 2, size_t(n) * 2, sink->chunk.data());
    }
    if (!writeVideoAudio(sink->writer, sink->chunk.data(), size_t(count), error)) return false;
    sink->samplesWritten += count;
  }
  return true;
}

bool finishVideo(void* self, std::string* error) { return closeVideo(static_cast<VideoSink*>(self)->writer, error); }
void discardVideoSink(void* self) { discardVideo(static_cast<VideoSink*>(self)->writer); }

std::string keptVideo(void*, const SinkSettings& settings, uint64_t written) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", double(written) * settings.fpsDen / settings.fpsNum);
  return settings.videoPath + " holds the " + std::to_string(written) + " whole frames drawn (" + seconds +
         " s) and plays";
}

}  // namespace

const OutputSink kPngSink = {checkPng, openPng, consumePng, kPngWorkers, finishPng, discardPng, keptPng, nullptr};
const OutputSink kVideoSink = {checkVideo,       openVideoSink, consumeVideo, 1, finishVideo,
                               discardVideoSink, keptVideo,     "no video was written"};
