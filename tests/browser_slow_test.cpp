// The browser build against the program: headless Chromium opens the built
// page (ORVELLE_WEB_DIR, made by scripts/build-web.sh) from a loopback server
// in this test, draws the built show (orla.pak in the build folder) at fixed
// moments through a jump and posts each frame's pixels back; each is compared
// with the program's own `render --at` frame of that moment. Both draw the
// same state, but with other GL stacks (WebGL on SwiftShader through the
// fixed-function layer against desktop GL on Mesa), so the limits allow
// rasterisation noise, not a wrong scene or state: on 80 x 60 thumbnails, a
// mean difference of kMeanLimit and a worst 32 x 32 tile of kTileLimit (in
// 0..255 per channel). Frames that differ go to browser-out/ with the
// program's. Pages made by `orvelle publish` play as a zip's site over HTTP
// and as one file from file://: a link to a moment lands on the frame
// `render --at` draws, and each key of the player's table does there what it
// does in the program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "tests/support/process_support.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_read.h"

namespace fs = std::filesystem;

namespace {

// Measured over the 40 moments: a worst mean of 2.7 and a worst tile of 26
// (2:39.000, where the lines drawn over the water come out darker in the
// browser); a wrong scene or state gives tiles of 70 and more.
constexpr double kMeanLimit = 4.0;
constexpr double kTileLimit = 32.0;

using Frame = std::vector<uint8_t>;  // 640 x 480 RGB, rows top first

// A loopback HTTP server for one page: files from the page's folder and the
// archive, and the frames the page posts.
struct PageServer {
  int listener = -1;
  int port = 0;
  std::map<std::string, std::string> files;  // path -> file on disk
  std::map<uint32_t, Frame> frames;
  bool done = false;
  std::string error;  // what the page said went wrong
  std::string log;    // the page's console
  // "ready NAME" when the page offers Start for an archive, "playing music"
  // or "playing silent" once Start took; serving ends after `stopAfter` events.
  std::vector<std::string> events;
  size_t stopAfter = 0;
  std::vector<std::string> states;  // the player's state around each key pressed
  long firstFrameSinceMs = -1;       // the page's first frame, from its opening
};

bool startServer(PageServer* server) {
  server->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(server->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server->listener, 16) != 0 ||
      getsockname(server->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  server->port = ntohs(address.sin_port);
  return true;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

void respond(int fd, const char* status, const std::string& type, const std::string& body) {
  sendAll(fd, std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" +
                  body);
}

std::string contentType(const std::string& path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

// One connection's request as it arrives: headers, then Content-Length bytes.
struct Connection {
  int fd = -1;
  std::string request;
  size_t headerEnd = std::string::npos, bodyLength = 0;
};

bool requestComplete(Connection* c) {
  if (c->headerEnd == std::string::npos) {
    c->headerEnd = c->request.find("\r\n\r\n");
    if (c->headerEnd == std::string::npos) return false;
    std::string head = c->request.substr(0, c->headerEnd);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    size_t at = head.find("content-length:");
    if (at != std::string::npos) c->bodyLength = std::strtoul(head.c_str() + at + 15, nullptr, 10);
  }
  return c->request.size() >= c->headerEnd + 4 + c->bodyLength;
}

void answer(PageServer* server, const Connection& c) {
  const std::string& request = c.request;
  std::string method = request.substr(0, request.find(' '));
  size_t pathStart = method.size() + 1;
  std::string target = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
  std::string path = target.substr(0, target.find('?'));
  std::string body = request.substr(c.headerEnd + 4, c.bodyLength);
  if (method == "GET") {
    auto file = server->files.find(path);
    if (file == server->files.end()) return respond(c.fd, "404 Not Found", "text/plain", "not here");
    return respond(c.fd, "200 OK", contentType(path), readFile(file->second));
  }
  if (method == "POST" && path == "/frame") {
    size_t at = target.find("t=");
    uint32_t t = at == std::string::npos ? 0 : uint32_t(std::strtoul(target.c_str() + at + 2, nullptr, 10));
    size_t since = target.find("since=");
    if (since != std::string::npos) server->firstFrameSinceMs = std::strtol(target.c_str() + since + 6, nullptr, 10);
    if (body.size() == size_t(kFrameW) * kFrameH * 3)
      server->frames[t] = Frame(body.begin(), body.end());
    else
      server->error = "a frame of " + std::to_string(body.size()) + " bytes for " + std::to_string(t) + " ms";
  } else if (method == "POST" && path == "/done") {
    server->done = true;
  } else if (method == "POST" && path == "/error") {
    server->error = body;
  } else if (method == "POST" && (path == "/ready" || path == "/playing")) {
    server->events.push_back(path.substr(1) + " " + body);
    if (server->stopAfter && server->events.size() >= server->stopAfter) server->done = true;
  } else if (method == "POST" && path == "/state") {
    server->states.push_back(body);
  } else if (method == "POST" && path == "/log") {
    server->log += body + "\n";
  }
  respond(c.fd, "200 OK", "text/plain", "");
}

// Serves every connection the browser opens (it keeps idle ones open ahead)
// until the page says it is done or failed, Chromium ends, or `limit` passes.
void serveUntilDone(PageServer* server, pid_t* browser, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::vector<Connection> open;
  while (!server->done && server->error.empty() && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> watched{{server->listener, POLLIN, 0}};
    for (const Connection& c : open) watched.push_back({c.fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), 500) > 0) {
      for (size_t i = 1; i < watched.size(); ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Connection& c = open[i - 1];
        char buffer[65536];
        ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) c.request.append(buffer, size_t(n));
        if (n > 0 && requestComplete(&c)) answer(server, c);
        if (n <= 0 || requestComplete(&c)) {
          close(c.fd);
          c.fd = -1;
        }
      }
      std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
      if (watched[0].revents & POLLIN) {
        int fd = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          Connection c;
          c.fd = fd;
          open.push_back(c);
        }
      }
    }
    int status = 0;
    if (waitpid(*browser, &status, WNOHANG) == *browser) {
      *browser = -1;
      break;
    }
  }
  for (const Connection& c : open) close(c.fd);
}

// Headless Chromium on `url`; serves `server` until the page is done or
// failed or `limit` passes.
void runBrowser(PageServer* server, const std::string& url, const std::string& dir, std::chrono::seconds limit) {
  std::vector<std::string> args = {ORVELLE_CHROMIUM, "--headless", "--use-angle=swiftshader",
                                   "--enable-unsafe-swiftshader", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--no-first-run",
                                   "--disable-quic", "--autoplay-policy=no-user-gesture-required",
                                   "--user-data-dir=" + dir + "/profile", "--remote-debugging-port=0"};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(url);
  fs::create_directories(dir);
  pid_t browser = spawnProcess(args, {}, dir + "/chromium.out", dir + "/chromium.err");
  ASSERT_GT(browser, 0);
  serveUntilDone(server, &browser, limit);
  if (browser > 0) endProcess(&browser, SIGTERM);
  close(server->listener);
}

// A server with the built page and these files (URL path -> file).
void servePage(PageServer* server, const std::map<std::string, std::string>& files) {
  const fs::path web = ORVELLE_WEB_DIR;
  ASSERT_TRUE(fs::exists(web / "orvelle.wasm")) << "no browser build in " << web << ": run scripts/build-web.sh";
  ASSERT_TRUE(startServer(server));
  for (const char* name : {"index.html", "orvelle.js", "orvelle.wasm"})
    server->files[std::string("/") + name] = (web / name).string();
  for (const auto& [path, file] : files) server->files[path] = file;
}

// A server with the files of a folder (a published site) at its root.
void serveFolder(PageServer* server, const std::string& dir) {
  ASSERT_TRUE(startServer(server));
  for (const auto& entry : fs::directory_iterator(dir))
    server->files["/" + entry.path().filename().string()] = entry.path().string();
}

std::string origin(const PageServer& server) { return "http://127.0.0.1:" + std::to_string(server.port); }

const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";
const char kBallBlob[] = "0 0 0 9 0 1 2 3 0 0 0\n0 0 0 10 1\n";

const std::string& shortTrack() {
  static const std::string track = encodeMp3(std::vector<int16_t>(8000 * 2), 8000, 1);
  return track;
}

// A show of one picture (kShowColour unless given) over its first 10 s,
// with a mesh, a blob and a track, `extra` members after its own, and
// `damaged` moved to the end and cut short by one byte.
const uint8_t kShowColour[3] = {200, 100, 50};
std::string writeShow(const std::string& path, const std::string& damaged = "",
                      const std::vector<std::pair<std::string, std::string>>& extra = {},
                      const std::string& picture = "pic.jpg", std::string pictureBytes = "") {
  if (pictureBytes.empty()) pictureBytes = solidJpeg(64, 32, kShowColour[0], kShowColour[1], kShowColour[2]);
  std::vector<std::pair<std::string, std::string>> members = {
      {"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
      {picture, pictureBytes},
      {"tri.obj", kTriangleObj},
      {"ball.blob", kBallBlob},
      {"quorrin.mp3", shortTrack()},
      {"veskar.demo", "texture " + picture + " logo\nloadobj tri.obj tri\nloadblobobj ball.blob ball\n"
                      "PICTURE 0 441000 0 441000 0 1 logo\n// end 441000\n"},
  };
  members.insert(members.end(), extra.begin(), extra.end());
  std::stable_partition(members.begin(), members.end(), [&](const auto& m) { return m.first != damaged; });
  writeTestPak(path, members);
  if (!damaged.empty()) fs::resize_file(path, fs::file_size(path) - 1);
  return path;
}

std::string builtPak() {
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

}  // namespace

TEST(BrowserSlow, PageDrawsTheGoldenMomentsAsTheProgramDoes) {
  std::string pak = builtPak();
  ASSERT_FALSE(pak.empty()) << "no orla.pak in the working folder";
  std::string dir = makeTempDir();

  std::string list;
  for (uint32_t t : kGoldenMoments) list += (list.empty() ? "" : ",") + std::to_string(t);
  RunResult run = runOrvelle({"render", "--pak", pak, "--out", dir + "/native", "--at", list});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  PageServer server;
  servePage(&server, {{"/orla.pak", pak}});
  std::string url = origin(server) + "/index.html?moments=" + list + "&report=" + origin(server);
  runBrowser(&server, url, dir, std::chrono::seconds(600));
  ASSERT_TRUE(server.error.empty()) << "the page: " << server.error << "\nits console:\n" << server.log;
  ASSERT_TRUE(server.done) << "the page did not finish; its console:\n"
                           << server.log << "Chromium said:\n" << readFile(dir + "/chromium.err");

  const fs::path out = fs::absolute("browser-out");
  double worstMean = 0, worstTile = 0;
  for (uint32_t t : kGoldenMoments) {
    SCOPED_TRACE("at " + std::to_string(t) + " ms");
    ASSERT_TRUE(server.frames.count(t)) << "the page sent no frame";
    int w = 0, h = 0;
    Frame native = readPng(dir + "/native/t" + std::to_string(t) + ".png", &w, &h);
    ASSERT_EQ(w, kFrameW);
    ASSERT_EQ(h, kFrameH);
    const Frame& page = server.frames[t];
    ThumbDifference d = compareThumbs(shrinkFrame(page), shrinkFrame(native));
    worstMean = std::max(worstMean, d.mean);
    worstTile = std::max(worstTile, d.tile);
    EXPECT_LE(d.mean, kMeanLimit);
    EXPECT_LE(d.tile, kTileLimit);
    if (d.mean > kMeanLimit || d.tile > kTileLimit || std::getenv("ORVELLE_KEEP_BROWSER_FRAMES")) {
      fs::create_directories(out);
      writePng((out / ("t" + std::to_string(t) + "-browser.png")).c_str(), page.data(), kFrameW, kFrameH);
      writePng((out / ("t" + std::to_string(t) + "-program.png")).c_str(), native.data(), kFrameW, kFrameH);
    }
  }
  std::printf("worst mean difference %.2f, worst tile %.2f\n", worstMean, worstTile);
}

// Before Start is offered the page reads every member the show needs and
// sizes its pictures: a damaged member, or pictures past the show's budget,
// are said on the page by name (as text: a name is never markup), and
// pictures the script does not name are never decoded.
TEST(BrowserSlow, PageNamesWhatKeepsAShowFromPlaying) {
  const std::string dir = makeTempDir();
  const std::string huge = solidJpeg(8192, 8192, 30, 60, 90);
  std::vector<std::pair<std::string, std::string>> unnamed;
  // Each its own: pixels decoded from the same bytes would take one place.
  for (int i = 0; i < 10; ++i)
    unnamed.push_back({"unused" + std::to_string(i) + ".jpg", solidJpeg(8192, 8192, uint8_t(20 * i), 60, 90)});
  const std::string markup = "<b>bold</b>.jpg";
  const struct {
    const char* what;
    std::string pak;
    std::string message;  // the page's error; empty: it draws the show
  } cases[] = {
      {"script cut", writeShow(dir + "/1.pak", "veskar.demo"),
       "veskar.demo cannot be read: the archive is damaged (damaged archive: member \"veskar.demo\""},
      {"picture cut", writeShow(dir + "/2.pak", "pic.jpg"), "pic.jpg cannot be read: the archive is damaged"},
      {"mesh cut", writeShow(dir + "/3.pak", "tri.obj"), "tri.obj cannot be read: the archive is damaged"},
      {"blob cut", writeShow(dir + "/4.pak", "ball.blob"), "ball.blob cannot be read: the archive is damaged"},
      {"track cut", writeShow(dir + "/5.pak", "quorrin.mp3"), "quorrin.mp3 cannot be read: the archive is damaged"},
      {"a name like markup", writeShow(dir + "/6.pak", markup, {}, markup),
       markup + " cannot be read: the archive is damaged"},
      // With the loading picture, one picture of the largest size is too much.
      {"pictures past the budget", writeShow(dir + "/7.pak", "", {}, "big.jpg", huge),
       "veskar.demo line 1: Pictures Too Large : big.jpg (8192 x 8192 pixels would bring the show's pictures to "
       "67109376 pixels, more than the 67108864 they may hold)"},
      {"ten huge pictures nobody names", writeShow(dir + "/8.pak", "", unnamed), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageServer server;
    servePage(&server, {{"/show.pak", c.pak}});
    const std::string url = origin(server) + "/index.html?pak=show.pak&moments=500&report=" + origin(server);
    runBrowser(&server, url, dir + "/" + std::to_string(&c - cases), std::chrono::seconds(240));
    if (!c.message.empty()) {
      EXPECT_NE(server.error.find("show.pak cannot be played:\n" + c.message), std::string::npos)
          << "the page: " << server.error << "\nits console:\n" << server.log;
      EXPECT_FALSE(server.done) << "a frame was drawn";
      continue;
    }
    ASSERT_TRUE(server.error.empty()) << "the page: " << server.error << "\nits console:\n" << server.log;
    ASSERT_TRUE(server.done && server.frames.count(500)) << server.log;
    const Frame& frame = server.frames[500];
    const uint8_t* middle = &frame[(size_t(kFrameH) / 2 * kFrameW + kFrameW / 2) * 3];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(middle[i], kShowColour[i], 12) << "channel " << i;
  }
}

// Start is offered only once an archive has decoded, so a click while a
// dropped one decodes does nothing; an archive dropped while a show plays
// replaces it, and the new show plays with its music.
TEST(BrowserSlow, AnotherArchiveReplacesTheShowCleanly) {
  const std::string dir = makeTempDir();
  const std::string first = writeShow(dir + "/a.pak");
  const std::string second = writeShow(dir + "/b.pak", "", {}, "other.jpg", solidJpeg(64, 32, 20, 200, 40));
  const struct {
    const char* when;
    std::string query;
    std::vector<std::string> events;
  } cases[] = {
      {"before Start", "", {"ready show.pak", "ready b.pak"}},
      {"while playing", "&autoplay", {"ready show.pak", "playing music", "ready b.pak", "playing music"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    PageServer server;
    servePage(&server, {{"/show.pak", first}, {"/b.pak", second}});
    server.stopAfter = c.events.size();
    const std::string url = origin(server) + "/index.html?pak=show.pak&drop=b.pak&dropWhen=" +
                            (c.query.empty() ? "ready" : "playing") + c.query + "&report=" + origin(server);
    runBrowser(&server, url, dir + "/" + std::to_string(&c - cases), std::chrono::seconds(180));
    EXPECT_TRUE(server.error.empty()) << "the page: " << server.error << "\nits console:\n" << server.log;
    EXPECT_EQ(server.events, c.events) << server.log;
  }
}

namespace {

// A value of the page's state as JSON writes it: `part` "before" or
// "after", `name` a field ("ms", "paused", ...); "" when absent.
std::string stateField(const std::string& json, const std::string& part, const std::string& name) {
  size_t at = json.find("\"" + part + "\":{");
  if (at == std::string::npos) return "";
  at = json.find("\"" + name + "\":", at);
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  size_t end = json.find_first_of(",}", at);
  std::string value = json.substr(at, end - at);
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// The key the browser names for a key of the table.
std::string domKey(PlatformKey key) {
  switch (key) {
    case PlatformKey::Space: return " ";
    case PlatformKey::Left: return "ArrowLeft";
    case PlatformKey::Right: return "ArrowRight";
    case PlatformKey::Home: return "Home";
    case PlatformKey::PageUp: return "PageUp";
    case PlatformKey::PageDown: return "PageDown";
    case PlatformKey::LeftBracket: return "[";
    case PlatformKey::RightBracket: return "]";
    case PlatformKey::Backspace: return "Backspace";
    case PlatformKey::Tab: return "Tab";
    case PlatformKey::F1: return "F1";
    case PlatformKey::F5: return "F5";
    case PlatformKey::M: return "m";
    case PlatformKey::T: return "t";
    default: return "";
  }
}

std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Publishes `show` with the built page's engine; the program's output.
RunResult publish(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"publish"};
  all.insert(all.end(), args.begin(), args.end());
  return runOrvelle(all, "", {"ORVELLE_WEB_DIR=" ORVELLE_WEB_DIR});
}

}  // namespace

// The shipped show published as a zip, its site served over HTTP: a link to
// bar 17 beat 3 lands on the frame `render --at b17.3` draws.
TEST(BrowserSlow, PublishedZipPlaysALinkedMomentAsRenderDrawsIt) {
  std::string pak = builtPak();
  ASSERT_FALSE(pak.empty()) << "no orla.pak in the working folder";
  const std::string dir = makeTempDir();
  RunResult made = publish({pak, "--zip", dir + "/site.zip"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> site = readZip(readFile(dir + "/site.zip"));
  ASSERT_TRUE(site.count("index.html"));
  fs::create_directories(dir + "/site");
  uintmax_t total = 0;
  for (const auto& [name, bytes] : site) {
    writeFile(dir + "/site/" + name, bytes);
    std::printf("site file %-14s %9zu bytes\n", name.c_str(), bytes.size());
    total += bytes.size();
  }
  std::printf("site: %zu files, %ju bytes; zip %ju bytes\n", site.size(), total,
              uintmax_t(fs::file_size(dir + "/site.zip")));

  RunResult run = runOrvelle({"render", "--pak", pak, "--out", dir + "/native", "--at", "b17.3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> drawn = namesIn(dir + "/native");
  ASSERT_EQ(drawn.size(), 1u);
  const uint32_t ms = uint32_t(std::stoul(drawn[0].substr(1)));

  PageServer server;
  serveFolder(&server, dir + "/site");
  const std::string url = origin(server) + "/index.html?autoplay&hold&report=" + origin(server) + "#t=b17.3";
  runBrowser(&server, url, dir + "/browser", std::chrono::seconds(300));
  ASSERT_TRUE(server.error.empty()) << "the page: " << server.error << "\nits console:\n" << server.log;
  ASSERT_TRUE(server.done) << "the page did not finish; its console:\n" << server.log;
  ASSERT_EQ(server.frames.size(), 1u);
  const auto& [shownAt, page] = *server.frames.begin();
  EXPECT_NEAR(double(shownAt), double(ms), 1.0) << "the link's moment";
  int w = 0, h = 0;
  Frame native = readPng(dir + "/native/" + drawn[0], &w, &h);
  ASSERT_EQ(w, kFrameW);
  ThumbDifference d = compareThumbs(shrinkFrame(page), shrinkFrame(native));
  EXPECT_LE(d.mean, kMeanLimit);
  EXPECT_LE(d.tile, kTileLimit);
  std::printf("link b17.3 (%u ms): mean difference %.2f, worst tile %.2f; first frame %ld ms after opening\n", ms,
              d.mean, d.tile, server.firstFrameSinceMs);
}

// One file opened from file://: it plays with no server, and from a link's
// moment each key of the player's table does what it does in the program
// (the native tests hold the program to the same moves), the keys only the
// program has doing nothing; the metronome then clicks on Web Audio.
TEST(BrowserSlow, SingleFilePlaysFromAFileAndEveryKeyActsAsInTheProgram) {
  const std::string dir = makeTempDir();
  // 120 beats a minute from sample 0: a beat is 500 ms, a bar 2 s; cuts at 0
  // and 5 s; the show ends at 10 s.
  writeTestPak(dir + "/keys.pak",
               {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                {"pic.jpg", solidJpeg(64, 32, kShowColour[0], kShowColour[1], kShowColour[2])},
                {"quorrin.mp3", encodeMp3(std::vector<int16_t>(44100 * 12 * 2), 44100, 2)},
                {"veskar.demo", "// tempo 120 4/4 0\ntexture pic.jpg logo\nPICTURE 0 220500 0 220500 0 1 logo\n"
                                "PICTURE 220500 441000 0 220500 0 1 logo\n// end 441000\n"}});
  RunResult made = publish({dir + "/keys.pak", "--single-file", dir + "/one.html"});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  std::string keys;
  std::vector<const PlayerKey*> pressed;
  for (size_t i = 0; i < kPlayerKeyCount; ++i) {
    const PlayerKey& row = kPlayerKeys[i];
    ASSERT_FALSE(domKey(row.key).empty()) << "a key of the table the test cannot press";
    keys += (keys.empty() ? "" : ",") + percentEncoded(domKey(row.key)) + ":" + (row.modifiers & kShift ? "1" : "0") +
            ":" + (row.modifiers & kCtrl ? "1" : "0");
    pressed.push_back(&row);
  }
  PageServer server;
  ASSERT_TRUE(startServer(&server));
  const std::string url = "file://" + dir + "/one.html?autoplay&hold&report=" + origin(server) + "&keys=" + keys +
                          "#t=3250&loop=1000-9000";
  runBrowser(&server, url, dir + "/browser", std::chrono::seconds(300));
  ASSERT_TRUE(server.error.empty()) << "the page: " << server.error << "\nits console:\n" << server.log;
  ASSERT_TRUE(server.done) << "the page did not finish; its console:\n" << server.log;
  ASSERT_EQ(server.frames.size(), 1u);
  EXPECT_EQ(server.frames.begin()->first, 3250u);
  const Frame& frame = server.frames.begin()->second;
  const uint8_t* middle = &frame[(size_t(kFrameH) / 2 * kFrameW + kFrameW / 2) * 3];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(middle[i], kShowColour[i], 12) << "channel " << i;
  ASSERT_EQ(server.states.size(), pressed.size() + 1);

  for (size_t i = 0; i < pressed.size(); ++i) {
    const PlayerKey& row = *pressed[i];
    const std::string& s = server.states[i];
    SCOPED_TRACE(std::string(row.keys[0] ? row.keys : "(the row above's other key)") + " " +
                 std::to_string(int(row.action)) + ": " + s);
    // From 3.250 paused, looping 1.000 to 9.000 of a 10 s show.
    ASSERT_EQ(stateField(s, "before", "ms"), "3250");
    ASSERT_EQ(stateField(s, "before", "paused"), "true");
    ASSERT_EQ(stateField(s, "before", "loop"), "true");
    std::map<std::string, std::string> want;  // fields that change; the rest stay
    switch (row.action) {
      case PlayerAction::Pause: want = {{"paused", "false"}, {"ms", ""}}; break;
      case PlayerAction::Back: want = {{"ms", "1250"}}; break;
      case PlayerAction::Forward: want = {{"ms", "5250"}}; break;
      case PlayerAction::BackFar: want = {{"ms", "1000"}}; break;
      case PlayerAction::ForwardFar: want = {{"ms", "9000"}}; break;
      case PlayerAction::PreviousBeat: want = {{"ms", "3000"}}; break;
      case PlayerAction::NextBeat: want = {{"ms", "3500"}}; break;
      case PlayerAction::PreviousBar: want = {{"ms", "2000"}}; break;
      case PlayerAction::NextBar: want = {{"ms", "4000"}}; break;
      case PlayerAction::RangeStart: want = {{"ms", "1000"}}; break;
      case PlayerAction::PreviousCut: want = {{"ms", "1000"}}; break;  // the cut at 0, within the range
      case PlayerAction::NextCut: want = {{"ms", "5000"}}; break;
      case PlayerAction::Metronome: want = {{"metronome", "true"}}; break;
      case PlayerAction::LoopStart: want = {{"from", "3250"}}; break;
      case PlayerAction::LoopEnd: want = {{"to", "3250"}}; break;
      case PlayerAction::CommandLineRange: want = {{"from", "0"}, {"to", "10000"}, {"loop", "false"}}; break;
      case PlayerAction::Overlay: want = {{"overlay", "compact"}}; break;
      case PlayerAction::KeyList: want = {{"keyList", "true"}}; break;
      case PlayerAction::Reload:
      case PlayerAction::Workbench: break;  // the program's own: nothing here
    }
    EXPECT_TRUE(!row.nativeOnly || want.empty()) << "a key the page has not";
    for (const char* field : {"ms", "paused", "overlay", "keyList", "metronome", "from", "to", "loop"}) {
      auto changed = want.find(field);
      if (changed == want.end()) {
        EXPECT_EQ(stateField(s, "after", field), stateField(s, "before", field)) << field;
      } else if (!changed->second.empty()) {
        EXPECT_EQ(stateField(s, "after", field), changed->second) << field;
      }
    }
  }
  // Playing with the metronome on (M above): beats clicked on Web Audio.
  const std::string& played = server.states.back();
  EXPECT_EQ(stateField(played, "after", "paused"), "false") << played;
  EXPECT_EQ(stateField(played, "after", "metronome"), "true") << played;
  EXPECT_GE(std::stoi(stateField(played, "after", "clicks")), 2) << played;
}
