// The window backend for real, under Xvfb: captions in order, the music
// reaching the audio device sample for sample, Esc, the farewell box, and
// SIGTERM giving the desktop back; the pump's events as panels get them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "timeline/music.h"

namespace {

using namespace std::chrono_literals;

class WindowShow : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("Xvfb") || !haveTool("xdotool") || !haveTool("xwininfo"))
      GTEST_SKIP() << "Xvfb, xdotool or xwininfo missing";
    dir_ = makeTempDir();
    display_ = startXvfb(dir_, &xvfb_);
    ASSERT_GT(xvfb_, 0);
    ASSERT_NE(display_, "") << "Xvfb did not start: " << readFile(dir_ + "/xvfb.err");

    // Four seconds of a stereo tone with a different pitch per side.
    std::vector<int16_t> pcm;
    for (int i = 0; i < 44100 * 4; ++i) {
      pcm.push_back(int16_t(9000 * std::sin(2 * M_PI * 330.0 * i / 44100)));
      pcm.push_back(int16_t(9000 * std::sin(2 * M_PI * 550.0 * i / 44100)));
    }
    mp3_ = encodeMp3(pcm, 44100, 2);
    pak_ = dir_ + "/show.pak";
    writeTestPak(pak_, {{"loading.jpg", solidJpeg(256, 128, 40, 80, 160)},
                        {"veskar.demo", "FLASH 0 9999999 0 9999999 255 0\n"},
                        {"quorrin.mp3", mp3_}});
  }
  void TearDown() override { endProcess(&xvfb_, SIGTERM); }
  pid_t startShow(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {ORVELLE_BIN, "--pak", pak_, "--verbose"};
    args.insert(args.end(), extra.begin(), extra.end());
    return spawnProcess(args,
                        {"DISPLAY=" + display_, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir_ + "/audio.raw"},
                        dir_ + "/out", dir_ + "/err");
  }
  std::string dir_, display_, pak_, mp3_;
  pid_t xvfb_ = -1;
};

TEST_F(WindowShow, PlaysUntilEscThenSaysFarewell) {
  pid_t show = -1;
  ASSERT_NE(startInWindow([&] { return startShow(); }, display_, "DEMOOOOOOOOOOOOO", 20s, dir_ + "/err", &show), "")
      << readFile(dir_ + "/err");
  std::this_thread::sleep_for(1500ms);
  shell("DISPLAY=" + display_ + " import -window root " + dir_ + "/screen.png 2>/dev/null");
  shell("DISPLAY=" + display_ + " xdotool key Escape");
  std::string box = windowId(display_, "Orvelle's Demo Engine - orvelle.example.org", 10s);
  ASSERT_NE(box, "") << "no farewell box";
  std::this_thread::sleep_for(500ms);
  shell("DISPLAY=" + display_ + " xdotool windowfocus " + box + " key Return");
  ASSERT_EQ(waitExit(show, 10s), 0) << readFile(dir_ + "/err");

  std::string out = readFile(dir_ + "/out");
  EXPECT_EQ(out.rfind("thanks for watching\naverage ", 0), 0u) << out;

  const char* captions[] = {"Orvelle's Demo Engine GL v1.5", "Pharsing script file",
                            "Pharsing script file... 1st pass", "Pharsing script file... 2nd pass",
                            "Precalculations...", "Sound Stuff", "DEMOOOOOOOOOOOOO!!!"};
  std::string err = readFile(dir_ + "/err");
  EXPECT_NE(err.find("orvelle: opened " + pak_ + "\n"), std::string::npos) << err;
  size_t at = 0;
  for (const char* caption : captions) {
    size_t found = err.find(std::string("caption: ") + caption + "\n", at);
    ASSERT_NE(found, std::string::npos) << caption << " missing or out of order in:\n" << err;
    at = found + 1;
  }

  // What the device got is the decoded music, sample for sample, then silence.
  // A paused device plays silence first, so line the two up on their first sound.
  std::vector<int16_t> decoded;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3_.data()), uint32_t(mp3_.size()), &decoded));
  std::string audio = readFile(dir_ + "/audio.raw");
  auto firstSound = [](const char* bytes, size_t size) {
    size_t i = 0;
    while (i < size && bytes[i] == 0) ++i;
    return i / 4 * 4;
  };
  const char* music = reinterpret_cast<const char*>(decoded.data());
  size_t musicStart = firstSound(music, decoded.size() * 2);
  size_t audioStart = firstSound(audio.data(), audio.size());
  ASSERT_GE(audioStart, musicStart);
  size_t offset = audioStart - musicStart;
  ASSERT_GE(audio.size() - offset, size_t(176400)) << "at least a second reached the device";
  size_t compared = std::min(audio.size() - offset, decoded.size() * 2);
  EXPECT_EQ(std::memcmp(audio.data() + offset, music, compared), 0);
  for (size_t i = offset + compared; i < audio.size(); ++i) ASSERT_EQ(audio[i], 0) << i;

  // The FLASH line lit the letterbox while the show ran; the bands stayed black.
  int w = 0, h = 0;
  std::vector<uint8_t> screen = readPng(dir_ + "/screen.png", &w, &h);
  if (!screen.empty()) {
    ASSERT_EQ(w, 640);
    EXPECT_GT(screen[(240 * 640 + 320) * 3], 200);
    EXPECT_EQ(screen[(10 * 640 + 320) * 3], 0);
  }
}

TEST_F(WindowShow, SigtermEndsTheShowWithoutWaitingForAClick) {
  pid_t show = -1;
  ASSERT_NE(startInWindow([&] { return startShow(); }, display_, "DEMOOOOOOOOOOOOO", 20s, dir_ + "/err", &show), "")
      << readFile(dir_ + "/err");
  std::this_thread::sleep_for(500ms);
  kill(show, SIGTERM);
  EXPECT_EQ(waitExit(show, 10s), 128 + SIGTERM) << readFile(dir_ + "/err");
  EXPECT_EQ(readFile(dir_ + "/out").rfind("thanks for watching\n", 0), 0u);
}

// --size plays in a window of that size and --desktop fills a display of any
// size without switching its mode; the view is centred in both, black around.
TEST_F(WindowShow, SizeAndDesktopCentreTheViewInTheirFrame) {
  pid_t wideServer = -1;
  const std::string wideDir = dir_ + "/wide";
  std::filesystem::create_directories(wideDir);
  const std::string wide = startXvfb(wideDir, &wideServer, "800x300x24");
  ASSERT_NE(wide, "") << readFile(wideDir + "/xvfb.err");
  struct Case {
    std::string display;
    std::vector<std::string> args;
    int width, height;
    std::vector<std::pair<int, int>> lit, dark;  // x, y from the top
  };
  const Case cases[] = {
      // A 400 x 200 view, 50 rows of band above and below.
      {display_, {"--size", "400x300"}, 400, 300, {{200, 150}, {5, 52}, {394, 247}}, {{200, 20}, {200, 280}}},
      // A 600 x 300 view, 100 columns of band either side.
      {wide, {"--desktop"}, 800, 300, {{400, 150}, {102, 5}, {697, 294}}, {{50, 150}, {750, 150}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    display_ = c.display;
    pid_t show = -1;
    ASSERT_NE(startInWindow([&] { return startShow(c.args); }, c.display, "DEMOOOOOOOOOOOOO", 20s, dir_ + "/err", &show),
              "")
        << readFile(dir_ + "/err");
    std::this_thread::sleep_for(1500ms);
    std::string geometry = shell("DISPLAY=" + c.display + " xdotool search --name DEMOOOOOOOOOOOOO getwindowgeometry");
    const std::string shot = dir_ + "/screen-" + c.args[0].substr(2) + ".png";
    shell("DISPLAY=" + c.display + " import -window root " + shot + " 2>/dev/null");
    kill(show, SIGTERM);
    EXPECT_EQ(waitExit(show, 10s), 128 + SIGTERM) << readFile(dir_ + "/err");
    EXPECT_NE(geometry.find("Geometry: " + std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos)
        << geometry;
    int w = 0, h = 0;
    std::vector<uint8_t> screen = readPng(shot, &w, &h);
    ASSERT_FALSE(screen.empty()) << "no screenshot";
    for (auto [x, y] : c.lit) EXPECT_GT(screen[(size_t(y) * w + x) * 3], 200) << x << ", " << y;
    for (auto [x, y] : c.dark) EXPECT_EQ(screen[(size_t(y) * w + x) * 3], 0) << x << ", " << y;
  }
  endProcess(&wideServer, SIGTERM);
}

// The top-level windows with a name, topmost first.
std::vector<std::string> namedWindows(const std::string& display) {
  std::vector<std::string> names;
  std::string tree = shell("DISPLAY=" + display + " xwininfo -root -children 2>&1");
  for (size_t at = tree.find(" \""); at != std::string::npos; at = tree.find(" \"", at + 1)) {
    size_t end = tree.find('"', at + 2);
    if (end == std::string::npos) break;
    names.push_back(tree.substr(at + 2, end - at - 2));
    at = tree.find('\n', end);
    if (at == std::string::npos) break;
  }
  return names;
}

// Without a window manager the farewell box comes back above a window mapped
// over it, and a signal ends the program while the box shows, box and all.
TEST_F(WindowShow, FarewellBoxStaysOnTopAndASignalEndsIt) {
  const std::string caption = "Orvelle's Demo Engine - orvelle.example.org";
  pid_t show = -1;
  ASSERT_NE(startInWindow([&] { return startShow(); }, display_, "DEMOOOOOOOOOOOOO", 20s, dir_ + "/err", &show), "")
      << readFile(dir_ + "/err");
  shell("DISPLAY=" + display_ + " xdotool key Escape");
  ASSERT_NE(windowId(display_, caption, 10s), "") << "no farewell box";
  pid_t cover = spawnProcess({"xmessage", "-geometry", "640x480+0+0", "cover"}, {"DISPLAY=" + display_},
                             dir_ + "/cover.out", dir_ + "/cover.err");
  ASSERT_TRUE(pollUntil(10s, [&] {
    auto names = namedWindows(display_);
    return std::find(names.begin(), names.end(), "xmessage") != names.end();
  })) << "the covering window never showed";
  EXPECT_TRUE(pollUntil(10s, [&] {
    auto names = namedWindows(display_);
    return !names.empty() && names.front() == caption;
  })) << "the box stayed under the covering window";

  kill(show, SIGTERM);
  EXPECT_EQ(waitExit(show, 5s), 128 + SIGTERM) << "SIGTERM did not end the program while the box showed";
  EXPECT_TRUE(pollUntil(5s, [&] { return windowId(display_, caption, 0ms) == ""; })) << "the box outlived its program";
  endProcess(&cover, SIGTERM);
  EXPECT_EQ(readFile(dir_ + "/out").rfind("thanks for watching\n", 0), 0u);
}

// Runs nobody waits on at the end say goodbye on the terminal and exit.
TEST_F(WindowShow, NoFarewellBoxForTheWorkbenchOrWhenAsked) {
  for (const char* option : {"--edit", "--no-farewell"}) {
    SCOPED_TRACE(option);
    pid_t show = -1;
    ASSERT_NE(startInWindow([&] { return startShow({option}); }, display_, "DEMOOOOOOOOOOOOO", 20s, dir_ + "/err",
                            &show),
              "")
        << readFile(dir_ + "/err");
    std::this_thread::sleep_for(500ms);
    shell("DISPLAY=" + display_ + " xdotool key Escape");
    EXPECT_EQ(waitExit(show, 10s), 0) << readFile(dir_ + "/err");
    EXPECT_EQ(readFile(dir_ + "/out").rfind("thanks for watching\n", 0), 0u);
    EXPECT_EQ(readFile(dir_ + "/err").find("box: "), std::string::npos);
  }
}

// A show that cannot start names its cause in the error box, above the
// verdict the terminal has last; the terminal says it as before.
TEST_F(WindowShow, FatalBoxNamesTheCause) {
  const std::string folder = dir_ + "/show";
  const std::string empty = dir_ + "/empty";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(empty);
  writeFile(folder + "/veskar.demo", "FLASH 0 9999 0 9999 255 0\n");
  struct Case {
    std::string pak, cause, terminal;
  } cases[] = {
      {dir_ + "/orla.pak", "cannot open " + dir_ + "/orla.pak: No such file or directory",
       "orvelle: cannot open " + dir_ + "/orla.pak: No such file or directory\n"
       "loading.jpg: no such member in the archive\n"},
      {empty, empty + ": the folder is empty", "loading.jpg: no such member in the archive\n"},
      {folder, folder + ": no loading.jpg in the folder", "loading.jpg: no such member in the archive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pak);
    pid_t show = -1;
    auto start = [&] {
      return spawnProcess({ORVELLE_BIN, "--window", "--mute", "--verbose", "--pak", c.pak}, {"DISPLAY=" + display_},
                          dir_ + "/out", dir_ + "/err");
    };
    std::string box = startInWindow(start, display_, "anyway Win SUXX", 20s, dir_ + "/err", &show);
    ASSERT_NE(box, "") << "no error box: " << readFile(dir_ + "/err");
    std::this_thread::sleep_for(300ms);
    shell("DISPLAY=" + display_ + " xdotool windowfocus " + box + " key Return");
    EXPECT_EQ(waitExit(show, 10s), 1);
    std::string err = readFile(dir_ + "/err");
    EXPECT_NE(err.find("box: " + c.cause + "\nData File Corrupted!\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.terminal + "Data File Corrupted!\n"), std::string::npos) << err;
  }
}

// SDL's events, queued as the window system would, come out of the pump as
// platform events in order: keys by the layout's code with the modifiers
// held, text, the pointer's button and wheel. A key the hook takes reaches
// the player no more, one it leaves does, and Esc quits even when taken.
TEST_F(WindowShow, PumpOffersPlatformEventsToTheHook) {
  // Only SDL's start reads the display; the programs later tests start
  // inherit the environment, so it is put back.
  const char* display = std::getenv("DISPLAY");
  const std::string previous = display ? display : "";
  setenv("DISPLAY", display_.c_str(), 1);
  gPlatformOptions = PlatformOptions{};
  gPlatformOptions.windowed = true;
  gPlatformOptions.mute = true;
  const bool opened = platformOpen();
  if (display)
    setenv("DISPLAY", previous.c_str(), 1);
  else
    unsetenv("DISPLAY");
  ASSERT_TRUE(opened);
  struct Hook {
    std::vector<PlatformEvent> seen;
    bool take = true;
  } hook;
  platformSetEventHook(
      [](const PlatformEvent& e, void* user) {
        Hook* h = static_cast<Hook*>(user);
        // What the window manager says meanwhile is not part of the check.
        const bool window = e.type == PlatformEventType::Exposed || e.type == PlatformEventType::Resize ||
                            e.type == PlatformEventType::FocusGained || e.type == PlatformEventType::FocusLost ||
                            e.type == PlatformEventType::MouseMove;
        if (!window) h->seen.push_back(e);
        return h->take;
      },
      &hook);
  pumpMessages();
  hook.seen.clear();

  auto key = [](Uint32 type, SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  key(SDL_KEYDOWN, SDLK_PERIOD, KMOD_LSHIFT);
  key(SDL_KEYUP, SDLK_HOME, KMOD_RCTRL | KMOD_LALT);
  key(SDL_KEYDOWN, SDLK_KP_ENTER);
  key(SDL_KEYDOWN, SDLK_F13);  // no code: not offered
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "\xc3\xa9t");
  SDL_PushEvent(&text);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.x = 12;
  button.button.y = 34;
  SDL_PushEvent(&button);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  key(SDL_KEYDOWN, SDLK_t);
  pumpMessages();

  using T = PlatformEventType;
  struct Want {
    T type;
    int key, mods, button, x, y;
    const char* text;
  };
  const Want want[] = {
      {T::KeyDown, '.', kModShift, 0, 0, 0, ""},      {T::KeyUp, kKeyHome, kModCtrl | kModAlt, 0, 0, 0, ""},
      {T::KeyDown, kKeyKeypadEnter, 0, 0, 0, 0, ""}, {T::Text, 0, 0, 0, 0, 0, "\xc3\xa9t"},
      {T::MouseDown, 0, 0, 1, 12, 34, ""},           {T::MouseWheel, 0, 0, 0, 0, -1, ""},
      {T::KeyDown, 't', 0, 0, 0, 0, ""},
  };
  ASSERT_EQ(hook.seen.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const PlatformEvent& e = hook.seen[i];
    EXPECT_EQ(e.type, want[i].type);
    EXPECT_EQ(e.key, want[i].key);
    EXPECT_EQ(e.mods, want[i].mods);
    EXPECT_EQ(e.button, want[i].button);
    EXPECT_EQ(e.x, want[i].x);
    EXPECT_EQ(e.y, want[i].y);
    EXPECT_STREQ(e.text, want[i].text);
  }
  KeyPress keys[4];
  EXPECT_EQ(platformTakeKeys(keys, 4), 0);  // T was taken by the hook

  hook.take = false;
  key(SDL_KEYDOWN, SDLK_t, KMOD_LSHIFT);
  pumpMessages();
  ASSERT_EQ(platformTakeKeys(keys, 4), 1);
  EXPECT_EQ(keys[0].key, PlatformKey::T);
  EXPECT_TRUE(keys[0].shift);

  hook.take = true;
  EXPECT_EQ(gQuit, 0);
  key(SDL_KEYDOWN, SDLK_ESCAPE);
  pumpMessages();
  EXPECT_EQ(gQuit, 1);
  platformSetEventHook(nullptr, nullptr);
  platformClose();
  gQuit = 0;
}

}  // namespace
