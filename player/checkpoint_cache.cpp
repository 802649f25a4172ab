// The checkpoint cache: a show's checkpoints kept on disk between runs, one
// file per show and frame grid, so the first jump of a new run starts from a
// checkpoint instead of from 0. A file names, in its key, every byte its
// checkpoints rest on (the engine build, the GL driver, the view, the script
// text, the textures, meshes and blob objects as loaded, the grid); one that
// is cut, changed, foreign or made for other bytes is ignored with a note and
// written anew. Files are written whole under a temporary name and renamed,
// readable by their owner only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "player/player.h"
#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "timeline/document.h"
#include "timeline/timeline.h"

CheckpointCache gCheckpointCache;

namespace {

// The folder holds at most this much over all shows; the oldest files go.
constexpr uint64_t kFolderBudget = uint64_t(256) << 20;

std::string folderOf(const char* xdg, const char* home) {
  // A relative XDG_CACHE_HOME is not one.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/orvelle";
  if (home && home[0]) return std::string(home) + "/.cache/orvelle";
  return "";
}

void note(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "orvelle: checkpoint cache %s: %s\n", path.c_str(), what.c_str());
}

// Makes the folder and its missing parents, the new ones for the owner only.
bool makeFolder(const std::string& folder) {
  std::string part;
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    part = folder.substr(0, at);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the folder within its budget: the files least recently written go
// first, never `keep`.
void trimFolder(const std::string& folder, const std::string& keep) {
  namespace fs = std::filesystem;
  std::error_code error;
  struct File {
    fs::file_time_type time;
    uint64_t size;
    fs::path path;
  };
  std::vector<File> files;
  uint64_t total = 0;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    std::error_code e;
    if (!item.is_regular_file(e) || item.path().extension() != ".ckpt") continue;
    File f{item.last_write_time(e), item.file_size(e), item.path()};
    if (e) continue;
    total += f.size;
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.time < b.time; });
  for (const File& f : files) {
    if (total <= kFolderBudget) break;
    if (f.path == keep) continue;
    if (fs::remove(f.path, error)) total -= f.size;
  }
}

// The build this is: a rebuilt program may draw differently, so its files
// are other files.
std::string buildIdentity() {
  struct stat st;
  if (stat("/proc/self/exe", &st) != 0) return "unknown";
  return std::to_string(uint64_t(st.st_size)) + "." + std::to_string(int64_t(st.st_mtim.tv_sec)) + "." +
         std::to_string(int64_t(st.st_mtim.tv_nsec));
}

std::string glText(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

std::string checkpointCacheFolder() {
  return folderOf(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

void checkpointCacheUse(bool on) {
  const char* off = std::getenv("ORVELLE_NO_CACHE");
  bool envOff = off && off[0] && std::strcmp(off, "0") != 0;
  gCheckpointCache = CheckpointCache{};
  gCheckpointCache.enabled = on && !envOff;
  if (gCheckpointCache.enabled) gCheckpointCache.folder = checkpointCacheFolder();
  if (gCheckpointCache.folder.empty()) gCheckpointCache.enabled = false;
}

void checkpointCacheKeyShow() {
  CheckpointCache& c = gCheckpointCache;
  if (!c.enabled) return;
  std::string k;
  auto line = [&k](const char* name, const std::string& value) { k += std::string(name) + "=" + value + "\n"; };
  line("engine", std::string(ORVELLE_VERSION) + " format " + std::to_string(kCheckpointFileFormat));
  line("build", buildIdentity());
  line("layout", std::to_string(sizeof(GlSnapshot)) + " " + std::to_string(offsetof(GlSnapshot, textures)) + " " +
                     std::to_string(sizeof(ShowState)));
  line("gl", glText(GL_VENDOR) + " | " + glText(GL_RENDERER) + " | " + glText(GL_VERSION));
  const ViewTarget& v = gView;
  char view[256];
  std::snprintf(view, sizeof view, "%d %d %d %d %d %d %.17g %d %d %d %d %d %d %.9g", v.frame.width, v.frame.height,
                v.view.x, v.view.y, v.view.width, v.view.height, v.fieldOfView, v.screenCapture.width,
                v.screenCapture.height, v.stripCapture.width, v.stripCapture.height, v.pixelizeTarget.width,
                v.pixelizeTarget.height, double(v.pixelScale));
  line("view", view);
  const std::string& text = gPlaying.show.document ? gPlaying.show.document->text : std::string();
  line("script", std::to_string(hashBytes(text.data(), text.size())) + " " + std::to_string(text.size()));
  line("entries", std::to_string(gPlaying.show.entries.size()));
  std::string textures;
  for (int id = 0; id < kTextureIdCount; ++id)
    if (gTextures.names[id] || gTextures.hash[id])
      textures += std::to_string(id) + ":" + std::to_string(gTextures.names[id]) + ":" +
                  std::to_string(gTextures.hash[id]) + " ";
  line("textures", textures);
  std::string objects;
  for (const MeshObject* m = gObjects.meshes; m; m = m->next)
    objects += "m" + std::to_string(m->id) + ":" + std::to_string(m->sourceHash) + " ";
  for (const BlobObject* b = gObjects.blobs; b; b = b->next)
    objects += "b" + std::to_string(b->id) + ":" + std::to_string(b->sourceHash) + " ";
  line("objects", objects);
  c.showKey = k;
  c.entries = gPlaying.show.entries.size();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (int i = 0; i < kCheckpointTargets; ++i) {
    GlTexturePixels& t = c.targets[i];
    t = GlTexturePixels{};
    t.name = gTextures.names[kCheckpointTargetIds[i]];
    glBindTexture(GL_TEXTURE_2D, t.name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

std::string checkpointFileKey(uint32_t fpsNum, uint32_t fpsDen) {
  if (gCheckpointCache.showKey.empty()) return "";
  return gCheckpointCache.showKey + "grid=" + std::to_string(fpsNum) + "/" + std::to_string(fpsDen) + "\n";
}

std::string checkpointFilePath(const std::string& key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.ckpt", static_cast<unsigned long long>(hashBytes(key.data(), key.size())));
  return gCheckpointCache.folder + "/" + name;
}


bool readCheckpointFile(const std::string& path, const CheckpointFileShape& shape, CheckpointFile* file) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) note(path, std::string("cannot be read (") + std::strerror(errno) + "); ignored");
    return false;
  }
  struct stat st;
  std::string why;
  std::vector<uint8_t> bytes;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    why = "owned by someone else";
  } else if (uint64_t(st.st_size) > kCheckpointFileLimit) {
    why = "larger than a show's checkpoints may be";
  } else {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != bytes.size()) why = "cut short while read";
  }
  close(fd);
  if (why.empty() && decodeCheckpointFile(bytes.data(), bytes.size(), shape, file, &why)) return true;
  note(path, why + "; ignored, and written anew");
  // Neither kept nor left in the way of the new file.
  if (why != "not a regular file" && why != "owned by someone else") unlink(path.c_str());
  return false;
}

bool writeCheckpointFile(const std::string& path, const CheckpointFile& file) {
  std::string bytes = encodeCheckpointFile(file);
  if (bytes.size() > kCheckpointFileLimit) {
    note(path, "the checkpoints outgrew the cache's limit; not written");
    return false;
  }
  std::string folder = path.substr(0, path.rfind('/'));
  if (!makeFolder(folder)) {
    note(path, std::string("its folder cannot be made (") + std::strerror(errno) + "); not written");
    return false;
  }
  std::string temp = path + ".tmp" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    note(path, std::string("cannot be written (") + std::strerror(errno) + ")");
    return false;
  }
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  int error = put == bytes.size() ? 0 : (errno ? errno : EIO);
  if (close(fd) != 0 && !error) error = errno;
  if (error || rename(temp.c_str(), path.c_str()) != 0) {
    if (!error) error = errno;
    unlink(temp.c_str());
    note(path, std::string("cannot be written (") + std::strerror(error ? error : EIO) + ")");
    return false;
  }
  trimFolder(folder, path);
  return true;
}
