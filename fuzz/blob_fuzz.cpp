// Fuzz target: a blob object description as a load line reads it, followed by
// the surface build its display list needs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/store.h"
#include "timeline/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BlobObject object{};
  object.surface.init(64, 64, 64);
  std::string error;
  if (readBlobDescription(&object, reinterpret_cast<const char*>(data),
                          static_cast<uint32_t>(size), &error)) {
    object.surface.polygonize();
    for (int p = 0; p < object.surface.polygonCount(); ++p)
      if (object.surface.polygon(p).count < 3) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  object.surface.release();
  return 0;
}
