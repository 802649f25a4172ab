// Frame read-back and PNG writing for the headless renderer and the tests.
#include <png.h>

#include <algorithm>

#include <cstdio>
#include <vector>

#include "shell/shell.h"

// Fetches the drawn frame from OpenGL and stores pixels as PNG files. Both functions use 8-bit RGB
// rows without padding, top row first, so what readBackBuffer fills can go straight to writePng.
// The caller owns the buffer, which must hold width * height * 3 bytes.
void readBackBuffer(uint8_t* rgb) {
  const int w = int(gScreenWidth), h = int(gScreenHeight);
  std::vector<uint8_t> bottomUp(size_t(w) * h * 3);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  // OpenGL delivers the bottom row first, so the rows are turned over: with h = 480, output row 0
  // comes from row 479.
  for (int y = 0; y < h; ++y)
    std::copy_n(bottomUp.data() + size_t(h - 1 - y) * w * 3, size_t(w) * 3, rgb + size_t(y) * w * 3);
}

bool writePng(const char* path, const uint8_t* rgb, int width, int height) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in a later png call also
  // ends in this branch, which frees the structs and closes the file.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);  // frames are many; speed over size
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered bytes, so a full disk may show up only here.
  return std::fclose(f) == 0;
}
