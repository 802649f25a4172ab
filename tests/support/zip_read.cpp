// Reading a zip back for the tests, apart from the program's own writer.
#include "tests/support/zip_read.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

namespace {

// Reads a zip held in memory into a map from name to contents. The last end record gives the entry
// count and where the central directory starts; each entry there leads to its local header and
// data, which is copied or inflated and then compared with the stored CRC. zipNumber fetches each
// header field.
uint32_t zipNumber(const std::string& bytes, size_t at, int width) {
  uint32_t v = 0;
  // Little-endian, so the highest byte goes in first: 50 4B 01 02 reads as 0x02014b50. at() throws
  // on a field past the end.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes.at(at + size_t(i)));
  return v;
}

}  // namespace

// The files of a zip through its central directory, each checked against
// its CRC. Empty (with a failure) when it does not read.
std::map<std::string, std::string> readZip(const std::string& zip) {
  std::map<std::string, std::string> files;
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  EXPECT_NE(end, std::string::npos) << "no end of central directory";
  if (end == std::string::npos) return files;
  const uint32_t count = zipNumber(zip, end + 10, 2);
  size_t at = zipNumber(zip, end + 16, 4);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(zipNumber(zip, at, 4), 0x02014b50u);
    const uint32_t method = zipNumber(zip, at + 10, 2), crc = zipNumber(zip, at + 16, 4);
    const uint32_t packed = zipNumber(zip, at + 20, 4), size = zipNumber(zip, at + 24, 4);
    const uint32_t nameLength = zipNumber(zip, at + 28, 2), extra = zipNumber(zip, at + 30, 2), comment = zipNumber(zip, at + 32, 2);
    const uint32_t local = zipNumber(zip, at + 42, 4);
    const std::string name = zip.substr(at + 46, nameLength);
    // Steps over the three variable-length parts to the next directory record.
    at += 46 + nameLength + extra + comment;
    EXPECT_EQ(zipNumber(zip, local, 4), 0x04034b50u) << name;
    EXPECT_EQ(zip.substr(local + 30, zipNumber(zip, local + 26, 2)), name);
    // The local header's own lengths locate the data, because its extra field may differ in length
    // from the directory's.
    const std::string data = zip.substr(local + 30 + zipNumber(zip, local + 26, 2) + zipNumber(zip, local + 28, 2), packed);
    std::string bytes(size, '\0');
    if (method == 0) {
      bytes = data;
    } else {
      EXPECT_EQ(method, 8u) << name;
      size_t got = 0;
      EXPECT_EQ(libdeflate_deflate_decompress(inflater, data.data(), data.size(), bytes.data(), size, &got),
                LIBDEFLATE_SUCCESS)
          << name;
    }
    // The CRC covers the unpacked bytes, whichever branch made them.
    EXPECT_EQ(libdeflate_crc32(0, bytes.data(), bytes.size()), crc) << name;
    files[name] = bytes;
  }
  libdeflate_free_decompressor(inflater);
  return files;
}

