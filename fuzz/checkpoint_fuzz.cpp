// Fuzz target: checkpoint cache files as a jump reads them. The input is read
// as a whole file, and again as a file's body sealed with the right length
// and checksum, so the parser behind them is reached. An accepted file holds
// only what a jump can put back: pictures of the render targets' sizes,
// indices within the pictures, a carried state for each entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/player.h"

namespace {

// The key, entry count and render targets the seeds were written for.
CheckpointFileShape fuzzShape() {
  CheckpointFileShape shape;
  shape.key = "k";
  shape.entries = 3;
  shape.targets[0].name = 7, shape.targets[0].width = 8, shape.targets[0].height = 4;
  shape.targets[1].name = 9, shape.targets[1].width = 4, shape.targets[1].height = 2;
  return shape;
}

void check(const uint8_t* data, size_t size, const CheckpointFileShape& shape) {
  CheckpointFile file;
  std::string why;
  if (!decodeCheckpointFile(data, size, shape, &file, &why)) {
    if (why.empty()) std::abort();
    return;
  }
  for (const auto& p : file.pictures)
    if (p->rgba.size() != size_t(p->width) * size_t(p->height) * 4) std::abort();
  for (const CheckpointRecord& r : file.records) {
    if (r.carried.firstTime.size() != shape.entries || r.gl.units < 0 || r.gl.units > kGlSnapshotUnits) std::abort();
    for (int t = 0; t < kCheckpointTargets; ++t)
      if (r.targets[t] >= file.pictures.size() || file.pictures[r.targets[t]]->name != shape.targets[t].name)
        std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CheckpointFileShape shape = fuzzShape();
  check(data, size, shape);
  // The same bytes as the body of a file that is neither cut nor changed.
  std::string sealed = "ORVCKPT\n";
  const uint32_t format = 1;
  const uint64_t total = 8 + 4 + 8 + size + 8;
  sealed.append(reinterpret_cast<const char*>(&format), 4);
  sealed.append(reinterpret_cast<const char*>(&total), 8);
  sealed.append(reinterpret_cast<const char*>(data), size);
  const uint64_t sum = checkpointChecksum(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
  sealed.append(reinterpret_cast<const char*>(&sum), 8);
  check(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), shape);
  return 0;
}
