// The platform backends behind shell.h's platform calls: an SDL2 window and a
// headless EGL pbuffer. Private to the shell.
#pragma once
#include <cstdint>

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

extern const PlatformBackend kSdlBackend;
extern const PlatformBackend kEglBackend;

// Set from SIGINT/SIGTERM; the pump turns it into the quit path.
extern volatile int gSignalled;
extern bool gVerbose;
