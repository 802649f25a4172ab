// Frames out of the frame loop without stalling it: the back buffer is read
// into a ring of pixel buffer objects and taken out a few frames later, rows
// top first, then handed to worker threads through a bounded queue.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "platform/platform.h"

namespace {

// Frames in flight on the GL side: the newest is being read while the two
// before it wait to be mapped.
constexpr int kRingSize = 3;

struct BufferCalls {
  PFNGLGENBUFFERSARBPROC gen = nullptr;
  PFNGLDELETEBUFFERSARBPROC remove = nullptr;
  PFNGLBINDBUFFERARBPROC bind = nullptr;
  PFNGLBUFFERDATAARBPROC data = nullptr;
  PFNGLMAPBUFFERARBPROC map = nullptr;
  PFNGLUNMAPBUFFERARBPROC unmap = nullptr;
};

template <typename T>
void fetch(T* pointer, const char* name) {
  *pointer = reinterpret_cast<T>(platformGetProcAddress(name));
}

// The ARB buffer entry points, or false when the driver lacks pixel buffers.
bool fetchBufferCalls(BufferCalls* calls) {
  if (!platformHasGlExtension("GL_ARB_pixel_buffer_object")) return false;
  fetch(&calls->gen, "glGenBuffersARB");
  fetch(&calls->remove, "glDeleteBuffersARB");
  fetch(&calls->bind, "glBindBufferARB");
  fetch(&calls->data, "glBufferDataARB");
  fetch(&calls->map, "glMapBufferARB");
  fetch(&calls->unmap, "glUnmapBufferARB");
  return calls->gen && calls->remove && calls->bind && calls->data && calls->map && calls->unmap;
}

struct Slot {
  GLuint buffer = 0;
  bool busy = false;
  uint64_t index = 0;
  uint32_t now = 0;
};

struct Job {
  uint64_t index;
  uint32_t now;
  std::vector<uint8_t>* rgb;
};

}  // namespace

struct FramePipeline {
  int width = 0, height = 0;  // as drawn
  int ssaa = 1;               // the frames handed on are this many times smaller
  std::vector<uint8_t> drawn;  // a supersampled frame, rows top first, before filtering
  bool usePbo = false;
  BufferCalls gl;
  Slot ring[kRingSize];
  uint64_t pushed = 0;

  FrameConsumer consume = nullptr;
  void* user = nullptr;
  std::vector<std::thread> workers;
  std::vector<std::vector<uint8_t>> buffers;  // the queue's capacity: one frame each
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>*> free;
  std::deque<Job> queue;
  bool closing = false;
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> done{0};
  std::string error;  // the first worker failure
};

namespace {

void workerLoop(FramePipeline* p) {
  lowerThreadPriority();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->changed.wait(lock, [p] { return !p->queue.empty() || p->closing; });
      if (p->queue.empty()) return;
      job = p->queue.front();
      p->queue.pop_front();
    }
    // After a failure the remaining frames are dropped, not consumed.
    if (!p->failed) {
      std::string error;
      if (p->consume(job.index, job.now, job.rgb->data(), p->user, &error)) {
        ++p->done;
      } else {
        std::lock_guard<std::mutex> lock(p->mutex);
        if (!p->failed) p->error = error;
        p->failed = true;
      }
    }
    std::lock_guard<std::mutex> lock(p->mutex);
    p->free.push_back(job.rgb);
    p->changed.notify_all();
  }
}

// A buffer to fill; waits while every one is queued or being consumed.
std::vector<uint8_t>* takeBuffer(FramePipeline* p) {
  std::unique_lock<std::mutex> lock(p->mutex);
  p->changed.wait(lock, [p] { return !p->free.empty(); });
  std::vector<uint8_t>* rgb = p->free.back();
  p->free.pop_back();
  return rgb;
}

void enqueue(FramePipeline* p, uint64_t index, uint32_t now, std::vector<uint8_t>* rgb) {
  std::lock_guard<std::mutex> lock(p->mutex);
  p->queue.push_back(Job{index, now, rgb});
  p->changed.notify_all();
}

// A supersampled frame filtered down into `rgb`. Done here rather than on the
// workers so only one frame at the drawn size is ever held in memory.
void filterDown(FramePipeline* p, std::vector<uint8_t>* rgb) {
  downsampleFrame(p->drawn.data(), p->width, p->height, p->ssaa, rgb->data());
}

// Maps a slot's finished read-back and queues it, flipped to rows top first.
void collect(FramePipeline* p, Slot* slot) {
  std::vector<uint8_t>* rgb = takeBuffer(p);
  const size_t row = size_t(p->width) * 3;
  p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, slot->buffer);
  const uint8_t* bottomUp = static_cast<const uint8_t*>(p->gl.map(GL_PIXEL_PACK_BUFFER_ARB, GL_READ_ONLY_ARB));
  if (bottomUp) {
    uint8_t* topDown = p->ssaa > 1 ? p->drawn.data() : rgb->data();
    for (int y = 0; y < p->height; ++y)
      std::memcpy(topDown + size_t(y) * row, bottomUp + size_t(p->height - 1 - y) * row, row);
    p->gl.unmap(GL_PIXEL_PACK_BUFFER_ARB);
    if (p->ssaa > 1) filterDown(p, rgb);
  } else {
    std::fill(rgb->begin(), rgb->end(), 0);
    std::lock_guard<std::mutex> lock(p->mutex);
    if (!p->failed) p->error = "cannot map a read-back buffer";
    p->failed = true;
  }
  p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, 0);
  slot->busy = false;
  enqueue(p, slot->index, slot->now, rgb);
}

// Starts reading the back buffer into a slot; the scenes' own reads expect no
// pack buffer bound, so it is unbound again at once.
void startRead(FramePipeline* p, Slot* slot) {
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, slot->buffer);
  glReadPixels(0, 0, p->width, p->height, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

}  // namespace

FramePipeline* pipelineOpen(int workers, FrameConsumer consume, void* user, int ssaa) {
  FramePipeline* p = new FramePipeline;
  p->width = gView.frame.width;
  p->height = gView.frame.height;
  p->ssaa = std::max(1, ssaa);
  p->consume = consume;
  p->user = user;
  const size_t frameBytes = size_t(p->width) * p->height * 3;
  if (p->ssaa > 1) p->drawn.resize(frameBytes);
  const size_t handedBytes = frameBytes / (size_t(p->ssaa) * size_t(p->ssaa));
  p->usePbo = fetchBufferCalls(&p->gl);
  if (p->usePbo) {
    for (Slot& slot : p->ring) {
      p->gl.gen(1, &slot.buffer);
      p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, slot.buffer);
      p->gl.data(GL_PIXEL_PACK_BUFFER_ARB, GLsizeiptrARB(frameBytes), nullptr, GL_STREAM_READ_ARB);
    }
    p->gl.bind(GL_PIXEL_PACK_BUFFER_ARB, 0);
  }
  // Each worker holds one frame and the queue two more per worker.
  workers = std::max(1, workers);
  p->buffers.resize(size_t(3 * workers));
  for (auto& b : p->buffers) {
    b.resize(handedBytes);
    p->free.push_back(&b);
  }
  for (int i = 0; i < workers; ++i) p->workers.emplace_back(workerLoop, p);
  return p;
}

bool pipelinePush(FramePipeline* p, uint32_t now) {
  uint64_t index = p->pushed++;
  if (!p->usePbo) {
    std::vector<uint8_t>* rgb = takeBuffer(p);
    if (p->ssaa > 1) {
      readBackBuffer(p->drawn.data());
      filterDown(p, rgb);
    } else {
      readBackBuffer(rgb->data());
    }
    enqueue(p, index, now, rgb);
    return !p->failed;
  }
  Slot* slot = &p->ring[index % kRingSize];
  if (slot->busy) collect(p, slot);
  startRead(p, slot);
  slot->busy = true;
  slot->index = index;
  slot->now = now;
  return !p->failed;
}

uint64_t pipelineDone(const FramePipeline* p) { return p->done; }
bool pipelineFailed(const FramePipeline* p) { return p->failed; }

bool pipelineClose(FramePipeline* p, std::string* error) {
  if (p->usePbo) {
    // Oldest first, so a single worker still sees the frames in order.
    for (uint64_t k = p->pushed < kRingSize ? 0 : p->pushed - kRingSize; k < p->pushed; ++k) {
      Slot* slot = &p->ring[k % kRingSize];
      if (slot->busy) collect(p, slot);
    }
    for (Slot& slot : p->ring) p->gl.remove(1, &slot.buffer);
  }
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->closing = true;
    p->changed.notify_all();
  }
  for (std::thread& t : p->workers) t.join();
  bool ok = !p->failed;
  if (!ok && error) *error = p->error;
  delete p;
  return ok;
}

