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
// program's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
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
