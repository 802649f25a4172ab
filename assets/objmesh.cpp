// Reads OBJ text as modellers write it into an ObjMesh in two passes (count
// the keyword lines, then read them), splitting polygons into triangles and
// making what a file leaves out, and draws the mesh one polygon per face.
#include "assets/objmesh.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/printable.h"

namespace {

enum Kind { kPosition, kTexCoord, kNormal, kFace, kOther };
constexpr const char* kKeywords[] = {"v", "vt", "vn", "f"};
constexpr const char* kIndexNames[] = {"position", "texture", "normal"};
constexpr const char* kArrayNames[] = {"positions", "texture coordinates", "normals", "faces"};
// Ear clipping costs up to the cube of the corners; past this a polygon is
// split as a fan from its first corner (right for convex ones).
constexpr size_t kMaxEarClipCorners = 512;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One line of the text, without its newline.
struct Line {
  const char* p;
  const char* end;
  uint32_t number;
};

void skipBlanks(Line& line) {
  while (line.p < line.end && isBlank(*line.p)) ++line.p;
}

std::string_view nextWord(Line& line) {
  skipBlanks(line);
  const char* start = line.p;
  while (line.p < line.end && !isBlank(*line.p)) ++line.p;
  return {start, size_t(line.p - start)};
}

Kind kindOf(std::string_view word) {
  for (int k = 0; k < 4; ++k) {
    if (word == kKeywords[k]) return Kind(k);
  }
  return kOther;
}

// Tokens go into messages; keep control bytes out of the terminal.
std::string quoted(std::string_view token) { return "\"" + printable(token) + "\""; }

bool fail(std::string* error, uint32_t line, const std::string& reason) {
  if (error) *error = std::to_string(line) + ": " + reason;
  return false;
}

// A number as C's strtof reads it (decimal, exponent, hexadecimal), from the
// start of the word; what follows it in the word is ignored, as exporters
// write "3.1+e2" and older readers took the 3.1. Infinite or NaN values
// would draw garbage, so they are refused.
bool readNumber(std::string_view word, float* value) {
  std::string copy(word);
  char* stop = nullptr;
  errno = 0;
  float parsed = std::strtof(copy.c_str(), &stop);
  if (stop == copy.c_str() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// `need` numbers, then up to `count` in all (missing optional ones stay 0).
bool readFloats(Line& line, const char* keyword, int need, int count, float* out, std::string* error) {
  for (int k = 0; k < count; ++k) {
    std::string_view word = nextWord(line);
    if (word.empty() || word[0] == '#') {
      if (k >= need) {
        out[k] = 0.0f;
        continue;
      }
      return fail(error, line.number,
                  quoted(keyword) + " needs " + std::to_string(need) + " numbers, found " +
                      std::to_string(k));
    }
    if (!readNumber(word, &out[k])) {
      return fail(error, line.number, "unreadable number " + quoted(word));
    }
  }
  return true;  // further values on the line are ignored
}

// The corner's text from its start to the end of the word being read.
std::string cornerText(const char* start, const Line& line) {
  const char* stop = line.p;
  while (stop < line.end && !isBlank(*stop)) ++stop;
  return quoted({start, size_t(stop - start)});
}

bool startsIndex(const Line& line) {
  return line.p < line.end && (isDigit(*line.p) || *line.p == '-' || *line.p == '+');
}

// A separator: any one non-blank character that cannot start an index or a comment.
bool atSeparator(Line& line) {
  skipBlanks(line);
  return line.p < line.end && !startsIndex(line) && *line.p != '#';
}

// Reads one signed index and resolves it: positive counts from the file's
// first element, negative back from the last one read so far.
bool readIndex(Line& line, const char* start, int k, const uint32_t totals[3], const uint32_t sofar[3],
               uint32_t* out, std::string* error) {
  bool negative = false;
  if (*line.p == '-' || *line.p == '+') negative = *line.p++ == '-';
  if (line.p == line.end || !isDigit(*line.p)) {
    return fail(error, line.number, "corner " + cornerText(start, line) + " has an unreadable index");
  }
  uint64_t value = 0;
  while (line.p < line.end && isDigit(*line.p)) {
    value = value * 10 + uint64_t(*line.p - '0');
    if (value > UINT32_MAX) value = uint64_t(UINT32_MAX) + 1;  // stays out of range
    ++line.p;
  }
  if (value == 0) {
    return fail(error, line.number, "corner " + cornerText(start, line) + " has index 0");
  }
  if (negative) {
    if (value > sofar[k]) {
      return fail(error, line.number,
                  "corner " + cornerText(start, line) + " has a relative " + kIndexNames[k] +
                      " index before the first of the " + std::to_string(sofar[k]) + " " + kArrayNames[k] +
                      " read so far");
    }
    *out = uint32_t(sofar[k] - value + 1);
    return true;
  }
  if (value > totals[k]) {
    return fail(error, line.number,
                "corner " + cornerText(start, line) + " has a " + kIndexNames[k] + " index beyond the " +
                    std::to_string(totals[k]) + " " + kArrayNames[k]);
  }
  *out = uint32_t(value);
  return true;
}

// One corner: position[/[texture][/normal]], blanks allowed around the
// separators. Missing texture or normal indices are left 0.
bool readCorner(Line& line, const uint32_t totals[3], const uint32_t sofar[3], uint32_t out[3],
                std::string* error) {
  const char* start = line.p;
  out[0] = out[1] = out[2] = 0;
  if (!readIndex(line, start, 0, totals, sofar, &out[0], error)) return false;
  const char* afterPosition = line.p;
  if (!atSeparator(line)) {
    line.p = afterPosition;
    return true;
  }
  ++line.p;
  skipBlanks(line);
  if (startsIndex(line)) {
    if (!readIndex(line, start, 1, totals, sofar, &out[1], error)) return false;
    const char* afterTexture = line.p;
    if (!atSeparator(line)) {
      line.p = afterTexture;
      return true;
    }
    ++line.p;
    skipBlanks(line);
  } else if (line.p < line.end && !isBlank(*line.p) && *line.p != '#') {
    ++line.p;  // the second separator of "v//n"
    skipBlanks(line);
  } else {
    return fail(error, line.number, "corner " + cornerText(start, line) + " ends in a separator");
  }
  if (!startsIndex(line)) {
    return fail(error, line.number, "corner " + cornerText(start, line) + " lacks its normal index");
  }
  return readIndex(line, start, 2, totals, sofar, &out[2], error);
}

struct Vec3 {
  double x, y, z;
};

Vec3 positionAt(const std::vector<float>& positions, uint32_t index) {
  const float* p = &positions[size_t(index - 1) * 3];
  return {p[0], p[1], p[2]};
}

// Splits a polygon (corner indices into `corners`) into triangles that keep
// its winding: ears clipped in the plane of its Newell normal, so concave
// outlines come out right.
void triangulate(const std::vector<std::array<uint32_t, 3>>& corners, const std::vector<float>& positions,
                 std::vector<ObjFace>* faces) {
  auto emit = [&](size_t a, size_t b, size_t c) {
    ObjFace face;
    for (int k = 0; k < 3; ++k) {
      face.corner[0][k] = corners[a][k];
      face.corner[1][k] = corners[b][k];
      face.corner[2][k] = corners[c][k];
    }
    faces->push_back(face);
  };
  const size_t n = corners.size();
  if (n == 3 || n > kMaxEarClipCorners) {
    for (size_t i = 1; i + 1 < n; ++i) emit(0, i, i + 1);
    return;
  }
  std::vector<Vec3> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = positionAt(positions, corners[i][0]);
  Vec3 normal{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const Vec3& a = p[i];
    const Vec3& b = p[(i + 1) % n];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  // Drop the axis the polygon faces most; orient the 2D outline counter-clockwise.
  double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  int drop = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
  double sign = (drop == 0 ? normal.x : drop == 1 ? normal.y : normal.z) < 0 ? -1.0 : 1.0;
  std::vector<std::array<double, 2>> q(n);
  for (size_t i = 0; i < n; ++i) {
    if (drop == 0) q[i] = {p[i].y, p[i].z};
    else if (drop == 1) q[i] = {p[i].z, p[i].x};
    else q[i] = {p[i].x, p[i].y};
    q[i][1] *= sign;
  }
  auto area2 = [&](size_t a, size_t b, size_t c) {
    return (q[b][0] - q[a][0]) * (q[c][1] - q[a][1]) - (q[b][1] - q[a][1]) * (q[c][0] - q[a][0]);
  };
  std::vector<size_t> ring(n);
  for (size_t i = 0; i < n; ++i) ring[i] = i;
  while (ring.size() > 3) {
    const size_t m = ring.size();
    size_t ear = m;
    // From the second corner on, so a convex polygon becomes a fan from its first.
    for (size_t step = 1; step <= m && ear == m; ++step) {
      const size_t i = step % m;
      size_t a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
      if (area2(a, b, c) <= 0) continue;  // reflex or flat corner
      bool empty = true;
      for (size_t j = 0; j < m && empty; ++j) {
        size_t v = ring[j];
        if (v == a || v == b || v == c) continue;
        if (area2(a, b, v) >= 0 && area2(b, c, v) >= 0 && area2(c, a, v) >= 0) empty = false;
      }
      if (empty) ear = i;
    }
    // A flat or self-crossing outline has no ear: cut at the first corner
    // so the loop still ends.
    if (ear == m) ear = 1 % m;
    emit(ring[(ear + m - 1) % m], ring[ear], ring[(ear + 1) % m]);
    ring.erase(ring.begin() + std::ptrdiff_t(ear));
  }
  emit(ring[0], ring[1], ring[2]);
}

// Calls visit(line) for every line of the text; stops at the first false.
// `lineCount` gets the number of lines seen.
template <class Visit>
bool forEachLine(const char* text, uint32_t size, uint32_t* lineCount, Visit visit) {
  const char* p = text;
  const char* end = text + size;
  uint32_t number = 0;
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!lineEnd) lineEnd = end;
    ++number;
    *lineCount = number;
    size_t length = size_t(lineEnd - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    Line line{p, p + length, number};
    if (!visit(line)) return false;
    p = lineEnd < end ? lineEnd + 1 : end;
  }
  return true;
}

// Normals for the corners that have none: each place's is the sum of the
// normals of the polygons around it (Newell's, so weighted by their area),
// shared by every position written at that place, so a mesh split along its
// texture seams is still smooth.
void makeNormals(std::vector<std::array<uint32_t, 3>>& corners,
                 const std::vector<std::pair<uint32_t, uint32_t>>& polygons, const std::vector<float>& positions,
                 std::vector<float>* normals) {
  const uint32_t base = uint32_t(normals->size() / 3);
  std::map<std::array<float, 3>, uint32_t> places;
  std::vector<uint32_t> placeOf(positions.size() / 3);
  for (size_t i = 0; i < placeOf.size(); ++i) {
    std::array<float, 3> at = {positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]};
    placeOf[i] = places.emplace(at, uint32_t(places.size())).first->second;
  }
  std::vector<Vec3> sums(places.size(), Vec3{0, 0, 0});
  for (const auto& [first, count] : polygons) {
    bool needed = false;
    for (uint32_t i = 0; i < count; ++i) needed |= corners[first + i][2] == 0;
    if (!needed) continue;
    Vec3 n{0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
      Vec3 a = positionAt(positions, corners[first + i][0]);
      Vec3 b = positionAt(positions, corners[first + (i + 1) % count][0]);
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    for (uint32_t i = 0; i < count; ++i) {
      Vec3& sum = sums[placeOf[corners[first + i][0] - 1]];
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
  }
  for (const Vec3& sum : sums) {
    double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    Vec3 n = length > 0 ? Vec3{sum.x / length, sum.y / length, sum.z / length} : Vec3{0, 0, 1};
    normals->insert(normals->end(), {float(n.x), float(n.y), float(n.z)});
  }
  for (auto& corner : corners)
    if (!corner[2]) corner[2] = base + placeOf[corner[0] - 1] + 1;
}

template <class T>
T* copyOut(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* out = new T[v.size()];
  std::copy(v.begin(), v.end(), out);
  return out;
}

}  // namespace

void freeObjMesh(ObjMesh* mesh) {
  delete[] mesh->positions;
  delete[] mesh->texCoords;
  delete[] mesh->normals;
  delete[] mesh->faces;
  mesh->positions = mesh->texCoords = mesh->normals = nullptr;
  mesh->faces = nullptr;
  mesh->faceCount = mesh->positionCount = mesh->texCoordCount = mesh->normalCount = 0;
}

bool readObjMesh(ObjMesh* mesh, const char* text, uint32_t size, std::string* error) {
  mesh->faceCount = 0;
  if (text == nullptr) size = 0;

  // Counting pass: only a line's first word is a keyword. Positive indices
  // may point ahead, so the totals come first.
  if (size >= 2 && ((uint8_t(text[0]) == 0xfe && uint8_t(text[1]) == 0xff) ||
                    (uint8_t(text[0]) == 0xff && uint8_t(text[1]) == 0xfe))) {
    return fail(error, 1, "UTF-16 text; save the mesh as UTF-8 or ASCII");
  }
  // Editors on some systems start UTF-8 text with a byte order mark.
  if (size >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0) text += 3, size -= 3;
  uint32_t counts[4] = {0, 0, 0, 0};
  uint32_t lineCount = 0;
  bool linesOrPoints = false;
  bool ok = forEachLine(text, size, &lineCount, [&](Line& line) {
    std::string_view word = nextWord(line);
    Kind kind = kindOf(word);
    linesOrPoints |= word == "l" || word == "p";
    if (kind == kOther) return true;
    if (counts[kind] == kMaxObjElements) {
      return fail(error, line.number,
                  quoted(kKeywords[kind]) + " beyond the " + std::to_string(kMaxObjElements) + " " +
                      kArrayNames[kind] + " a mesh may have");
    }
    ++counts[kind];
    return true;
  });
  if (!ok) return false;
  if (counts[kFace] == 0) {
    return fail(error, lineCount > 0 ? lineCount : 1,
                linesOrPoints ? "no faces (\"l\" lines and \"p\" points are not drawn)" : "no faces");
  }

  std::vector<float> positions, texCoords, normals;
  positions.reserve(size_t(counts[kPosition]) * 3);
  texCoords.reserve(size_t(counts[kTexCoord]) * 2);
  normals.reserve(size_t(counts[kNormal]) * 3);
  std::vector<ObjFace> faces;
  std::vector<std::array<uint32_t, 3>> corners;
  // Positive indices may point past the positions read so far, so polygons
  // are split once the whole file is read: their corners wait here, flat.
  std::vector<std::array<uint32_t, 3>> pendingCorners;
  std::vector<std::pair<uint32_t, uint32_t>> pending;  // first corner, corner count
  uint64_t triangles = 0;
  bool anyWithoutTexture = false, anyWithoutNormal = false;

  ok = forEachLine(text, size, &lineCount, [&](Line& line) {
    float values[3];
    switch (kindOf(nextWord(line))) {
      case kPosition:
        if (!readFloats(line, "v", 3, 3, values, error)) return false;
        positions.insert(positions.end(), values, values + 3);
        return true;
      case kTexCoord:
        if (!readFloats(line, "vt", 1, 2, values, error)) return false;
        texCoords.insert(texCoords.end(), values, values + 2);
        return true;
      case kNormal:
        if (!readFloats(line, "vn", 3, 3, values, error)) return false;
        normals.insert(normals.end(), values, values + 3);
        return true;
      case kFace: {
        const uint32_t totals[3] = {counts[kPosition], counts[kTexCoord], counts[kNormal]};
        const uint32_t sofar[3] = {uint32_t(positions.size() / 3), uint32_t(texCoords.size() / 2),
                                   uint32_t(normals.size() / 3)};
        corners.clear();
        for (;;) {
          skipBlanks(line);
          if (!startsIndex(line)) break;  // the end, a comment or a word after the corners
          std::array<uint32_t, 3> corner;
          if (!readCorner(line, totals, sofar, corner.data(), error)) return false;
          anyWithoutTexture |= corner[1] == 0;
          anyWithoutNormal |= corner[2] == 0;
          corners.push_back(corner);
        }
        if (corners.size() < 3) {
          return fail(error, line.number, "\"f\" needs 3 corners, found " + std::to_string(corners.size()));
        }
        triangles += corners.size() - 2;
        if (triangles > kMaxObjElements) {
          return fail(error, line.number,
                      "faces beyond the " + std::to_string(kMaxObjElements) + " triangles a mesh may have");
        }
        pending.push_back({uint32_t(pendingCorners.size()), uint32_t(corners.size())});
        pendingCorners.insert(pendingCorners.end(), corners.begin(), corners.end());
        return true;
      }
      case kOther:
        return true;
    }
    return true;
  });
  if (!ok) return false;
  if (anyWithoutTexture) {
    // One texture coordinate (0, 0) for every corner that names none.
    texCoords.insert(texCoords.end(), {0.0f, 0.0f});
    const uint32_t zero = uint32_t(texCoords.size() / 2);
    for (auto& corner : pendingCorners)
      if (!corner[1]) corner[1] = zero;
  }
  if (anyWithoutNormal) makeNormals(pendingCorners, pending, positions, &normals);
  faces.reserve(size_t(triangles));
  for (const auto& [first, count] : pending) {
    corners.assign(pendingCorners.begin() + first, pendingCorners.begin() + first + count);
    triangulate(corners, positions, &faces);
  }
  pendingCorners = {};

  mesh->positionCount = uint32_t(positions.size() / 3);
  mesh->texCoordCount = uint32_t(texCoords.size() / 2);
  mesh->normalCount = uint32_t(normals.size() / 3);
  mesh->faceCount = uint32_t(faces.size());
  mesh->positions = copyOut(positions);
  mesh->texCoords = copyOut(texCoords);
  mesh->normals = copyOut(normals);
  mesh->faces = copyOut(faces);
  return true;
}

void loadObjMesh(ObjMesh* mesh, const char* memberName, const char* text, uint32_t size) {
  std::string error;
  if (!readObjMesh(mesh, text, size, &error)) {
    std::fprintf(stderr, "%s:%s\n", printable(memberName).c_str(), error.c_str());
    fatalError("Data File Corrupted");
  }
}

void drawObjMesh(const ObjMesh* mesh) {
  for (uint32_t f = 0; f < mesh->faceCount; ++f) {
    const ObjFace& face = mesh->faces[f];
    glBegin(GL_POLYGON);
    for (const uint32_t* corner : face.corner) {
      const float* t = &mesh->texCoords[size_t(corner[1] - 1) * 2];
      const float* n = &mesh->normals[size_t(corner[2] - 1) * 3];
      const float* v = &mesh->positions[size_t(corner[0] - 1) * 3];
      glTexCoord2f(t[0], t[1]);
      glNormal3f(n[0], n[1], n[2]);
      glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
  }
}
