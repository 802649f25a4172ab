// Platform: the ground floor every module may use. Offers the display settings,
// the window or headless GL context behind one table of calls, GL defaults,
// the drawable's size and a call when it changes, gamma ramp, message pump
// (its events offered to panels drawn in the window, which may grow), presentation,
// the audio device, the fatal-error path, GL state snapshots. Uses nothing of
// the engine's above it: only the system (SDL2, EGL, OpenGL; in the browser
// build emscripten's HTML5 and WebGL calls).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl.h"

#include "platform/view.h"

extern uint8_t gQuit;          // set by the quit path (Esc, close, signal)
extern uint32_t gFrameCount;   // frames presented since the music started
extern uint16_t gSavedGammaRamp[3][256];

// Which platform backend drives the GL context.
enum class BackendKind { Window, Headless };

struct PlatformOptions {
  BackendKind backend = BackendKind::Window;
  bool windowed = false;  // a plain window the frame's size: no mode switch, no gamma
  // Full screen at the display's own mode, the frame that size (gView is made
  // for it when the window opens); no mode switch.
  bool desktop = false;
  bool mute = false;      // the silent audio device
  bool vsync = true;      // swaps wait for the display's refresh
};
extern PlatformOptions gPlatformOptions;
extern bool gVerbose;  // captions and message boxes are echoed on standard error

// Window and GL context. Backends differ behind these calls only.
bool platformOpen();  // window/context, display mode, GL defaults, gamma
void platformSetCaption(const char* text);
void platformSwap();
void pumpMessages();  // handles every waiting event; Esc/close take the quit path
void platformQuitPath();  // restore gamma and display mode, release the context, set gQuit
void platformClose();     // destroy the window (runs the quit path once more)
int platformSignal();     // SIGINT or SIGTERM when one was received, else 0
void platformMessageBox(const char* text, const char* caption, bool isError);
void* platformGetProcAddress(const char* name);
bool platformGetGammaRamp(uint16_t ramp[3][256]);
bool platformSetGammaRamp(const uint16_t ramp[3][256]);
const char* platformCaption();  // last caption set (for tests and the headless log)

// Keys the player acts on, as the pump saw them, oldest first.
enum class PlatformKey { Space, Left, Right, Home, PageUp, PageDown, LeftBracket, RightBracket, Backspace, Tab, F1, F5, M, T };
struct KeyPress {
  PlatformKey key;
  bool shift;
  bool ctrl;
};
// Takes up to `max` waiting key presses; returns how many.
int platformTakeKeys(KeyPress* out, int max);
// Watches a folder and everything below it for changes; platformFolderChanged
// is true once for each burst of changes, after the folder has been quiet
// for a moment.
bool platformWatchFolder(const char* dir);
bool platformFolderChanged();
// Forgets the changes seen so far: the program's own save, which it reads at
// once, is not read a second time when the watch notices it.
void platformFolderForgetChanges();
// True while the watched folder is deleted or moved away; once a folder is at
// its path again, that one is watched and platformFolderChanged says so.
bool platformFolderGone();

// The window's own size for panels drawn beside the show (the window backend
// only; false elsewhere). The show keeps drawing its frame at gView's size.
bool platformSetWindowSize(int width, int height, bool resizable);
// The size in pixels of what the window shows (0 x 0 without a window).
void platformDrawableSize(int* width, int* height);
// Window events as the pump takes them, for panels drawn in the window. Keys
// are named by what the keyboard layout puts on them: a printable key by its
// ASCII character (letters in lower case), the others by the codes below.
enum PlatformKeyCode : int {
  kKeyBackspace = '\b', kKeyTab = '\t', kKeyEnter = '\r', kKeyEscape = 27, kKeyDelete = 127,
  kKeyLeft = 256, kKeyRight, kKeyUp, kKeyDown, kKeyHome, kKeyEnd, kKeyPageUp, kKeyPageDown, kKeyInsert,
  kKeyKeypadEnter, kKeyF1, kKeyF5, kKeyShift, kKeyCtrl, kKeyAlt, kKeySuper,
  kKeyCodeCount  // every code is below this
};
enum PlatformModifier : uint8_t { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModSuper = 8 };
enum class PlatformEventType : uint8_t {
  KeyDown, KeyUp,       // key, repeat (a held key's repeats), mods
  Text,                 // text: UTF-8 characters typed
  MouseMove,            // x, y: the pointer in window pixels from the top left
  MouseDown, MouseUp,   // button (0 left, 1 right, 2 middle), x, y
  MouseWheel,           // x, y: steps right and up
  Resize,               // x, y: the window's new size
  FocusGained, FocusLost,
  Exposed,              // shown, uncovered or moved: what it shows is drawn again
};
struct PlatformEvent {
  PlatformEventType type = PlatformEventType::Exposed;
  int key = 0;
  bool repeat = false;
  uint8_t mods = 0;  // the modifiers held with a key
  int button = 0;
  int x = 0, y = 0;
  char text[32] = {};
};
// Every event the pump takes is offered to `hook` first; one it returns true
// for goes no further (Esc and closing the window still quit). Null removes
// the hook. Headless runs have no events.
using PlatformEventHook = bool (*)(const PlatformEvent& event, void* user);
void platformSetEventHook(PlatformEventHook hook, void* user);
// The pointer's shape over the window (the window backend only).
enum class PlatformCursor { Arrow, TextInput, Move, ResizeNS, ResizeEW, ResizeNESW, ResizeNWSE, Hand, NotAllowed, Hidden };
void platformSetCursor(PlatformCursor cursor);
// The desktop's clipboard as text ("" when it holds none or there is no window).
std::string platformClipboardText();
void platformSetClipboardText(const char* text);

// Queued by the window backend's pump.
void platformQueueKey(PlatformKey key, bool shift, bool ctrl = false);

// Audio device: 44.1 kHz 16-bit stereo, filled by `stream` on the device's own
// thread with `frames` sample frames at a time and the `user` pointer given
// to audioOpen. The SDL device plays it; the silent device (muted, or
// headless) never asks. False: no device could open.
using AudioStreamCallback = void (*)(int16_t* samples, int frames, void* user);
bool audioOpen(AudioStreamCallback stream, void* user);
void audioPause(bool paused);
void audioClose();
#ifdef __EMSCRIPTEN__
// In the browser the page plays the track itself: the one decoded under this
// content hash, from the sample last sought, the audio clock giving where it
// is (in sample frames at 44.1 kHz).
void webAudioUseTrack(uint64_t hash);
void webAudioSeek(uint64_t sample);
uint64_t webAudioPosition();
// The metronome: clicks the grid's beats of the next moments while the track
// plays (a bar's first beat higher); a pause or seek drops those not yet heard.
void webAudioClicks(double firstSample, double beatSamples, int beatsPerBar);
uint32_t webAudioClickCount();  // clicks scheduled so far
#endif

// GL defaults right after the context is made; fetches the ARB entry points and
// sets the gamma ramp. Refuses to go on without multitexturing.
void initGLState();
// True when the current context names this extension (a whole word of GL_EXTENSIONS).
bool platformHasGlExtension(const char* name);
void buildGammaRamp(double gamma, uint16_t ramp[3][256]);
// Called by the pump when the window's drawable changes size, with the context
// current; the show sets its viewport from it. Null removes the hook.
void platformSetResizeHook(void (*hook)());
// Counts the frame, swaps the buffers and pumps the messages.
void presentFrame();
// Reads the frame (gView.frame) from the back buffer as RGB rows, top row first.
void readBackBuffer(uint8_t* rgb);

[[noreturn]] void fatalError(const char* text);
// What went wrong before a fatal error, for its box only (the terminal has
// said it already): the box shows it on a line above the error's own text.
void platformSetFatalCause(const std::string& cause);
const std::string& platformFatalCause();

// GL snapshots: the fixed-function state the show's scenes, assets and frame
// loop can change, read back with glGet* and put back as it was, so a jump
// can start from a moment kept earlier instead of from the start-up state.
// Matrices are the tops of their stacks; eye planes and light positions are
// kept in eye coordinates and put back under an identity modelview.
constexpr int kGlSnapshotUnits = 4;  // texture units kept (the show uses two)
struct GlLight {
  GLboolean enabled;
  GLfloat ambient[4], diffuse[4], specular[4], position[4], spotDirection[3];
  GLfloat spotExponent, spotCutoff, attenuation[3];
  bool operator==(const GlLight&) const = default;
};
struct GlUnit {
  GLboolean texture2d, gen[4];  // s, t, r, q
  GLint binding, genMode[4], envMode;
  GLfloat objectPlane[4][4], eyePlane[4][4], envColor[4], matrix[16], texCoord[4];
  bool operator==(const GlUnit&) const = default;
};
struct GlTextureParams {
  GLuint name;
  GLint wrapS, wrapT, minFilter, magFilter;
  bool operator==(const GlTextureParams&) const = default;
};
struct GlSnapshot {
  GLboolean blend, depthTest, alphaTest, cullFace, fog, lighting, colorMaterial, lineSmooth,
      pointSmooth, normalize, scissorTest, dither;
  GLint blendSrc, blendDst, depthFunc, alphaFunc, cullFaceMode, frontFace, shadeModel;
  GLfloat alphaRef;
  GLboolean depthMask, colorMask[4];
  GLfloat clearColor[4], clearDepth;
  GLint fogMode;
  GLfloat fogColor[4], fogDensity, fogStart, fogEnd;
  GLint hints[4];  // perspective correction, line smooth, point smooth, fog
  GLfloat lightModelAmbient[4];
  GLint lightModelTwoSide, lightModelLocalViewer;
  GlLight lights[8];
  GLfloat material[2][4][4], shininess[2];  // front, back: ambient, diffuse, specular, emission
  GLint colorMaterialFace, colorMaterialParameter;
  GLint matrixMode, activeUnit, clientActiveUnit, units;
  GLfloat projection[16], modelview[16];
  GlUnit unit[kGlSnapshotUnits];
  GLfloat lineWidth, pointSize;
  GLint polygonMode[2];
  GLfloat color[4], normal[3];
  GLint viewport[4], scissorBox[4], packAlignment, unpackAlignment, readBuffer;
  std::vector<GlTextureParams> textures;
  bool operator==(const GlSnapshot&) const = default;
};
// Reads the state, and the parameters of the `count` textures named (0s are
// skipped).
void captureGlState(GlSnapshot* snapshot, const GLuint* textures, size_t count);
void restoreGlState(const GlSnapshot& snapshot);
// The driver keeps, with the model view, what kind of matrix it is: glRotate,
// glTranslate and glScale add to it, glLoadIdentity keeps it, and only a
// loaded matrix, once drawn with, starts it anew. It decides how normals are
// transformed, so the last bit of lit and sphere-mapped pixels, and no query
// shows it. Starting it anew at every frame makes a frame's pixels depend on
// that frame's calls only, not on which frames ran before it. The matrix's
// values and the matrix mode stay as they were.
void resetModelviewKind();
// Level 0 of a texture as RGBA bytes, and put back over a texture of that size.
struct GlTexturePixels {
  GLuint name = 0;
  GLint width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool operator==(const GlTexturePixels&) const = default;
};
void captureTexturePixels(GLuint name, GlTexturePixels* pixels);
void restoreTexturePixels(const GlTexturePixels& pixels);
