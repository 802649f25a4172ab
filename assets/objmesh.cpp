// Reads OBJ text into an ObjMesh in two passes (count the keyword lines, then
// fill the arrays) and draws the mesh one polygon per face.
#include "assets/objmesh.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/printable.h"

namespace {

constexpr size_t kMaxLine = 255;

enum Kind { kPosition, kTexCoord, kNormal, kFace, kOther };
constexpr const char* kKeywords[] = {"v", "vt", "vn", "f"};
constexpr const char* kIndexNames[] = {"position", "texture", "normal"};
constexpr const char* kArrayNames[] = {"positions", "texture coordinates", "normals", "faces"};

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

bool readFloats(Line& line, const char* keyword, int count, float* out, std::string* error) {
  for (int k = 0; k < count; ++k) {
    std::string_view word = nextWord(line);
    if (word.empty()) {
      return fail(error, line.number,
                  quoted(keyword) + " needs " + std::to_string(count) + " numbers, found " +
                      std::to_string(k));
    }
    if (!parseDecimalFloat(word, &out[k])) {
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

// position, separator, texture, separator, normal; separators are any single
// non-blank character other than a digit, blanks around them are allowed.
bool readCorner(Line& line, const uint32_t counts[3], uint32_t out[3], std::string* error) {
  const char* start = line.p;
  for (int k = 0; k < 3; ++k) {
    skipBlanks(line);
    if (k > 0) {
      if (line.p == line.end || isDigit(*line.p)) {
        return fail(error, line.number,
                    "corner " + cornerText(start, line) +
                        " lacks an index (position/texture/normal needed)");
      }
      ++line.p;
      skipBlanks(line);
    }
    if (line.p < line.end && (*line.p == '-' || *line.p == '+')) {
      return fail(error, line.number,
                  "corner " + cornerText(start, line) + " has a signed (relative) index");
    }
    if (line.p == line.end || !isDigit(*line.p)) {
      return fail(error, line.number,
                  "corner " + cornerText(start, line) +
                      " lacks an index (position/texture/normal needed)");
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
    if (value > counts[k]) {
      return fail(error, line.number,
                  "corner " + cornerText(start, line) + " has a " + kIndexNames[k] +
                      " index beyond the " + std::to_string(counts[k]) + " " + kArrayNames[k]);
    }
    out[k] = uint32_t(value);
  }
  return true;
}

// Calls visit(line) for every line of the text; stops at the first false.
// `lineCount` gets the number of lines seen.
template <class Visit>
bool forEachLine(const char* text, uint32_t size, uint32_t* lineCount, std::string* error,
                 Visit visit) {
  const char* p = text;
  const char* end = text + size;
  uint32_t number = 0;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    ++number;
    *lineCount = number;
    size_t length = size_t(lineEnd - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    if (length > kMaxLine) {
      return fail(error, number,
                  "line longer than " + std::to_string(kMaxLine) + " characters, starting " +
                      quoted({p, 24}));
    }
    Line line{p, p + length, number};
    if (!visit(line)) return false;
    p = lineEnd < end ? lineEnd + 1 : end;
  }
  return true;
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

  // Counting pass: only a line's first word is a keyword.
  uint32_t counts[4] = {0, 0, 0, 0};
  uint32_t lineCount = 0;
  bool ok = forEachLine(text, size, &lineCount, error, [&](Line& line) {
    Kind kind = kindOf(nextWord(line));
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
  if (counts[kFace] == 0) return fail(error, lineCount > 0 ? lineCount : 1, "no faces");

  mesh->positionCount = counts[kPosition];
  mesh->texCoordCount = counts[kTexCoord];
  mesh->normalCount = counts[kNormal];
  mesh->faceCount = counts[kFace];
  mesh->positions = counts[kPosition] ? new float[size_t(counts[kPosition]) * 3] : nullptr;
  mesh->texCoords = counts[kTexCoord] ? new float[size_t(counts[kTexCoord]) * 2] : nullptr;
  mesh->normals = counts[kNormal] ? new float[size_t(counts[kNormal]) * 3] : nullptr;
  mesh->faces = new ObjFace[counts[kFace]];

  // Reading pass over the same keyword lines.
  uint32_t next[4] = {0, 0, 0, 0};
  ok = forEachLine(text, size, &lineCount, error, [&](Line& line) {
    switch (kindOf(nextWord(line))) {
      case kPosition:
        return readFloats(line, "v", 3, &mesh->positions[size_t(next[kPosition]++) * 3], error);
      case kTexCoord:
        return readFloats(line, "vt", 2, &mesh->texCoords[size_t(next[kTexCoord]++) * 2], error);
      case kNormal:
        return readFloats(line, "vn", 3, &mesh->normals[size_t(next[kNormal]++) * 3], error);
      case kFace: {
        ObjFace& face = mesh->faces[next[kFace]++];
        for (int k = 0; k < 3; ++k) {
          skipBlanks(line);
          if (line.p == line.end) {
            return fail(error, line.number,
                        "\"f\" needs 3 corners, found " + std::to_string(k));
          }
          if (!readCorner(line, counts, face.corner[k], error)) return false;
        }
        return true;  // a fourth corner and anything after it is dropped
      }
      case kOther:
        return true;
    }
    return true;
  });
  if (!ok) {
    freeObjMesh(mesh);
    return false;
  }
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
