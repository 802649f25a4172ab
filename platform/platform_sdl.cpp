// Window backend on SDL2: the full-screen mode of the frame's size (or a plain window),
// an OpenGL compatibility context, the display gamma ramp, captions, events
// (turned into platform events and offered to a hook first), the clipboard,
// the window's size with a call when it changes
// and message boxes.
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"

// Last: Xlib defines macros (None, Status, ...) that would clash with the above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>



// The window backend's whole state.
struct SdlBackend {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  PlatformEventHook eventHook = nullptr;
  void* eventHookUser = nullptr;
  void (*resizeHook)() = nullptr;
  SDL_Cursor* cursors[int(PlatformCursor::Hidden)] = {};  // made when first asked for
  bool modeSwitched = false;
  bool videoUp = false;
  // No usable display: a message box would go to one anyway, and SDL crashes
  // trying when the X server it found cannot be reached.
  bool noDisplay = false;
};
static SdlBackend gSdl;

// SDL falls back on drivers that show nothing; a player needs a real display.
static void startVideo() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr,
                 "orvelle: no display found (%s).\n"
                 "orvelle: `orvelle render` draws the show into PNG files without one.\n",
                 SDL_GetError());
    gSdl.noDisplay = true;
    fatalError("Main:Video Mode not Found !");
  }
  gSdl.videoUp = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
    std::fprintf(stderr,
                 "orvelle: no display found (SDL video driver \"%s\").\n"
                 "orvelle: `orvelle render` draws the show into PNG files without one.\n",
                 driver);
    gSdl.noDisplay = true;
    fatalError("Main:Video Mode not Found !");
  }
}

static void setContextAttributes() {
#ifdef ORVELLE_FIXED_GL
  // The fixed-function layer draws with OpenGL ES 2 and keeps the frame's alpha at 1.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 1);
#else
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  // No alpha bits, as the headless context: captures then read alpha as 1 in both.
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
#endif
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The hidden window and its context, with the deepest depth buffer the driver
// gives, starting from the asked 32 bits.
static void createWindow() {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (!gPlatformOptions.windowed) flags |= SDL_WINDOW_BORDERLESS;
  const int depths[] = {32, 24, 16};
  bool windowMade = false;
  for (int depth : depths) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    gSdl.window = SDL_CreateWindow("Orvelle's Demo Engine GL v1.5", 0, 0, gView.frame.width,
                                  gView.frame.height, flags);
    if (gSdl.window) {
      windowMade = true;
      gSdl.context = SDL_GL_CreateContext(gSdl.window);
      if (gSdl.context) break;
      SDL_DestroyWindow(gSdl.window);
      gSdl.window = nullptr;
    }
  }
  if (!gSdl.window) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    fatalError(windowMade ? "Main:Can't Create A GL Rendering Context." : "Main:Window Creation Error");
  }
  if (gVerbose) std::fprintf(stderr, "caption: %s\n", SDL_GetWindowTitle(gSdl.window));
}

// Full screen over the display as it is: the frame takes the desktop's size
// and the view is laid out in it before anything is drawn.
static void takeDesktopSize() {
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    fatalError("Main:Video Mode not Found !");
  }
  gView = viewForFrame({desktop.w, desktop.h});
}

static void enterFullScreen() {
  if (gPlatformOptions.desktop) {
    if (SDL_SetWindowFullscreen(gSdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
      fatalError("Main:Video Mode not Found !");
    }
    gSdl.modeSwitched = true;  // the quit path leaves full screen
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_DisplayMode mode = {SDL_PIXELFORMAT_RGB888, gView.frame.width, gView.frame.height, 0, nullptr};
  if (SDL_SetWindowDisplayMode(gSdl.window, &mode) != 0 ||
      SDL_SetWindowFullscreen(gSdl.window, SDL_WINDOW_FULLSCREEN) != 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    fatalError("Main:Video Mode not Found !");
  }
  gSdl.modeSwitched = true;
  SDL_ShowCursor(SDL_DISABLE);
}

static bool sdlOpen() {
  startVideo();
  setContextAttributes();
  if (gPlatformOptions.desktop && !gPlatformOptions.windowed) takeDesktopSize();
  createWindow();
  if (!gPlatformOptions.windowed) enterFullScreen();
  if (SDL_GL_MakeCurrent(gSdl.window, gSdl.context) != 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    fatalError("Main:Can't activate GLRC.");
  }
  // With vsync a frame waits for the display (no tearing); without, frames
  // follow one another as fast as they can.
  SDL_GL_SetSwapInterval(gPlatformOptions.vsync ? 1 : 0);
  SDL_DisableScreenSaver();
  initGLState();
  SDL_ShowWindow(gSdl.window);
  SDL_RaiseWindow(gSdl.window);
  return true;
}

static void sdlSetCaption(const char* text) {
  if (!gSdl.window) return;
  SDL_SetWindowTitle(gSdl.window, text);
}

static void sdlSwap() {
  if (gSdl.window && gSdl.context) SDL_GL_SwapWindow(gSdl.window);
}

// Gives the desktop back: gamma ramp, display mode, cursor, GL context. Safe to
// run more than once.
static void sdlQuitPath() {
  if (gSdl.window && gGammaSaved) {
    SDL_SetWindowGammaRamp(gSdl.window, gSavedGammaRamp[0], gSavedGammaRamp[1], gSavedGammaRamp[2]);
  }
  if (gSdl.window && gSdl.modeSwitched) {
    SDL_SetWindowFullscreen(gSdl.window, 0);
    gSdl.modeSwitched = false;
  }
  if (gSdl.videoUp) SDL_ShowCursor(SDL_ENABLE);
  if (gSdl.context) {
    SDL_GL_MakeCurrent(gSdl.window, nullptr);
    SDL_GL_DeleteContext(gSdl.context);
    gSdl.context = nullptr;
  }
  gQuit = 1;
}

// The keys the program asks for; Esc is the quit path's own.
struct KeyRow {
  SDL_Keycode sdl;
  PlatformKey key;
};
constexpr KeyRow kKeyTable[] = {
    {SDLK_SPACE, PlatformKey::Space},         {SDLK_LEFT, PlatformKey::Left},
    {SDLK_RIGHT, PlatformKey::Right},         {SDLK_HOME, PlatformKey::Home},
    {SDLK_PAGEUP, PlatformKey::PageUp},       {SDLK_PAGEDOWN, PlatformKey::PageDown},
    {SDLK_LEFTBRACKET, PlatformKey::LeftBracket}, {SDLK_RIGHTBRACKET, PlatformKey::RightBracket},
    {SDLK_BACKSPACE, PlatformKey::Backspace}, {SDLK_TAB, PlatformKey::Tab},
    {SDLK_F1, PlatformKey::F1},               {SDLK_F5, PlatformKey::F5},
    {SDLK_m, PlatformKey::M},                 {SDLK_t, PlatformKey::T},
};

// Keys other than the printable ones, whose SDL codes are their ASCII characters.
struct NamedKey {
  SDL_Keycode sdl;
  int key;
};
constexpr NamedKey kNamedKeys[] = {
    {SDLK_LEFT, kKeyLeft},         {SDLK_RIGHT, kKeyRight},       {SDLK_UP, kKeyUp},
    {SDLK_DOWN, kKeyDown},         {SDLK_HOME, kKeyHome},         {SDLK_END, kKeyEnd},
    {SDLK_PAGEUP, kKeyPageUp},     {SDLK_PAGEDOWN, kKeyPageDown}, {SDLK_INSERT, kKeyInsert},
    {SDLK_KP_ENTER, kKeyKeypadEnter}, {SDLK_F1, kKeyF1},          {SDLK_F5, kKeyF5},
    {SDLK_LSHIFT, kKeyShift},      {SDLK_RSHIFT, kKeyShift},      {SDLK_LCTRL, kKeyCtrl},
    {SDLK_RCTRL, kKeyCtrl},        {SDLK_LALT, kKeyAlt},          {SDLK_RALT, kKeyAlt},
    {SDLK_LGUI, kKeySuper},        {SDLK_RGUI, kKeySuper},
};

static int keyCode(SDL_Keycode sym) {
  if (sym >= 0 && sym < 128) return int(sym);
  for (const NamedKey& row : kNamedKeys)
    if (row.sdl == sym) return row.key;
  return 0;
}

static uint8_t modifiers(uint16_t mod) {
  return uint8_t(((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_CTRL) ? kModCtrl : 0) |
                 ((mod & KMOD_ALT) ? kModAlt : 0) | ((mod & KMOD_GUI) ? kModSuper : 0));
}

// The platform event an SDL event makes; false for those panels have no use
// for (keys without a code among them).
static bool platformEventOf(const SDL_Event& event, PlatformEvent* out) {
  PlatformEvent& e = *out;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      e.type = event.type == SDL_KEYDOWN ? PlatformEventType::KeyDown : PlatformEventType::KeyUp;
      e.key = keyCode(event.key.keysym.sym);
      e.repeat = event.key.repeat != 0;
      e.mods = modifiers(event.key.keysym.mod);
      return e.key != 0;
    case SDL_TEXTINPUT:
      e.type = PlatformEventType::Text;
      static_assert(sizeof e.text >= sizeof event.text.text);
      std::memcpy(e.text, event.text.text, sizeof event.text.text);
      e.text[sizeof e.text - 1] = 0;
      return true;
    case SDL_MOUSEMOTION:
      e.type = PlatformEventType::MouseMove;
      e.x = event.motion.x;
      e.y = event.motion.y;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      e.type = event.type == SDL_MOUSEBUTTONDOWN ? PlatformEventType::MouseDown : PlatformEventType::MouseUp;
      const int b = event.button.button;
      e.button = b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : b - 1;
      e.x = event.button.x;
      e.y = event.button.y;
      return true;
    }
    case SDL_MOUSEWHEEL:
      e.type = PlatformEventType::MouseWheel;
      e.x = event.wheel.x;
      e.y = event.wheel.y;
      return true;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          e.type = PlatformEventType::Resize;
          e.x = event.window.data1;
          e.y = event.window.data2;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: e.type = PlatformEventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: e.type = PlatformEventType::FocusLost; return true;
        case SDL_WINDOWEVENT_CLOSE: return false;
        default: e.type = PlatformEventType::Exposed; return true;
      }
    default:
      return false;
  }
}

static void sdlPump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    const bool quits = event.type == SDL_QUIT ||
                       (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) ||
                       (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    PlatformEvent offered;
    if (gSdl.eventHook && platformEventOf(event, &offered) && gSdl.eventHook(offered, gSdl.eventHookUser) &&
        !quits)
      continue;
    switch (event.type) {
      case SDL_KEYDOWN: {
        if (event.key.keysym.sym == SDLK_ESCAPE) {
          sdlQuitPath();
          break;
        }
        const uint16_t mod = event.key.keysym.mod;
        for (const KeyRow& row : kKeyTable)
          if (row.sdl == event.key.keysym.sym)
            platformQueueKey(row.key, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0);
        break;
      }
      case SDL_QUIT:
        sdlQuitPath();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) sdlQuitPath();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && gSdl.context && gSdl.resizeHook) gSdl.resizeHook();
        break;
      default:
        break;
    }
  }
  if (gSignalled) sdlQuitPath();
}

static void sdlClose() {
  sdlQuitPath();
  for (SDL_Cursor*& cursor : gSdl.cursors) {
    if (cursor) SDL_FreeCursor(cursor);
    cursor = nullptr;
  }
  if (gSdl.window) SDL_DestroyWindow(gSdl.window);
  gSdl.window = nullptr;
}

// The top-level window (a root child: the box itself, or a window manager's
// frame around it) that holds a window titled `title`, or 0.
static bool holdsTitle(Display* display, Window window, const char* title, int depth) {
  // SDL writes the title as UTF8_STRING, which XFetchName does not read.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* name = nullptr;
  bool found = XGetWindowProperty(display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
                                  &items, &after, &name) == Success &&
               name && format == 8 && std::string(reinterpret_cast<char*>(name), items) == title;
  if (name) XFree(name);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (found || depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) found = holdsTitle(display, children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

// Raises the box above every other window unless it is there already: with
// no window manager, nothing else would bring it back once covered.
static void keepOnTop(Display* display, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  // Children come bottom to top: the last viewable one is what a person sees on top.
  for (unsigned i = count; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    if (holdsTitle(display, children[i], title, 2)) break;  // on top already
    for (unsigned j = i; j-- > 0;) {
      if (holdsTitle(display, children[j], title, 2)) {
        XRaiseWindow(display, children[j]);
        XFlush(display);
        break;
      }
    }
    break;
  }
  if (children) XFree(children);
}

// The box shows from a child process in a group of its own, so that a
// signal can take it down with the program: SDL waits for the box's own
// child without looking at signals. Meanwhile this process keeps the box on
// top.
static void sdlMessageBox(const char* text, const char* caption, bool isError) {
  // Always on the terminal too, so scripts and people without a display see it.
  std::fprintf(isError ? stderr : stdout, "%s\n", text);
  std::fflush(isError ? stderr : stdout);
  if (gSignalled || gSdl.noDisplay) return;  // stopped from outside, or nowhere to show it
  // Someone who sees only the box learns the cause too, not just the verdict.
  std::string shown = text;
  if (isError && !platformFatalCause().empty()) shown = platformFatalCause() + "\n" + shown;
  if (gVerbose) std::fprintf(stderr, "box: %s\n", shown.c_str());
  Uint32 flags = isError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  pid_t parent = getpid();
  pid_t box = fork();
  if (box == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a program killed outright takes its box along
    if (getppid() != parent) _exit(1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    int shownOk = SDL_ShowSimpleMessageBox(flags, caption, shown.c_str(), nullptr);
    if (shownOk != 0) std::fprintf(stderr, "orvelle: no message box (%s)\n", SDL_GetError());
    _exit(shownOk == 0 ? 0 : 1);
  }
  if (box < 0) {
    std::fprintf(stderr, "orvelle: no message box (%s)\n", std::strerror(errno));
    return;
  }
  setpgid(box, box);  // as the child does: whichever runs first
  Display* display = XOpenDisplay(nullptr);
  int status = 0;
  for (int tick = 0; waitpid(box, &status, WNOHANG) == 0; ++tick) {
    if (gSignalled) {
      kill(-box, SIGTERM);
      while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (display && tick % 5 == 0) keepOnTop(display, caption);
    usleep(50000);
  }
  if (display) XCloseDisplay(display);
}

static void* sdlGetProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

static bool sdlGetGammaRamp(uint16_t ramp[3][256]) {
  return gSdl.window && SDL_GetWindowGammaRamp(gSdl.window, ramp[0], ramp[1], ramp[2]) == 0;
}

static bool sdlSetGammaRamp(const uint16_t ramp[3][256]) {
  return gSdl.window && SDL_SetWindowGammaRamp(gSdl.window, ramp[0], ramp[1], ramp[2]) == 0;
}

const PlatformBackend kSdlBackend = {sdlOpen,    sdlSetCaption,  sdlSwap,           sdlPump,
                                     sdlQuitPath, sdlClose,      sdlMessageBox,     sdlGetProcAddress,
                                     sdlGetGammaRamp, sdlSetGammaRamp};

void platformSetEventHook(PlatformEventHook hook, void* user) {
  gSdl.eventHook = hook;
  gSdl.eventHookUser = user;
}

// A full-screen display mode has no room to grow: only a plain window does.
bool platformSetWindowSize(int width, int height, bool resizable) {
  if (!gSdl.window || gSdl.modeSwitched) return false;
  // No bigger than the desktop leaves room for.
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(gSdl.window), 0), &usable) == 0) {
    width = std::max(std::min(width, usable.w), gView.frame.width);
    height = std::max(std::min(height, usable.h), gView.frame.height);
  }
  SDL_SetWindowResizable(gSdl.window, resizable ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowMinimumSize(gSdl.window, gView.frame.width, gView.frame.height);
  SDL_SetWindowSize(gSdl.window, width, height);
  return true;
}

void platformSetResizeHook(void (*hook)()) { gSdl.resizeHook = hook; }

void platformDrawableSize(int* width, int* height) {
  *width = *height = 0;
  if (gSdl.window) SDL_GL_GetDrawableSize(gSdl.window, width, height);
}

void platformSetCursor(PlatformCursor cursor) {
  if (!gSdl.window) return;
  if (cursor == PlatformCursor::Hidden) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  static constexpr SDL_SystemCursor kShapes[] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZENS,
      SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,
      SDL_SYSTEM_CURSOR_NO};
  static_assert(std::size(kShapes) == sizeof SdlBackend::cursors / sizeof(SDL_Cursor*));
  SDL_Cursor*& made = gSdl.cursors[int(cursor)];
  if (!made) made = SDL_CreateSystemCursor(kShapes[int(cursor)]);
  if (made && SDL_GetCursor() != made) SDL_SetCursor(made);
  SDL_ShowCursor(SDL_ENABLE);
}

std::string platformClipboardText() {
  if (!gSdl.window) return "";
  char* text = SDL_GetClipboardText();
  std::string copy = text ? text : "";
  SDL_free(text);
  return copy;
}

void platformSetClipboardText(const char* text) {
  if (gSdl.window) SDL_SetClipboardText(text);
}
