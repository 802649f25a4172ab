// Writes the binary seed inputs the fuzz targets start from, so none has to be
// kept in the repository: small JPEGs of each kind the decoder meets, short
// MP3s at the show's format and at one it must convert, and archives.
//   fuzz_seeds OUT_DIR [STAGE_DIR]   (makes OUT_DIR/jpeg, OUT_DIR/mp3, OUT_DIR/archive)
// With the show's content stage, also an archive holding every show member's
// name and its first bytes: the real table at a size the fuzzer can work on.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "archive/archive.h"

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
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = kind.width;
  cinfo.image_height = kind.height;
  cinfo.input_components = kind.components;
  cinfo.in_color_space = kind.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kind.quality, TRUE);
  if (kind.progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_in_rows = kind.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(size_t(kind.width) * kind.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < kind.width; ++x)
      for (int c = 0; c < kind.components; ++c)
        row[size_t(x) * kind.components + c] =
            static_cast<JSAMPLE>((x * 37 + cinfo.next_scanline * 11 + c * 80) & 0xff);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// A short tone: `frames` sample frames at `rate` Hz on `channels` channels.
std::string encodeMp3(int rate, int channels, int frames, int kbps) {
  lame_global_flags* gf = lame_init();
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, channels);
  lame_set_mode(gf, channels == 2 ? JOINT_STEREO : MONO);
  lame_set_brate(gf, kbps);
  lame_set_bWriteVbrTag(gf, 0);
  if (lame_init_params(gf) < 0) {
    std::fprintf(stderr, "fuzz_seeds: lame_init_params failed\n");
    std::exit(1);
  }
  std::vector<short> left(frames), right(frames);
  for (int i = 0; i < frames; ++i) {
    left[i] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / rate));
    right[i] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 660 / rate));
  }
  std::vector<unsigned char> buf(frames * 5 / 4 + 7200 * 2);
  int got = lame_encode_buffer(gf, left.data(), right.data(), frames, buf.data(),
                               static_cast<int>(buf.size()));
  int tail = got < 0 ? -1 : lame_encode_flush(gf, buf.data() + got, static_cast<int>(buf.size()) - got);
  lame_close(gf);
  if (got < 0 || tail < 0) {
    std::fprintf(stderr, "fuzz_seeds: lame failed\n");
    std::exit(1);
  }
  return std::string(reinterpret_cast<char*>(buf.data()), size_t(got + tail));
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
  for (const char* dir : {"jpeg", "mp3", "archive"}) fs::create_directories(out / dir);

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
