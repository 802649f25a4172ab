// Browser backend: a WebGL 1 context on the page's canvas (no antialiasing),
// the page's keys, captions and message boxes handed to the page, and Web
// Audio playing the track the browser decoded, its audio clock giving the
// position. The page (web/src/index.html) owns the canvas and the
// Module.orvelle* hooks named here.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

// The page's canvas context (0 until it is made), what a resize calls, and
// whether the sound should be playing.
struct WebBackend {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  void (*resizeHook)() = nullptr;
  bool audioPlaying = false;
};
WebBackend gWeb;

// clang-format off
EM_JS(void, pageCaption, (const char* text), {
  if (Module.orvelleCaption) Module.orvelleCaption(UTF8ToString(text));
});
EM_JS(void, pageMessage, (const char* text, int isError), {
  if (Module.orvelleMessage) Module.orvelleMessage(UTF8ToString(text), !!isError);
});

// The track plays from an AudioBufferSourceNode; a pause or a seek replaces
// the node. The position is the audio clock since the node started plus the
// sample it started at.
EM_JS(void, audioUseTrack, (uint32_t lo, uint32_t hi), {
  var a = Module.orvelleAudio || (Module.orvelleAudio = {});
  var t = Module.orvelleTracks && Module.orvelleTracks[lo + ':' + hi];
  a.track = t || null;
});
EM_JS(int, audioContextOpen, (), {
  var a = Module.orvelleAudio || (Module.orvelleAudio = {});
  a.startSample = a.startSample || 0;
  a.playing = false;
  if (!a.ctx) {
    try {
      a.ctx = new AudioContext({sampleRate: 44100});
    } catch (e) {
      return 0;
    }
  }
  return 1;
});
EM_JS(double, audioPosition, (), {
  var a = Module.orvelleAudio;
  if (!a) return 0;
  if (!a.playing) return a.startSample || 0;
  var lag = (a.ctx.baseLatency || 0) + (a.ctx.outputLatency || 0);
  var played = (a.ctx.currentTime - a.startedAt - lag) * a.ctx.sampleRate;
  return a.startSample + Math.max(0, played);
});
EM_JS(void, audioStop, (), {
  var a = Module.orvelleAudio;
  if (!a || !a.playing) return;
  var lag = (a.ctx.baseLatency || 0) + (a.ctx.outputLatency || 0);
  a.startSample += Math.max(0, (a.ctx.currentTime - a.startedAt - lag) * a.ctx.sampleRate);
  a.source.stop();
  a.source.disconnect();
  a.source = null;
  a.playing = false;
  (a.clicks || []).forEach(function(c) { try { c.stop(); } catch (e) {} });
  a.clicks = [];
  a.clickedTo = -1;
});
// Short sine blips at the audio clock's time of each beat ahead (up to a
// quarter of a second), each beat once; the first of a bar higher.
EM_JS(void, audioClicks, (double first, double beat, int perBar), {
  var a = Module.orvelleAudio;
  if (!a || !a.playing || !(beat > 0)) return;
  var lag = (a.ctx.baseLatency || 0) + (a.ctx.outputLatency || 0);
  var rate = a.ctx.sampleRate;
  var heard = a.startSample + Math.max(0, (a.ctx.currentTime - a.startedAt - lag) * rate);
  var ahead = heard + 0.25 * rate;
  a.clicks = (a.clicks || []).filter(function(c) { return c.endsAt > a.ctx.currentTime; });
  var k = Math.max(0, Math.ceil((Math.max(heard, a.clickedTo === undefined ? -1 : a.clickedTo + 1) - first) / beat));
  for (; first + k * beat <= ahead; ++k) {
    var sample = first + k * beat;
    var when = a.startedAt + lag + (sample - a.startSample) / rate;
    if (when < a.ctx.currentTime) continue;
    var tone = a.ctx.createOscillator();
    var gain = a.ctx.createGain();
    tone.frequency.value = k % perBar === 0 ? 1760 : 880;
    gain.gain.setValueAtTime(0.5, when);
    gain.gain.exponentialRampToValueAtTime(0.001, when + 0.05);
    tone.connect(gain);
    gain.connect(a.ctx.destination);
    tone.start(when);
    tone.stop(when + 0.06);
    tone.endsAt = when + 0.06;
    a.clicks.push(tone);
    a.clickedTo = sample;
    a.clickCount = (a.clickCount || 0) + 1;
  }
});
EM_JS(uint32_t, audioClickCount, (), {
  return (Module.orvelleAudio && Module.orvelleAudio.clickCount) || 0;
});
EM_JS(void, audioStart, (), {
  var a = Module.orvelleAudio;
  if (!a || !a.ctx || !a.track || a.playing) return;
  if (a.ctx.state === 'suspended') a.ctx.resume();
  var offset = a.startSample / a.ctx.sampleRate;
  if (offset >= a.track.duration) return;  // after the track the music stands still
  a.source = a.ctx.createBufferSource();
  a.source.buffer = a.track;
  a.source.connect(a.ctx.destination);
  a.startedAt = a.ctx.currentTime;
  a.source.start(0, offset);
  a.playing = true;
});
EM_JS(void, audioSetStart, (double sample), {
  var a = Module.orvelleAudio || (Module.orvelleAudio = {});
  a.startSample = sample;
});
// clang-format on

// Keys by the DOM's KeyboardEvent.key; Esc is the quit path's own.
struct KeyRow {
  const char* name;
  PlatformKey key;
};
constexpr KeyRow kKeyTable[] = {
    {" ", PlatformKey::Space},         {"ArrowLeft", PlatformKey::Left},
    {"ArrowRight", PlatformKey::Right}, {"Home", PlatformKey::Home},
    {"PageUp", PlatformKey::PageUp},   {"PageDown", PlatformKey::PageDown},
    {"[", PlatformKey::LeftBracket},   {"]", PlatformKey::RightBracket},
    {"{", PlatformKey::LeftBracket},   {"}", PlatformKey::RightBracket},
    {"Backspace", PlatformKey::Backspace}, {"Tab", PlatformKey::Tab},
    {"F1", PlatformKey::F1},           {"F5", PlatformKey::F5},
    {"m", PlatformKey::M},             {"M", PlatformKey::M},
    {"t", PlatformKey::T},             {"T", PlatformKey::T},
};

// Ctrl with a key the browser keeps for itself (Ctrl+PgUp/PgDn change tabs)
// cannot reach the page in every browser; Alt does as well there.
bool ctrlHeld(const EmscriptenKeyboardEvent* e) { return e->ctrlKey || e->altKey; }

void webQuitPath() { gQuit = 1; }

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  if (!std::strcmp(e->key, "Escape")) {
    webQuitPath();
    return EM_TRUE;
  }
  for (const KeyRow& row : kKeyTable)
    if (!std::strcmp(row.name, e->key)) {
      platformQueueKey(row.key, e->shiftKey, ctrlHeld(e));
      return EM_TRUE;  // the page itself does not scroll or leave focus
    }
  return EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void*) {
  if (gWeb.context && gWeb.resizeHook) gWeb.resizeHook();
  return EM_FALSE;
}

bool webOpen() {
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  // The GL layer copies the frame into RGBA textures, which WebGL allows only
  // from a frame with alpha; the layer keeps that alpha at 1, so the page
  // shows the frame opaque.
  attrs.alpha = EM_TRUE;
  attrs.antialias = EM_FALSE;
  attrs.depth = EM_TRUE;
  attrs.stencil = EM_FALSE;
  attrs.premultipliedAlpha = EM_FALSE;
  attrs.majorVersion = 1;
  attrs.minorVersion = 0;
  emscripten_set_canvas_element_size("#canvas", gView.frame.width, gView.frame.height);
  gWeb.context = emscripten_webgl_create_context("#canvas", &attrs);
  if (gWeb.context <= 0) {
    std::fprintf(stderr, "orvelle: this browser gives no WebGL context\n");
    fatalError("Main:Can't Create A GL Rendering Context.");
  }
  if (emscripten_webgl_make_context_current(gWeb.context) != EMSCRIPTEN_RESULT_SUCCESS)
    fatalError("Main:Can't activate GLRC.");
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKeyDown);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onResize);
  initGLState();
  return true;
}

void webSetCaption(const char* text) { pageCaption(text); }

// The browser shows the drawing buffer when the animation frame returns; what
// the GL layer still holds is drawn before.
void webSwap() {
  if (gWeb.context) glFlush();
}

void webPump() {
  if (gSignalled) webQuitPath();
}

// The context stays: the page keeps showing the last frame.
void webClose() { webQuitPath(); }

void webMessageBox(const char* text, const char*, bool isError) {
  std::fprintf(isError ? stderr : stdout, "%s\n", text);
  std::fflush(isError ? stderr : stdout);
  std::string shown = text;
  if (isError && !platformFatalCause().empty()) shown = platformFatalCause() + "\n" + shown;
  pageMessage(shown.c_str(), isError ? 1 : 0);
}

void* webGetProcAddress(const char* name) { return emscripten_webgl_get_proc_address(name); }
bool webGetGammaRamp(uint16_t[3][256]) { return false; }
bool webSetGammaRamp(const uint16_t[3][256]) { return false; }

bool webAudioOpen(AudioStreamCallback, void*) { return audioContextOpen() != 0; }

void webAudioPause(bool paused) {
  gWeb.audioPlaying = !paused;
  if (paused)
    audioStop();
  else
    audioStart();
}

void webAudioClose() {
  audioStop();
  gWeb.audioPlaying = false;
}

bool silentOpen(AudioStreamCallback, void*) { return true; }
void silentPause(bool) {}
void silentClose() {}

}  // namespace

const PlatformBackend kWebBackend = {webOpen,          webSetCaption, webSwap,          webPump,
                                     webQuitPath,      webClose,      webMessageBox,    webGetProcAddress,
                                     webGetGammaRamp,  webSetGammaRamp};
const AudioBackend kWebAudio = {webAudioOpen, webAudioPause, webAudioClose};
const AudioBackend kSilentAudio = {silentOpen, silentPause, silentClose};

void webAudioUseTrack(uint64_t hash) { audioUseTrack(uint32_t(hash), uint32_t(hash >> 32)); }

void webAudioSeek(uint64_t sample) {
  audioStop();
  audioSetStart(double(sample));
  if (gWeb.audioPlaying) audioStart();
}

uint64_t webAudioPosition() { return uint64_t(audioPosition()); }

void webAudioClicks(double firstSample, double beatSamples, int beatsPerBar) {
  audioClicks(firstSample, beatSamples, beatsPerBar > 0 ? beatsPerBar : 4);
}

uint32_t webAudioClickCount() { return audioClickCount(); }

// The window-only calls: a page has no window of its own to grow, no window
// events, no clipboard and no folder to watch.
void platformSetEventHook(PlatformEventHook, void*) {}
bool platformSetWindowSize(int, int, bool) { return false; }
void platformSetResizeHook(void (*hook)()) { gWeb.resizeHook = hook; }
void platformDrawableSize(int* width, int* height) {
  *width = *height = 0;
  if (gWeb.context) emscripten_get_canvas_element_size("#canvas", width, height);
}
void platformSetCursor(PlatformCursor) {}
std::string platformClipboardText() { return ""; }
void platformSetClipboardText(const char*) {}
bool platformWatchFolder(const char*) { return false; }
bool platformFolderChanged() { return false; }
bool platformFolderGone() { return false; }
