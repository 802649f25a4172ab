// Platform dispatch: forwards the platform calls to the chosen backend
// and turns SIGINT/SIGTERM into the quit path at the next pump.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/backend.h"

// Written by the signal handler, so it stays a lone flag of its own.
volatile sig_atomic_t gSignalled = 0;
bool gVerbose = false;

namespace {
constexpr int kKeyQueueSize = 32;
// The dispatcher's own state: the caption last set and the keys the backend
// queued that the player has not taken yet.
struct Dispatch {
  std::string caption;
  KeyPress keys[kKeyQueueSize];
  int keyCount = 0;
};
Dispatch gDispatch;
}  // namespace

static const PlatformBackend& backend() {
#ifdef __EMSCRIPTEN__
  return kWebBackend;
#else
  return gPlatformOptions.backend == BackendKind::Window ? kSdlBackend : kEglBackend;
#endif
}

// Sound plays only from a window; headless runs and --mute use the silent device.
static const AudioBackend& audio() {
  bool sound = gPlatformOptions.backend == BackendKind::Window && !gPlatformOptions.mute;
#ifdef __EMSCRIPTEN__
  return sound ? kWebAudio : kSilentAudio;
#else
  return sound ? kSdlAudio : kSilentAudio;
#endif
}

static void onSignal(int sig) { gSignalled = sig; }
int platformSignal() { return gSignalled; }

bool platformOpen() {
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return backend().open();
}

void platformSetCaption(const char* text) {
  gDispatch.caption = text;
  if (gVerbose) std::fprintf(stderr, "caption: %s\n", text);
  backend().setCaption(text);
}

const char* platformCaption() { return gDispatch.caption.c_str(); }
void platformSwap() { backend().swap(); }
void pumpMessages() { backend().pump(); }
void platformQuitPath() { backend().quitPath(); }
void platformClose() { backend().close(); }
void platformMessageBox(const char* text, const char* caption, bool isError) {
  backend().messageBox(text, caption, isError);
}
void* platformGetProcAddress(const char* name) { return backend().getProcAddress(name); }
bool platformGetGammaRamp(uint16_t ramp[3][256]) { return backend().getGammaRamp(ramp); }
bool platformSetGammaRamp(const uint16_t ramp[3][256]) { return backend().setGammaRamp(ramp); }
bool audioOpen(AudioStreamCallback stream, void* user) { return audio().open(stream, user); }
void audioPause(bool paused) { audio().pause(paused); }
void audioClose() { audio().close(); }

void platformQueueKey(PlatformKey key, bool shift, bool ctrl) {
  if (gDispatch.keyCount < kKeyQueueSize) gDispatch.keys[gDispatch.keyCount++] = KeyPress{key, shift, ctrl};
}

int platformTakeKeys(KeyPress* out, int max) {
  int n = gDispatch.keyCount < max ? gDispatch.keyCount : max;
  for (int i = 0; i < n; ++i) out[i] = gDispatch.keys[i];
  for (int i = n; i < gDispatch.keyCount; ++i) gDispatch.keys[i - n] = gDispatch.keys[i];
  gDispatch.keyCount -= n;
  return n;
}
