// The backends behind platform.h's calls: an SDL2 window and a headless EGL
// pbuffer for the GL context, SDL audio and a silent device for the sound; in
// the browser build a WebGL canvas and Web Audio instead.
// Private to the platform folder.
#pragma once
#include <csignal>
#include <cstdint>

#include "platform/platform.h"

struct PlatformBackend {
  bool (*open)();
  void (*setCaption)(const char* text);
  void (*swap)();
  void (*pump)();
  void (*quitPath)();
  void (*close)();
  void (*messageBox)(const char* text, const char* caption, bool isError);
  void* (*getProcAddress)(const char* name);
  bool (*getGammaRamp)(uint16_t ramp[3][256]);
  bool (*setGammaRamp)(const uint16_t ramp[3][256]);
};

struct AudioBackend {
  bool (*open)(AudioStreamCallback stream, void* user);
  void (*pause)(bool paused);
  void (*close)();
};

extern const PlatformBackend kSdlBackend;
extern const PlatformBackend kEglBackend;
extern const AudioBackend kSdlAudio;
extern const AudioBackend kSilentAudio;
extern const PlatformBackend kWebBackend;  // the browser build's only backend
extern const AudioBackend kWebAudio;

// Set from SIGINT/SIGTERM; the pump turns it into the quit path.
extern volatile sig_atomic_t gSignalled;
extern bool gGammaSaved;
