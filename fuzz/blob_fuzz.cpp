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
    // A cell gives one vertex per crossing segment, 12 at most (fewer than
    // three when a corner value is exactly 0), all inside the 64-cell grid;
    // a NaN from an overflowing field passes, as GL takes it.
    for (int p = 0; p < object.surface.polygonCount(); ++p) {
      const BlobPolygon polygon = object.surface.polygon(p);
      if (polygon.count < 1 || polygon.count > 12) std::abort();
      for (int n = 0; n < polygon.count; ++n) {
        const BlobVertex& v = polygon.vertices[n];
        for (float c : {v.x, v.y, v.z})
          if (c < 0.0f || c > 64.0f) std::abort();
      }
    }
  } else if (error.empty()) {
    std::abort();
  }
  object.surface.release();
  return 0;
}
