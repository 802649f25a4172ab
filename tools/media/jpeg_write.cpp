/*
 * Hands pixel rows to libjpeg one at a time and collects the stream in a heap buffer that libjpeg
 * allocates and grows, then copies it into a string. The setup calls depend on their order, since
 * later ones override or build on earlier ones.
 */
#include "tools/media/jpeg_write.h"

#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace media {

std::string encodeJpeg(const uint8_t* pixels, int width, int height, int components,
                       const JpegSettings& settings) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Picks defaults from in_color_space, so that must be set already; quality, progression and
  // restart rows follow because this call would reset them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, settings.quality, TRUE);
  if (settings.progressive) jpeg_simple_progression(&info);
  info.restart_in_rows = settings.restartRows;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the last bytes and stores the final buffer and length in `out` and `size`.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  // jpeg_destroy_compress leaves the memory destination's buffer to the caller.
  std::free(out);
  return bytes;
}

}  // namespace media
