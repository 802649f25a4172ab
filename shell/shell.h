// Shell: display settings, the platform window or headless context, the GL
// defaults and letterbox, gamma ramp, message pump, presentation, fatal errors
// and the start-up / shutdown sequence of a show.
#pragma once
#include <cstdint>
#include <string>

#include "shell/gl.h"

// Display settings, stored once at start-up.
extern uint32_t gScreenWidth;
extern uint32_t gScreenHeight;
extern uint8_t gColorBits;
extern uint8_t gDepthBits;
extern double gGamma;

extern uint8_t gQuit;          // set by the quit path (Esc, close, signal)
extern uint32_t gFrameCount;   // frames presented since the music started
extern uint16_t gSavedGammaRamp[3][256];

// Which platform backend drives the GL context.
enum class BackendKind { Window, Headless };

struct ShellOptions {
  BackendKind backend = BackendKind::Window;
  bool windowed = false;  // a plain 640 x 480 window: no mode switch, no gamma
  bool mute = false;      // no audio device; music time from a monotonic clock
  std::string pakPath = "orla.pak";
};
extern ShellOptions gShellOptions;

// Platform layer. Backends differ behind these calls only.
bool platformOpen();  // window/context, display mode, GL defaults, gamma
void platformSetCaption(const char* text);
void platformSwap();
void pumpMessages();  // handles every waiting event; Esc/close take the quit path
void platformQuitPath();  // restore gamma and display mode, release the context, set gQuit
void platformClose();     // destroy the window (runs the quit path once more)
void platformMessageBox(const char* text, const char* caption, bool isError);
void* platformGetProcAddress(const char* name);
bool platformGetGammaRamp(uint16_t ramp[3][256]);
bool platformSetGammaRamp(const uint16_t ramp[3][256]);
const char* platformCaption();  // last caption set (for tests and the headless log)

// GL defaults right after the context is made; fetches the ARB entry points and
// sets the gamma ramp. Refuses to go on without multitexturing.
void initGLState();
void buildGammaRamp(double gamma, uint16_t ramp[3][256]);
void setViewport();
void presentFrame();

[[noreturn]] void fatalError(const char* text);

// Start-up sequence up to the point where the music would start: window,
// archive, loading picture, script, render targets, precalculation.
void startShow();
// The whole show: startShow, music and timeline, shutdown and farewell.
int runShow();
// The farewell text for a run that showed `frames` frames over `endMs` ms of
// music; `playedMusic` is false when the music part was skipped.
std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic);

// Writes 8-bit RGB pixels (rows top first) as a PNG file.
bool writePng(const char* path, const uint8_t* rgb, int width, int height);
// Reads the 640 x 480 back buffer as RGB rows, top row first.
void readBackBuffer(uint8_t* rgb);

// Headless frame rendering: `orvelle render ...`.
int runRenderCommand(int argc, char** argv);
