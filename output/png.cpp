// PNG writing for the headless renderer: 8-bit RGB, every row with the "sub"
// filter, compressed in one piece by libdeflate at its fastest level. A frame
// costs a third of what libpng's zlib path costs for about the same size.
// Each writing thread keeps its compressor and buffers: fresh ones cost a
// page fault per 4 KB on every frame. The file is written under a temporary
// name of its own and renamed when whole.
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output/output.h"

namespace {

void put32(std::vector<uint8_t>* out, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out->insert(out->end(), bytes, bytes + 4);
}

// Appends a chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>* out, const char type[4], const uint8_t* data, size_t size) {
  put32(out, uint32_t(size));
  size_t typeAt = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  put32(out, libdeflate_crc32(0, out->data() + typeAt, size + 4));
}

}  // namespace

bool writePng(const char* path, const uint8_t* rgb, int width, int height) {
  struct Scratch {
    libdeflate_compressor* compressor = nullptr;
    std::vector<uint8_t> filtered, file;
    ~Scratch() { libdeflate_free_compressor(compressor); }
  };
  thread_local Scratch scratch;
  if (!scratch.compressor) scratch.compressor = libdeflate_alloc_compressor(1);
  if (!scratch.compressor) {
    errno = ENOMEM;
    return false;
  }

  const size_t row = size_t(width) * 3;
  std::vector<uint8_t>& filtered = scratch.filtered;
  filtered.resize((row + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgb + size_t(y) * row;
    uint8_t* out = filtered.data() + size_t(y) * (row + 1);
    out[0] = 1;  // sub: each byte minus the same channel of the pixel to its left
    std::memcpy(out + 1, in, 3);
    for (size_t x = 3; x < row; ++x) out[1 + x] = uint8_t(in[x] - in[x - 3]);
  }

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t>& file = scratch.file;
  file.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  put32(&header, uint32_t(width));
  put32(&header, uint32_t(height));
  const uint8_t rest[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
  header.insert(header.end(), rest, rest + 5);
  putChunk(&file, "IHDR", header.data(), header.size());

  // IDAT is compressed straight into place: length, type, data, CRC.
  const size_t bound = libdeflate_zlib_compress_bound(scratch.compressor, filtered.size());
  const size_t idatAt = file.size();
  file.resize(idatAt + 8 + bound + 4);
  uint8_t* data = file.data() + idatAt + 8;
  size_t packedSize = libdeflate_zlib_compress(scratch.compressor, filtered.data(), filtered.size(), data, bound);
  if (packedSize == 0) {
    errno = ENOMEM;
    return false;
  }
  const uint8_t head[8] = {uint8_t(packedSize >> 24), uint8_t(packedSize >> 16), uint8_t(packedSize >> 8),
                           uint8_t(packedSize), 'I', 'D', 'A', 'T'};
  std::memcpy(file.data() + idatAt, head, 8);
  file.resize(idatAt + 8 + packedSize);
  put32(&file, libdeflate_crc32(0, file.data() + idatAt + 4, packedSize + 4));
  putChunk(&file, "IEND", nullptr, 0);

  return writeWholeFile(path, file.data(), file.size());
}

bool writeWholeFile(const char* path, const uint8_t* bytes, size_t size) {
  std::string temporary;
  int fd = createTemporary(path, ".tmp", &temporary);
  if (fd < 0) return false;
  size_t done = 0;
  int code = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (close(fd) != 0 && !code) code = errno;
  if (!code && std::rename(temporary.c_str(), path) != 0) code = errno;
  if (!code) return true;
  unlink(temporary.c_str());
  errno = code;
  return false;
}
