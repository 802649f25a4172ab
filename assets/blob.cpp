// Blob surface: sums the blobs' fields on the lattice, follows the surface
// from cell to cell, chains each cell's face crossings into one polygon and
// draws the polygons with analytic normals.
#include "assets/blob.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Lattice offsets (di, dj, dk) of the eight cell corners.
constexpr int kCornerOffsets[8][3] = {
    {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0},
    {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1},
};

// Faces in walk order: four corners and the offset of the neighbour across.
struct Face {
  int corners[4];
  int di, dj, dk;
};
constexpr Face kFaces[6] = {
    {{0, 4, 7, 3}, -1, 0, 0}, {{1, 5, 6, 2}, 1, 0, 0}, {{0, 1, 2, 3}, 0, 0, -1},
    {{4, 5, 6, 7}, 0, 0, 1},  {{2, 3, 7, 6}, 0, -1, 0}, {{0, 1, 5, 4}, 0, 1, 0},
};

// Crossings on the same cell edge share two coordinates exactly; the third
// may differ by rounding, depending on which way the edge was walked. A gap
// of a whole cell is never the same edge: crossings on parallel edges of a
// cell lined up by a symmetric field would otherwise be joined.
bool pointsMatch(float px, float py, float pz, float qx, float qy, float qz) {
  const float d[3] = {(px - qx) + 1.0f, (py - qy) + 1.0f, (pz - qz) + 1.0f};
  int ones = 0;
  for (float v : d) {
    if (!(v > 0.0f && v < 2.0f)) return false;
    if (v == 1.0f) ++ones;
  }
  return ones >= 2;
}

// Lattice point state during one build. A flag is set when its stamp equals
// the build's stamp, so a new build clears every flag by taking a new stamp.
struct GridSlot {
  float value;
  uint32_t computedStamp;
  uint32_t visitedStamp;
};

struct Cell {
  int32_t i, j, k;
};

// The scene surfaces live for one frame, and allocating their memory afresh
// cost several times the walk itself. The lattice and the work list are only
// needed while a surface is built, so all surfaces share one scratch grid;
// released surfaces leave their polygon buffers here for the next surface.
// Made on first use and never destroyed, so surfaces built or released
// during static initialisation or destruction are safe.
struct BuildScratch {
  std::vector<GridSlot> slots;
  std::vector<Cell> workList;
  uint32_t stamp = 0;
  std::vector<std::vector<BlobVertex>> spareVertices;
  std::vector<std::vector<uint32_t>> spareStarts;
};
BuildScratch& scratch() {
  static BuildScratch* const instance = new BuildScratch;
  return *instance;
}
constexpr size_t kMaxSpareBuffers = 8;

template <typename T>
void takeSpare(std::vector<T>& buffer, std::vector<std::vector<T>>& spares) {
  if (buffer.capacity() > 0 || spares.empty()) return;
  buffer = std::move(spares.back());
  spares.pop_back();
  buffer.clear();
}

template <typename T>
void giveSpare(std::vector<T>& buffer, std::vector<std::vector<T>>& spares) {
  if (buffer.capacity() > 0 && spares.size() < kMaxSpareBuffers) {
    spares.push_back(std::move(buffer));
  }
  buffer = {};
}

size_t slotIndex(int i, int j, int k, int nx, int ny) {
  return static_cast<size_t>(i) + static_cast<size_t>(nx + 1) * (j + static_cast<size_t>(ny + 1) * k);
}

// Truncates toward zero; false when the value has no int (NaN, huge).
bool truncToInt(float v, int* out) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool BlobSurface::init(int nx, int ny, int nz) {
  const bool fits = nx <= kMaxBlobGridSide && ny <= kMaxBlobGridSide && nz <= kMaxBlobGridSide;
  nx_ = fits ? std::max(nx, 0) : 0;
  ny_ = fits ? std::max(ny, 0) : 0;
  nz_ = fits ? std::max(nz, 0) : 0;
  cx_ = nx_ / 2;
  cy_ = ny_ / 2;
  cz_ = nz_ / 2;
  // Capacity is kept, so re-initialising a surface reuses its memory.
  blobs_.clear();
  vertices_.clear();
  polygonStart_.clear();
  lightFactor = 0.0f;
  threshold = 0.6f;
  scale[0] = scale[1] = scale[2] = 1.0f;
  primitive = GL_POLYGON;
  dirty_ = true;
  return fits;
}

void BlobSurface::addBlob(float x, float y, float z, float strength, float radius) {
  blobs_.push_back({cx_ + x, cy_ + y, cz_ + z, strength, radius});
  dirty_ = true;
}

void BlobSurface::reset() {
  vertices_.clear();
  polygonStart_.clear();
  BuildScratch& sc = scratch();
  takeSpare(vertices_, sc.spareVertices);
  takeSpare(polygonStart_, sc.spareStarts);
  sc.workList.clear();
  const size_t slots = static_cast<size_t>(nx_ + 1) * (ny_ + 1) * (nz_ + 1);
  if (sc.slots.size() < slots) sc.slots.resize(slots);
  if (++sc.stamp == 0) {
    for (GridSlot& slot : sc.slots) slot = GridSlot{};
    sc.stamp = 1;
  }
}

void BlobSurface::release() {
  blobs_ = {};
  dirty_ = true;
  giveSpare(vertices_, scratch().spareVertices);
  giveSpare(polygonStart_, scratch().spareStarts);
  // An empty grid: later builds find no cell and stay empty.
  nx_ = ny_ = nz_ = 0;
  cx_ = cy_ = cz_ = 0;
}

float BlobSurface::fieldAt(int i, int j, int k) {
  BuildScratch& sc = scratch();
  GridSlot& slot = sc.slots[slotIndex(i, j, k, nx_, ny_)];
  if (slot.computedStamp == sc.stamp) return slot.value;
  const float fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
  float sum = 0.0f;
  for (auto b = blobs_.rbegin(); b != blobs_.rend(); ++b) {
    const float dx = b->x - fi, dy = b->y - fj, dz = b->z - fk;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float r2 = b->radius * b->radius;
    if (d2 < r2) {
      const float f = 1.0f - d2 / r2;
      sum += b->strength * (f * f);
    }
  }
  slot.value = sum - threshold;
  slot.computedStamp = sc.stamp;
  return slot.value;
}

float BlobSurface::lightAt(float x, float y, float z) const {
  if (blobs_.empty()) return 0.0f;
  const Blob& b = blobs_.back();
  const float dx = b.x - x, dy = b.y - y, dz = b.z - z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  const float r2 = b.radius * b.radius;
  if (!(d2 < r2)) return 0.0f;
  const float f = 1.0f - d2 / r2;
  return 7.0f * (f * f);
}

void BlobSurface::queueCell(int i, int j, int k) {
  if (i < 0 || j < 0 || k < 0 || i >= nx_ || j >= ny_ || k >= nz_) return;
  BuildScratch& sc = scratch();
  sc.workList.push_back({i, j, k});
  sc.slots[slotIndex(i, j, k, nx_, ny_)].visitedStamp = sc.stamp;
}

bool BlobSurface::faceSegments(int a, int b, int c, int d) {
  const int corners[5] = {a, b, c, d, a};
  Point crossings[4];
  int count = 0;
  for (int e = 0; e < 4; ++e) {
    const int p = corners[e], q = corners[e + 1];
    const float vp = cornerValues_[p], vq = cornerValues_[q];
    if (!(vp * vq < 0.0f)) continue;
    // P + (Q - P) vP / (vP - vQ): Q - P is a unit step along one axis, so
    // only that coordinate moves, by exactly +-(vP / (vP - vQ)).
    const int* cp = cellCorners_[p];
    const int* cq = cellCorners_[q];
    const float t = vp / (vp - vq);
    Point& pt = crossings[count++];
    pt.x = static_cast<float>(cp[0]);
    pt.y = static_cast<float>(cp[1]);
    pt.z = static_cast<float>(cp[2]);
    if (cq[0] != cp[0]) pt.x += cq[0] > cp[0] ? t : -t;
    if (cq[1] != cp[1]) pt.y += cq[1] > cp[1] ? t : -t;
    if (cq[2] != cp[2]) pt.z += cq[2] > cp[2] ? t : -t;
    pt.light = 0.0f;
    if (lightFactor != 0.0f) pt.light = std::clamp(lightAt(pt.x, pt.y, pt.z), 0.0f, 1.0f);
  }
  if (count == 2) {
    segments_[segmentCount_++] = {crossings[0], crossings[1]};
    return true;
  }
  if (count == 4) {
    segments_[segmentCount_++] = {crossings[0], crossings[1]};
    segments_[segmentCount_++] = {crossings[2], crossings[3]};
    return true;
  }
  return false;
}

void BlobSurface::buildCellPolygon() {
  for (int m = 1; m < segmentCount_; ++m) {
    const Point e = segments_[m - 1].end;
    for (int c = m; c < segmentCount_; ++c) {
      const Segment s = segments_[c];
      if (pointsMatch(s.start.x, s.start.y, s.start.z, e.x, e.y, e.z)) {
        segments_[c] = segments_[m];
        segments_[m] = s;
        break;
      }
      if (pointsMatch(s.end.x, s.end.y, s.end.z, e.x, e.y, e.z)) {
        // Written in this order so that c == m leaves the segment reversed.
        segments_[c] = segments_[m];
        segments_[m] = {s.end, s.start};
        break;
      }
    }
  }
  // Vertices go to the front of the polygon's list: reverse chain order.
  polygonStart_.push_back(static_cast<uint32_t>(vertices_.size()));
  for (int s = segmentCount_ - 1; s >= 0; --s) {
    const Point& p = segments_[s].start;
    vertices_.push_back({p.x, p.y, p.z, p.light, {0.0f, 0.0f, 0.0f}});
  }
}

void BlobSurface::walkSurface(int i, int j, int k) {
  if (i < 0 || j < 0 || k < 0 || i >= nx_ || j >= ny_ || k >= nz_) return;
  BuildScratch& sc = scratch();
  if (sc.slots[slotIndex(i, j, k, nx_, ny_)].visitedStamp == sc.stamp) return;
  queueCell(i, j, k);
  // The list's front is its back here: cells found while processing one
  // cell are pushed after it is taken off, so the last found runs next.
  std::vector<Cell>& work = sc.workList;
  while (!work.empty()) {
    const Cell cell = work.back();
    work.pop_back();
    for (int n = 0; n < 8; ++n) {
      cellCorners_[n][0] = cell.i + kCornerOffsets[n][0];
      cellCorners_[n][1] = cell.j + kCornerOffsets[n][1];
      cellCorners_[n][2] = cell.k + kCornerOffsets[n][2];
      cornerValues_[n] = fieldAt(cellCorners_[n][0], cellCorners_[n][1], cellCorners_[n][2]);
    }
    segmentCount_ = 0;
    for (const Face& f : kFaces) {
      if (!faceSegments(f.corners[0], f.corners[1], f.corners[2], f.corners[3])) continue;
      const int ni = cell.i + f.di, nj = cell.j + f.dj, nk = cell.k + f.dk;
      // Only the stepped axis changes; low steps in y and z stop at layer 1.
      const bool inside = f.di != 0   ? ni >= 0 && ni < nx_
                          : f.dk != 0 ? nk >= 1 && nk < nz_
                                      : nj >= 1 && nj < ny_;
      if (!inside) continue;
      if (sc.slots[slotIndex(ni, nj, nk, nx_, ny_)].visitedStamp == sc.stamp) continue;
      queueCell(ni, nj, nk);
    }
    if (segmentCount_ > 0) buildCellPolygon();
  }
}

void BlobSurface::computeNormals() {
  for (BlobVertex& v : vertices_) {
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (auto b = blobs_.rbegin(); b != blobs_.rend(); ++b) {
      const float dx = v.x - b->x, dy = v.y - b->y, dz = v.z - b->z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      // A vertex on a blob's centre has no direction from it: skip the term.
      if (d2 == 0.0f) continue;
      const float w = 2.0f / (d2 * d2);
      n[0] += dx * w;
      n[1] += dy * w;
      n[2] += dz * w;
    }
    v.normal[0] = n[0];
    v.normal[1] = n[1];
    v.normal[2] = n[2];
  }
}

void BlobSurface::polygonize() {
  reset();
  for (auto b = blobs_.rbegin(); b != blobs_.rend(); ++b) {
    if (!(b->strength > 0.0f)) continue;
    int i0, j0, k0;
    if (!truncToInt(b->x, &i0) || !truncToInt(b->y, &j0) || !truncToInt(b->z, &k0)) continue;
    if (j0 < 0 || j0 >= ny_ || k0 < 0 || k0 >= nz_) continue;
    // Seeds outside the grid are ignored, so the line is clipped to it.
    const float limit = static_cast<float>(i0) + b->radius + 1.0f;
    for (int i = std::max(i0, 0); i < nx_ && static_cast<float>(i) < limit; ++i) {
      walkSurface(i, j0, k0);
    }
  }
  computeNormals();
  dirty_ = false;
}

void BlobSurface::draw() {
  if (dirty_) polygonize();
  glEnable(GL_NORMALIZE);
  const float cx = static_cast<float>(cx_), cy = static_cast<float>(cy_),
              cz = static_cast<float>(cz_);
  for (int p = 0; p < polygonCount(); ++p) {
    const BlobPolygon poly = polygon(p);
    glBegin(primitive);
    for (int n = 0; n < poly.count; ++n) {
      const BlobVertex& v = poly.vertices[n];
      if (lightFactor != 0.0f) {
        const float l = lightFactor * v.light;
        glColor4f(l, l, l, l);
      }
      glNormal3f(v.normal[0], v.normal[1], v.normal[2]);
      glVertex3f((v.x - cx) * scale[0], (v.y - cy) * scale[1], -((v.z - cz) * scale[2]));
    }
    glEnd();
  }
}

int BlobSurface::polygonCount() const { return static_cast<int>(polygonStart_.size()); }

int BlobSurface::vertexCount() const { return static_cast<int>(vertices_.size()); }

BlobPolygon BlobSurface::polygon(int index) const {
  // Polygons are kept in build order; the newest is drawn first.
  const size_t p = polygonStart_.size() - 1 - static_cast<size_t>(index);
  const uint32_t begin = polygonStart_[p];
  const uint32_t end =
      p + 1 < polygonStart_.size() ? polygonStart_[p + 1] : static_cast<uint32_t>(vertices_.size());
  return {vertices_.data() + begin, static_cast<int>(end - begin)};
}
