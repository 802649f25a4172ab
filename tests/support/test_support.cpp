// Test helpers: headless context, fixture archives and pictures, GL state
// snapshots compared by name, frame read-back and subprocess runs of the
// built program.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <png.h>

#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/process_support.h"
#include "tools/media/jpeg_write.h"
#include "tools/media/mp3_write.h"

// Gives tests a rendering context, generated pictures, archives and sound, and reads results back
// as pixels, numbers or text. The two context functions do their work once per process: the scene
// one builds on the headless one, packs generated pictures into an archive and loads them from it.
// State checks go from glState through glValues to expectGlState, which compares the two lists
// entry by entry. Frame helpers take their size from gView, so a context must be open before
// readFrame. Several fixture builders end the process when they fail, while the expect functions
// report through gtest.
void useHeadlessContext() {
  static bool open = false;
  // Later calls return at once, so GL state that an earlier test changed is not put back here.
  if (open) return;
  open = true;
  gPlatformOptions.backend = BackendKind::Headless;
  platformOpen();
  setViewport(gView);
}

// Ids 1 to 3 have their own picture and every other id gets the bars, so useSceneContext reaches
// `default` with id 4.
static std::string testPicture(int id) {
  switch (id) {
    case 1: {
      std::vector<uint8_t> px(64 * 64 * 3);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          // The parity of the square's column plus its row picks the colour: (0,0) gives 0 and
          // red, (8,0) gives 1 and yellow, (8,8) gives 2 and red again.
          bool odd = ((x / 8) + (y / 8)) & 1;
          uint8_t* p = &px[(y * 64 + x) * 3];
          p[0] = 255, p[1] = odd ? 255 : 0, p[2] = 0;
        }
      return encodeJpeg(px.data(), 64, 64, 3);
    }
    case 2: {
      std::vector<uint8_t> px(256 * 256 * 3);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          uint8_t* p = &px[(y * 256 + x) * 3];
          // The picture is 256 pixels each way, so a coordinate is a byte value without scaling.
          // Row 0 is the top, hence 255 - y: green is 255 there and 0 in the bottom row.
          p[0] = uint8_t(x), p[1] = uint8_t(255 - y), p[2] = 0;
        }
      return encodeJpeg(px.data(), 256, 256, 3);
    }
    case 3:
      return solidJpeg(64, 64, 255, 255, 255);
    default: {
      std::vector<uint8_t> px(128 * 64 * 3);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
          uint8_t* p = &px[(y * 128 + x) * 3];
          // Pixels 0 to 15 fall in bar 0 and are blue, 16 to 31 in bar 1 and are black, which
          // makes eight bars across 128 pixels.
          p[0] = 0, p[1] = 0, p[2] = ((x / 16) & 1) ? 0 : 255;
        }
      return encodeJpeg(px.data(), 128, 64, 3);
    }
  }
}

// Runs once per process, so all tests that call it share the same archive and textures. A test
// that changes one of them changes it for those that follow.
void useSceneContext() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  useHeadlessContext();
  std::string dir = makeTempDir();
  std::vector<std::pair<std::string, std::string>> members;
  // The member names made here must match those passed to loadTexture below, and the number in the
  // name is also the texture id.
  for (int id = 1; id <= 4; ++id) members.push_back({"test" + std::to_string(id) + ".jpg", testPicture(id)});
  writeTestPak(dir + "/scene.pak", members);
  gArchive.open((dir + "/scene.pak").c_str());
  for (int id = 1; id <= 4; ++id) loadTexture(("test" + std::to_string(id) + ".jpg").c_str(), id);
  createScreenTextures();
  precalculate();
}

TextureRef* textureList(const std::vector<int>& ids) {
  TextureRef* head = nullptr;
  // Walking the ids backwards lets each new node point at the one already made. For {3, 1} node 1
  // is made first, then node 3 in front of it, and 3 is the head. An empty list gives null.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) head = new TextureRef{*it, head};
  return head;
}

// Two snapshots meant for comparison need the same texture names in the same order, because
// expectGlState pairs their values by position.
GlSnapshot glState(const std::vector<GLuint>& textures) {
  GlSnapshot state;
  captureGlState(&state, textures.data(), textures.size());
  return state;
}

// Turns every field into doubles so that one loop can compare flags, enums and reals alike. The
// order is fixed and only the texture entries at the end vary in number.
std::vector<GlValue> glValues(const GlSnapshot& s) {
  std::vector<GlValue> out;
  auto add = [&](const std::string& name, const auto* values, size_t count) {
    GlValue v{name, {}};
    for (size_t i = 0; i < count; ++i) v.numbers.push_back(double(values[i]));
    out.push_back(std::move(v));
  };
  auto one = [&](const std::string& name, double value) { out.push_back({name, {value}}); };
  one("blend", s.blend);
  one("depth test", s.depthTest);
  one("alpha test", s.alphaTest);
  one("cull face", s.cullFace);
  one("fog", s.fog);
  one("lighting", s.lighting);
  one("colour material", s.colorMaterial);
  one("line smooth", s.lineSmooth);
  one("point smooth", s.pointSmooth);
  one("normalize", s.normalize);
  one("scissor test", s.scissorTest);
  one("dither", s.dither);
  one("blend src", s.blendSrc);
  one("blend dst", s.blendDst);
  one("depth func", s.depthFunc);
  one("alpha func", s.alphaFunc);
  one("alpha ref", s.alphaRef);
  one("cull face mode", s.cullFaceMode);
  one("front face", s.frontFace);
  one("shade model", s.shadeModel);
  one("depth mask", s.depthMask);
  add("colour mask", s.colorMask, 4);
  add("clear colour", s.clearColor, 4);
  one("clear depth", s.clearDepth);
  one("fog mode", s.fogMode);
  add("fog colour", s.fogColor, 4);
  one("fog density", s.fogDensity);
  one("fog start", s.fogStart);
  one("fog end", s.fogEnd);
  add("hints", s.hints, 4);
  add("light model ambient", s.lightModelAmbient, 4);
  one("light model two side", s.lightModelTwoSide);
  one("light model local viewer", s.lightModelLocalViewer);
  for (int i = 0; i < 8; ++i) {
    const GlLight& l = s.lights[i];
    const std::string n = "light " + std::to_string(i) + " ";
    one(n + "enabled", l.enabled);
    add(n + "ambient", l.ambient, 4);
    add(n + "diffuse", l.diffuse, 4);
    add(n + "specular", l.specular, 4);
    add(n + "position", l.position, 4);
    add(n + "spot direction", l.spotDirection, 3);
    one(n + "spot exponent", l.spotExponent);
    one(n + "spot cutoff", l.spotCutoff);
    add(n + "attenuation", l.attenuation, 3);
  }
  // The nested array is read as one flat run of 16 numbers, so the index in a failure message
  // counts across the whole side.
  add("front material", &s.material[0][0][0], 16);
  add("back material", &s.material[1][0][0], 16);
  add("shininess", s.shininess, 2);
  one("colour material face", s.colorMaterialFace);
  one("colour material parameter", s.colorMaterialParameter);
  one("matrix mode", s.matrixMode);
  one("active unit", s.activeUnit);
  one("client active unit", s.clientActiveUnit);
  one("units", s.units);
  // expectGlState recognises matrices by the names "projection", "modelview" and "texture matrix".
  // Renaming one of them here would hold it to the tight tolerance for ordinary values.
  add("projection", s.projection, 16);
  add("modelview", s.modelview, 16);
  for (int u = 0; u < kGlSnapshotUnits; ++u) {
    const GlUnit& t = s.unit[u];
    const std::string n = "unit " + std::to_string(u) + " ";
    one(n + "texture 2d", t.texture2d);
    add(n + "gen", t.gen, 4);
    one(n + "binding", t.binding);
    add(n + "gen mode", t.genMode, 4);
    one(n + "env mode", t.envMode);
    add(n + "object planes", &t.objectPlane[0][0], 16);
    add(n + "eye planes", &t.eyePlane[0][0], 16);
    add(n + "env colour", t.envColor, 4);
    add(n + "texture matrix", t.matrix, 16);
    add(n + "texcoord", t.texCoord, 4);
  }
  one("line width", s.lineWidth);
  one("point size", s.pointSize);
  add("polygon mode", s.polygonMode, 2);
  add("colour", s.color, 4);
  add("normal", s.normal, 3);
  add("viewport", s.viewport, 4);
  add("scissor box", s.scissorBox, 4);
  one("pack alignment", s.packAlignment);
  one("unpack alignment", s.unpackAlignment);
  one("read buffer", s.readBuffer);
  // One entry per texture, with its GL name in the label. The numbers are ordered wrap S, wrap T,
  // min filter, mag filter, so "[2]" in a failure is the min filter.
  for (const GlTextureParams& p : s.textures)
    out.push_back({"texture " + std::to_string(p.name) + " parameters",
                   {double(p.wrapS), double(p.wrapT), double(p.minFilter), double(p.magFilter)}});
  return out;
}

void expectGlState(const GlSnapshot& want, const GlSnapshot& got, double matrixTolerance) {
  const std::vector<GlValue> a = glValues(want), b = glValues(got);
  // The loop indexes both lists with the same i, so differing lengths must stop the function here.
  // ASSERT_EQ leaves only this function and the calling test goes on.
  ASSERT_EQ(a.size(), b.size()) << "texture lists differ";
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& name = a[i].name;
    ASSERT_EQ(name, b[i].name);
    const bool matrix = name == "projection" || name == "modelview" ||
                        name.find("texture matrix") != std::string::npos;
    const double tolerance = matrix ? matrixTolerance : 1e-6;
    for (size_t k = 0; k < a[i].numbers.size(); ++k) {
      const double w = a[i].numbers[k], g = b[i].numbers[k];
      // The tolerance grows with the wanted value but never drops below that for 1.0: at 1e-5 a
      // wanted 200 allows 0.002 and a wanted 0.1 allows 0.00001. Flags and enums below a million
      // must match exactly, since a difference of 1 exceeds 1e-6 of them. A NaN on either side
      // fails.
      EXPECT_LE(std::fabs(g - w), tolerance * std::max(1.0, std::fabs(w)))
          << name << " [" << k << "]: got " << g << ", want " << w;
    }
  }
}

// An empty TMPDIR counts as unset. Returns "" when the folder cannot be made, and nothing here
// removes the folder afterwards.
std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/orvelle-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  return buf.data();
}

// Lists one level only, subfolders included. The iterator's order is unspecified, so the sort is
// what lets a test compare the result with a fixed list. A folder that cannot be opened throws.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string encodeJpeg(const uint8_t* pixels, int width, int height, int components, int quality) {
  media::JpegSettings settings;
  settings.quality = quality;
  return media::encodeJpeg(pixels, width, height, components, settings);
}

std::string solidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(width) * height * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
  return encodeJpeg(px.data(), width, height, 3);
}

std::string claimingSize(std::string jpeg, int width, int height) {
  // The first SOF0 segment: marker, length, precision, then height and width.
  size_t sof = jpeg.find("\xFF\xC0");
  // The marker and length take two bytes each and the precision one, so height starts at offset 5,
  // width at 7, and nine bytes are needed. A JPEG without this segment ends the process.
  if (sof == std::string::npos || sof + 9 > jpeg.size()) std::abort();
  // Both sizes are stored high byte first: a height of 1000 (0x03E8) becomes the bytes 0x03 and
  // 0xE8.
  jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xff);
  jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xff);
  return jpeg;
}

void writeTestPak(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& members) {
  std::string error;
  if (!writePak(path.c_str(), members, &error)) {
    std::fprintf(stderr, "writeTestPak: %s\n", error.c_str());
    std::abort();
  }
}

std::vector<uint8_t> readFrame() {
  std::vector<uint8_t> rgb(size_t(gView.frame.width) * gView.frame.height * 3);
  readBackBuffer(rgb.data());
  return rgb;
}

// There is no range check: x and y must lie inside the frame, and the frame must have the width
// gView has now. At a width of 640, pixel (10, 2) starts at byte (2 * 640 + 10) * 3 = 3870.
Rgb pixelAt(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = &frame[(size_t(y) * gView.frame.width + size_t(x)) * 3];
  return Rgb{p[0], p[1], p[2]};
}

// Waits without a time limit. The output goes to files, so the program cannot stall on a full
// pipe, and they are read only after it has ended.
RunResult runOrvelle(const std::vector<std::string>& args, const std::string& workDir,
                     const std::vector<std::string>& env) {
  RunResult result;
  std::string dir = makeTempDir();
  std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
  std::vector<std::string> all = {ORVELLE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = spawnProcess(all, env, outPath, errPath, workDir);
  // exitCode stays -1 when the program could not be started. A death by signal comes back as
  // kKilledBy plus its number, for example 1009 for signal 9.
  if (pid > 0) result.exitCode = waitExit(pid);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::string encodeMp3(const std::vector<int16_t>& pcm, int sampleRate, int channels) {
  media::Mp3Settings settings;
  settings.sampleRate = sampleRate;
  settings.channels = channels;
  settings.kbps = 128;
  settings.quality = 5;
  std::vector<uint8_t> mp3;
  std::string error;
  if (!media::encodeMp3(pcm, settings, &mp3, &error)) {
    std::fprintf(stderr, "encodeMp3: %s\n", error.c_str());
    std::abort();
  }
  return std::string(mp3.begin(), mp3.end());
}

std::vector<uint8_t> readPng(const std::string& path, int* width, int* height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  // The format must be set between the two read calls, because PNG_IMAGE_SIZE works out the buffer
  // size from it and from the size that the first call read.
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, top first. On failure width and height are left
  // untouched, so callers should test for an empty result before using them.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    rgb.clear();
    return rgb;
  }
  *width = int(image.width);
  *height = int(image.height);
  return rgb;
}

void expectShowTrack(const std::vector<int16_t>& pcm) {
  // Counts samples of both channels, 88200 per second, so all positions below are in interleaved
  // samples.
  const size_t rate = 44100 * 2;
  ASSERT_GE(pcm.size(), 254 * rate) << "track is " << pcm.size() / double(rate) << " s";
  int peak = 0;
  for (int16_t sample : pcm) peak = std::max(peak, std::abs(int(sample)));
  // -1 dB is a factor of about 0.891, which puts the limit at 29204.
  const int peakLimit = static_cast<int>(32768.0 * std::pow(10.0, -1.0 / 20.0));  // -1 dBFS
  EXPECT_LE(peak, peakLimit);
  // Two-second windows start every half second, so they overlap and a silent stretch cannot hide
  // across a border. The last one starts at 252 s.
  const size_t window = 2 * rate, hop = rate / 2;
  for (size_t at = 0; at + window <= 254 * rate; at += hop) {
    double sum = 0;
    for (size_t i = at; i < at + window; i++) sum += double(pcm[i]) * pcm[i];
    // The tiny added term keeps the logarithm finite: pure silence gives -300 dB. The -60 dB limit
    // corresponds to an RMS of about 33 out of 32768.
    double rmsDb = 10 * std::log10(sum / double(window) / (32768.0 * 32768.0) + 1e-30);
    EXPECT_GT(rmsDb, -60.0) << "silent 2 s from " << at / double(rate) << " s";
  }
}
