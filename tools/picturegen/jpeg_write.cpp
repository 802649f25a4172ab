// Encodes a canvas as a baseline colour JPEG with libjpeg.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "tools/picturegen/picturegen.h"

namespace pg {

bool writeJpeg(const std::string& path, const Image& img, int quality) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(img.w);
  info.image_height = JDIMENSION(img.h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t(img.w) * 3);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const Rgb& p = img.px[size_t(y) * img.w + x];
      row[size_t(x) * 3 + 0] = JSAMPLE(clamp01(p.r) * 255.0f + 0.5f);
      row[size_t(x) * 3 + 1] = JSAMPLE(clamp01(p.g) * 255.0f + 0.5f);
      row[size_t(x) * 3 + 2] = JSAMPLE(clamp01(p.b) * 255.0f + 0.5f);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bool ok = std::ferror(file) == 0;
  return std::fclose(file) == 0 && ok;
}

}  // namespace pg
