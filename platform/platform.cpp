// Platform dispatch: forwards the platform calls to the chosen backend
// and turns SIGINT/SIGTERM into the quit path at the next pump.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/backend.h"

volatile int gSignalled = 0;
bool gVerbose = false;
static std::string gCaption;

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
  gCaption = text;
  if (gVerbose) std::fprintf(stderr, "caption: %s\n", text);
  backend().setCaption(text);
}

const char* platformCaption() { return gCaption.c_str(); }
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

namespace {
constexpr int kKeyQueueSize = 32;
KeyPress gKeyQueue[kKeyQueueSize];
int gKeyCount = 0;
}  // namespace

void platformQueueKey(PlatformKey key, bool shift, bool ctrl) {
  if (gKeyCount < kKeyQueueSize) gKeyQueue[gKeyCount++] = KeyPress{key, shift, ctrl};
}

int platformTakeKeys(KeyPress* out, int max) {
  int n = gKeyCount < max ? gKeyCount : max;
  for (int i = 0; i < n; ++i) out[i] = gKeyQueue[i];
  for (int i = n; i < gKeyCount; ++i) gKeyQueue[i - n] = gKeyQueue[i];
  gKeyCount -= n;
  return n;
}
