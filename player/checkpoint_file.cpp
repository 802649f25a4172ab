// Checkpoint files: the bytes of a show's checkpoints as the cache keeps
// them, and the reader that takes only a whole, unchanged file made for the
// show at hand (its key, entry count and render targets). Pure: no GL, no
// files, so the fuzz target reads with it alone.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "player/player.h"

namespace {

// Turns a CheckpointFile into one flat string and back. The writer and reader carry no field tags,
// so the encode and decode sides must visit the same fields in the same order. A header with
// magic, format and total size comes first, then key, spacing, pictures and records, and a
// checksum of everything before it closes the file. Decoding settles size and checksum before it
// reads any of the body, then checks each count or length against a limit or the bytes left before
// sizing a buffer by it.
constexpr char kMagic[8] = {'O', 'R', 'V', 'C', 'K', 'P', 'T', '\n'};

}  // namespace

// Reads 8 bytes a step: a 64 MiB file is checked in a few ms.
uint64_t checkpointChecksum(const uint8_t* data, size_t size) {
  // The length goes into the seed, so inputs that differ only in trailing zero bytes start from
  // different states.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    // A copy, not a cast, since data need not be aligned to 8 bytes.
    std::memcpy(&w, data + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  // The last 0 to 7 bytes go in singly: 19 bytes make two words and three of these steps.
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  return h * 0xc4ceb9fe1a85ec53ull;
}


namespace {

struct Writer {
  std::string out;
  // An empty vector's data may be null.
  void bytes(const void* p, size_t n) {
    if (n) out.append(static_cast<const char*>(p), n);
  }
  template <typename T>
  void value(T v) {
    // Stores the value's bytes as they lie in memory, so the width and byte order are those of the
    // type and machine that wrote it.
    bytes(&v, sizeof v);
  }
  void text(const std::string& s) {
    value(uint32_t(s.size()));
    out += s;
  }
};

// A cursor over bytes it does not own. A read that does not fit returns false and moves neither
// the cursor nor the target.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool bytes(void* to, size_t n) {
    if (n > left) return false;
    if (n) std::memcpy(to, p, n);  // an empty vector's data may be null
    p += n, left -= n;
    return true;
  }
  template <typename T>
  bool value(T* v) {
    return bytes(v, sizeof *v);
  }
};

// The GL snapshot up to its texture list is plain values.
constexpr size_t kSnapshotPlainBytes = offsetof(GlSnapshot, textures);

void writeState(Writer* w, const ShowState& s) {
  w->value(uint32_t(s.firstTime.size()));
  w->bytes(s.firstTime.data(), s.firstTime.size() * sizeof(uint32_t));
  w->value(s.timeOffsetEnabled);
  w->value(s.timeOffset);
  w->value(s.brightness);
  w->value(s.tunnelStart);
  w->value(s.squishX);
  w->value(s.squishY);
  w->value(s.backdropPrimitive);
  w->bytes(s.backdropScale, sizeof s.backdropScale);
}

bool readState(Reader* r, size_t entries, ShowState* s) {
  uint32_t n = 0;
  // The count must match the show's entries, and its bytes must be there before the resize: 3
  // entries need 12 bytes, so 8 left is refused.
  if (!r->value(&n) || n != entries || size_t(n) * sizeof(uint32_t) > r->left) return false;
  s->firstTime.resize(n);
  // The && chain reads left to right, in writeState's order, and stops at the first field that
  // does not fit.
  return r->bytes(s->firstTime.data(), n * sizeof(uint32_t)) && r->value(&s->timeOffsetEnabled) &&
         r->value(&s->timeOffset) && r->value(&s->brightness) && r->value(&s->tunnelStart) &&
         r->value(&s->squishX) && r->value(&s->squishY) && r->value(&s->backdropPrimitive) &&
         r->bytes(s->backdropScale, sizeof s->backdropScale);
}

void writeSnapshot(Writer* w, const GlSnapshot& s) {
  w->bytes(&s, kSnapshotPlainBytes);
  w->value(uint32_t(s.textures.size()));
  w->bytes(s.textures.data(), s.textures.size() * sizeof(GlTextureParams));
}

bool readSnapshot(Reader* r, GlSnapshot* s) {
  uint32_t n = 0;
  // The limit on n caps the resize below, whatever count the file gives.
  if (!r->bytes(s, kSnapshotPlainBytes) || !r->value(&n) || n > uint32_t(kTextureIdCount)) return false;
  // The unit count bounds loops over the unit array.
  if (s->units < 0 || s->units > kGlSnapshotUnits) return false;
  s->textures.resize(n);
  return r->bytes(s->textures.data(), n * sizeof(GlTextureParams));
}

}  // namespace

std::string encodeCheckpointFile(const CheckpointFile& file) {
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.value(kCheckpointFileFormat);
  w.value(uint64_t(0));  // the whole file's size, filled in below
  w.text(file.key);
  w.value(file.spacingMs);
  w.value(uint32_t(file.pictures.size()));
  for (const auto& p : file.pictures) {
    w.value(p->name);
    w.value(p->width);
    w.value(p->height);
    // The pixel byte count is not stored; the reader works it out as width * height * 4, so rgba
    // must hold exactly that many.
    w.bytes(p->rgba.data(), p->rgba.size());
  }
  w.value(uint32_t(file.records.size()));
  for (const CheckpointRecord& c : file.records) {
    w.value(c.frame);
    w.value(c.ms);
    writeState(&w, c.carried);
    writeSnapshot(&w, c.gl);
    // Each target is an index into the pictures written above, so records can share one picture.
    for (uint32_t t : c.targets) w.value(t);
  }
  // Counts the checksum too, though it is appended only below.
  uint64_t size = w.out.size() + sizeof(uint64_t);
  // Must come before the checksum is taken, since the checksum covers this field.
  std::memcpy(w.out.data() + sizeof kMagic + sizeof kCheckpointFileFormat, &size, sizeof size);
  w.value(checkpointChecksum(reinterpret_cast<const uint8_t*>(w.out.data()), w.out.size()));
  return std::move(w.out);
}

// On false, why holds the reason and file may be partly filled, so use file only after true.
bool decodeCheckpointFile(const uint8_t* data, size_t size, const CheckpointFileShape& shape, CheckpointFile* file,
                          std::string* why) {
  *file = CheckpointFile{};
  Reader r{data, size};
  char magic[sizeof kMagic];
  uint32_t format = 0;
  uint64_t total = 0;
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    *why = "not a checkpoint file";
    return false;
  }
  if (!r.value(&format) || format != kCheckpointFileFormat) {
    *why = "written by another version";
    return false;
  }
  // With 1000 recorded, 900 bytes present end here; 1100 pass on to the length check below.
  if (!r.value(&total) || total > size) {
    *why = "cut short";
    return false;
  }
  uint64_t sum = 0;
  // The smallest total leaves room for header and checksum, so the subtractions of sizeof sum
  // below cannot wrap.
  if (total < sizeof kMagic + sizeof format + sizeof total + sizeof sum || total != size) {
    *why = "changed (its length is wrong)";
    return false;
  }
  std::memcpy(&sum, data + size - sizeof sum, sizeof sum);
  if (sum != checkpointChecksum(data, size - sizeof sum)) {
    *why = "changed (its checksum is wrong)";
    return false;
  }
  // Hides the checksum from the reader, so a complete body ends with exactly 0 left.
  r.left -= sizeof sum;
  auto damaged = [why](const char* what) {
    *why = std::string("damaged: ") + what;
    return false;
  };
  uint32_t keySize = 0;
  if (!r.value(&keySize) || keySize > r.left) return damaged("the key");
  std::string key(reinterpret_cast<const char*>(r.p), keySize);
  r.p += keySize, r.left -= keySize;
  if (key != shape.key) {
    *why = "made for other bytes (another show, build, driver or grid)";
    return false;
  }
  file->key = std::move(key);
  uint32_t pictures = 0;
  if (!r.value(&file->spacingMs) || file->spacingMs == 0 || !r.value(&pictures)) return damaged("the header");
  // For each picture, the index of the render target it fits; the records' targets are checked
  // against it.
  std::vector<int> pictureTarget;
  // The count needs no limit of its own: each turn must read bytes or return, so too large a count
  // ends when they run out.
  for (uint32_t i = 0; i < pictures; ++i) {
    auto p = std::make_shared<GlTexturePixels>();
    if (!r.value(&p->name) || !r.value(&p->width) || !r.value(&p->height)) return damaged("a picture");
    int target = -1;
    for (int t = 0; t < kCheckpointTargets; ++t)
      if (shape.targets[t].name == p->name && shape.targets[t].width == p->width &&
          shape.targets[t].height == p->height)
        target = t;
    if (target < 0) return damaged("a picture of no render target");
    // Width and height equal a target's in shape by now, so this size rests on the caller's
    // values.
    size_t bytes = size_t(p->width) * size_t(p->height) * 4;
    if (bytes > r.left) return damaged("a picture");
    p->rgba.resize(bytes);
    // The result can be ignored because the length was checked above.
    r.bytes(p->rgba.data(), bytes);
    file->pictures.push_back(std::move(p));
    pictureTarget.push_back(target);
  }
  uint32_t records = 0;
  if (!r.value(&records)) return damaged("the checkpoint count");
  for (uint32_t i = 0; i < records; ++i) {
    CheckpointRecord c;
    if (!r.value(&c.frame) || !r.value(&c.ms) || !readState(&r, shape.entries, &c.carried) ||
        !readSnapshot(&r, &c.gl))
      return damaged("a checkpoint");
    // Frames must strictly rise, so a repeated frame is refused as well.
    if (!file->records.empty() && c.frame <= file->records.back().frame) return damaged("the checkpoints' order");
    // The index is checked against the picture count before it is used, and its picture must be
    // one for this same target.
    for (int t = 0; t < kCheckpointTargets; ++t)
      if (!r.value(&c.targets[t]) || c.targets[t] >= pictures || pictureTarget[c.targets[t]] != t)
        return damaged("a checkpoint's render targets");
    file->records.push_back(std::move(c));
  }
  if (r.left) return damaged("bytes after the checkpoints");
  return true;
}
