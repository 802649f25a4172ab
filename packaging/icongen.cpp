// Makes the program's icon from one of the show's pictures: the centre square
// of a JPEG, scaled to SIZE x SIZE by averaging the source pixels each icon
// pixel covers, written as a PNG.
//   icongen PICTURE.jpg SIZE ICON.png
// jpeglib.h needs stdio's FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  std::fprintf(stderr, "icongen: %s\n", text);
  std::longjmp(error->jump, 1);
}

// RGB rows top first.
bool readJpeg(const char* path, std::vector<unsigned char>* rgb, int* width, int* height) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::perror(path);
    return false;
  }
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = onJpegError;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  rgb->assign(static_cast<size_t>(*width) * *height * 3, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + static_cast<size_t>(info.output_scanline) * *width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

bool writePng(const std::string& path, const std::vector<unsigned char>& rgb, int size) {
  // Written beside the target and renamed, so a stopped build leaves no half icon.
  std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    std::perror(temp.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(file);
    std::remove(temp.c_str());
    std::fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, rgb.data() + static_cast<size_t>(y) * size * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fclose(file) == 0;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  long size = argc == 4 ? std::strtol(argv[2], &end, 10) : 0;
  if (argc != 4 || *end || size < 1 || size > 1024) {
    std::fprintf(stderr, "usage: icongen PICTURE.jpg SIZE ICON.png (SIZE 1..1024)\n");
    return 2;
  }
  std::vector<unsigned char> src;
  int width = 0, height = 0;
  if (!readJpeg(argv[1], &src, &width, &height)) return 1;
  int side = std::min(width, height);
  int x0 = (width - side) / 2, y0 = (height - side) / 2;
  int n = static_cast<int>(size);
  std::vector<unsigned char> icon(static_cast<size_t>(n) * n * 3);
  // Each icon pixel averages the source pixels whose centres fall in its
  // square; when enlarging, that is the nearest one.
  for (int y = 0; y < n; ++y) {
    int sy0 = y * side / n, sy1 = std::max(sy0 + 1, (y + 1) * side / n);
    for (int x = 0; x < n; ++x) {
      int sx0 = x * side / n, sx1 = std::max(sx0 + 1, (x + 1) * side / n);
      unsigned sum[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx)
          for (int c = 0; c < 3; ++c)
            sum[c] += src[(static_cast<size_t>(y0 + sy) * width + x0 + sx) * 3 + c];
      unsigned count = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
      for (int c = 0; c < 3; ++c)
        icon[(static_cast<size_t>(y) * n + x) * 3 + c] =
            static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }
  return writePng(argv[3], icon, n) ? 0 : 1;
}
