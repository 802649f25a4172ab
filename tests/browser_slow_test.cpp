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

#include "app/app.h"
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

std::string builtPak() {
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

}  // namespace

TEST(BrowserSlow, PageDrawsTheGoldenMomentsAsTheProgramDoes) {
  const fs::path web = ORVELLE_WEB_DIR;
  ASSERT_TRUE(fs::exists(web / "orvelle.wasm")) << "no browser build in " << web << ": run scripts/build-web.sh";
  std::string pak = builtPak();
  ASSERT_FALSE(pak.empty()) << "no orla.pak in the working folder";
  std::string dir = makeTempDir();

  std::string list;
  for (uint32_t t : kGoldenMoments) list += (list.empty() ? "" : ",") + std::to_string(t);
  RunResult run = runOrvelle({"render", "--pak", pak, "--out", dir + "/native", "--at", list});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  PageServer server;
  ASSERT_TRUE(startServer(&server));
  for (const char* name : {"index.html", "orvelle.js", "orvelle.wasm"})
    server.files[std::string("/") + name] = (web / name).string();
  server.files["/orla.pak"] = pak;
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  std::string url = origin + "/index.html?moments=" + list + "&report=" + origin;
  std::vector<std::string> args = {ORVELLE_CHROMIUM, "--headless", "--use-angle=swiftshader",
                                   "--enable-unsafe-swiftshader", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--no-first-run",
                                   "--disable-quic", "--user-data-dir=" + dir + "/profile",
                                   "--remote-debugging-port=0"};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(url);
  pid_t browser = spawnProcess(args, {}, dir + "/chromium.out", dir + "/chromium.err");
  ASSERT_GT(browser, 0);
  serveUntilDone(&server, &browser, std::chrono::seconds(600));
  if (browser > 0) endProcess(&browser, SIGTERM);
  close(server.listener);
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
