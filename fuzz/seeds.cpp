// Writes the binary seed inputs the fuzz targets start from, so none has to be
// kept in the repository: small JPEGs of each kind the decoder meets, short
// MP3s at the show's format and at one it must convert, and archives.
//   fuzz_seeds OUT_DIR [STAGE_DIR]   (makes OUT_DIR/jpeg, mp3, archive and checkpoint)
// With the show's content stage, also an archive holding every show member's
// name and its first bytes: the real table at a size the fuzzer can work on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "player/player.h"
#include "tools/media/jpeg_write.h"
#include "tools/media/mp3_write.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

struct JpegKind {
  const char* name;
  int width, height, components;
  bool progressive;
  int restartRows;
  int quality;
};

std::string encodeJpeg(const JpegKind& kind) {
  std::vector<uint8_t> pixels(size_t(kind.width) * kind.height * kind.components);
  for (int y = 0; y < kind.height; ++y)
    for (int x = 0; x < kind.width; ++x)
      for (int c = 0; c < kind.components; ++c)
        pixels[(size_t(y) * kind.width + x) * kind.components + c] =
            static_cast<uint8_t>((x * 37 + y * 11 + c * 80) & 0xff);
  media::JpegSettings settings;
  settings.quality = kind.quality;
  settings.progressive = kind.progressive;
  settings.restartRows = kind.restartRows;
  return media::encodeJpeg(pixels.data(), kind.width, kind.height, kind.components, settings);
}

// A short tone: `frames` sample frames at `rate` Hz on `channels` channels.
std::string encodeMp3(int rate, int channels, int frames, int kbps) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < frames; ++i) {
    pcm.push_back(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate)));
    if (channels == 2) pcm.push_back(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 660 / rate)));
  }
  media::Mp3Settings settings;
  settings.sampleRate = rate;
  settings.channels = channels;
  settings.kbps = kbps;
  settings.infoFrame = media::Mp3InfoFrame::none;
  std::vector<uint8_t> mp3;
  std::string error;
  if (!media::encodeMp3(pcm, settings, &mp3, &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
  return std::string(mp3.begin(), mp3.end());
}

void writePakSeed(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  std::string error;
  if (!writePak(path.c_str(), members, &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR [STAGE_DIR]\n");
    return 2;
  }
  const fs::path out = argv[1];
  for (const char* dir : {"jpeg", "mp3", "archive", "checkpoint"}) fs::create_directories(out / dir);

  const JpegKind kinds[] = {
      {"colour", 16, 8, 3, false, 0, 75},   {"grey", 8, 8, 1, false, 0, 90},
      {"progressive", 24, 16, 3, true, 0, 50}, {"restart", 32, 16, 3, false, 1, 75},
      {"odd-size", 13, 7, 1, true, 1, 30},
  };
  std::string smallJpeg;
  for (const JpegKind& kind : kinds) {
    std::string bytes = encodeJpeg(kind);
    if (smallJpeg.empty()) smallJpeg = bytes;
    writeFile(out / "jpeg" / (std::string(kind.name) + ".jpg"), bytes);
  }

  writeFile(out / "mp3" / "stereo-44100.mp3", encodeMp3(44100, 2, 4410, 128));
  writeFile(out / "mp3" / "mono-22050.mp3", encodeMp3(22050, 1, 2205, 32));
  writeFile(out / "mp3" / "stereo-32000.mp3", encodeMp3(32000, 2, 3200, 64));

  writePakSeed(out / "archive" / "empty.pak", {});
  writePakSeed(out / "archive" / "show.pak",
               {{"blob/orb.blob", "0 0 0 9 0 0 0 0 0 0 0 0 0 10 1\n"},
                {"loading.jpg", smallJpeg},
                {"quorrin.mp3", std::string(64, '\xff')},
                {"veskar.demo", "texture loading.jpg t\nBLACK 0 44100 0 44100 256 0\n"}});
  writePakSeed(out / "archive" / "same-name.pak",
               {{"veskar.demo", "a"}, {"veskar.demo", "bb"}, {"", ""}});

  // A checkpoint file for the fuzz target's key and render targets, whole
  // and as the body the target seals itself.
  CheckpointFile checkpoints;
  checkpoints.key = "k";
  checkpoints.spacingMs = 2000;
  const int sizes[2][3] = {{7, 8, 4}, {9, 4, 2}};
  for (const auto& size : sizes) {
    auto picture = std::make_shared<GlTexturePixels>();
    picture->name = GLuint(size[0]), picture->width = size[1], picture->height = size[2];
    picture->rgba.assign(size_t(size[1] * size[2] * 4), 0x5a);
    checkpoints.pictures.push_back(picture);
  }
  for (uint64_t frame : {120, 240}) {
    CheckpointRecord record;
    record.frame = frame;
    record.ms = uint32_t(frame * 1000 / 60);
    record.carried.firstTime = {16, 0, 33};
    record.gl.units = 2;
    record.gl.textures.push_back(GlTextureParams{7, GL_CLAMP, GL_CLAMP, GL_LINEAR, GL_LINEAR});
    record.targets[0] = 0, record.targets[1] = 1;
    checkpoints.records.push_back(record);
  }
  const std::string file = encodeCheckpointFile(checkpoints);
  writeFile(out / "checkpoint" / "two.ckpt", file);
  writeFile(out / "checkpoint" / "two.body", file.substr(20, file.size() - 28));

  if (argc == 3) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
      if (!entry.is_regular_file()) continue;
      std::string head(48, '\0');
      FILE* f = std::fopen(entry.path().c_str(), "rb");
      if (!f) continue;
      head.resize(std::fread(head.data(), 1, head.size(), f));
      std::fclose(f);
      members.emplace_back(fs::relative(entry.path(), argv[2]).generic_string(), head);
    }
    std::sort(members.begin(), members.end());
    writePakSeed(out / "archive" / "show-heads.pak", members);
  }
  return 0;
}
