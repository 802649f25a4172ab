// meshgen OUTDIR: writes the show's OBJ meshes (torus, trefoil knot, faceted
// gem, rounded cube) as triangles with texture coordinates and normals, in the
// subset the engine reads. Sized to about 1.5 units across the widest radius.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 normalised(V3 a) {
  double l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1 / l) : V3{0, 0, 1};
}

struct Mesh {
  std::vector<V3> positions, normals;
  std::vector<std::pair<double, double>> uvs;
  std::vector<int> corners;  // one vertex index per corner; v, vt and vn share it

  int vertex(V3 p, V3 n, double u, double v) {
    positions.push_back(p);
    normals.push_back(normalised(n));
    uvs.push_back({u, v});
    return int(positions.size());
  }
  void triangle(int a, int b, int c) { corners.insert(corners.end(), {a, b, c}); }
  void quad(int a, int b, int c, int d) {
    triangle(a, b, c);
    triangle(a, c, d);
  }
};

bool save(const Mesh& m, const std::string& path, const char* title) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "# %s\n# %zu vertices, %zu triangles\n", title, m.positions.size(), m.corners.size() / 3);
  for (const V3& p : m.positions) std::fprintf(f, "v %.5f %.5f %.5f\n", p.x, p.y, p.z);
  for (const auto& t : m.uvs) std::fprintf(f, "vt %.5f %.5f\n", t.first, t.second);
  for (const V3& n : m.normals) std::fprintf(f, "vn %.5f %.5f %.5f\n", n.x, n.y, n.z);
  for (size_t i = 0; i < m.corners.size(); i += 3)
    std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", m.corners[i], m.corners[i], m.corners[i], m.corners[i + 1],
                 m.corners[i + 1], m.corners[i + 1], m.corners[i + 2], m.corners[i + 2], m.corners[i + 2]);
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// A closed tube: rings around `centre(t)` for t in [0, 1), each ring using the
// frame built from the curve's tangent and a fixed reference axis. Seam
// vertices are duplicated so the texture coordinates run 0..repeat.
template <typename Curve>
Mesh tube(Curve centre, double radius, int along, int around, double repeatAlong, double repeatAround, V3 up) {
  Mesh m;
  std::vector<int> index((along + 1) * (around + 1));
  for (int i = 0; i <= along; ++i) {
    double t = double(i % along) / along;
    V3 c = centre(t);
    V3 tangent = normalised(centre(t + 1e-4) - centre(t - 1e-4));
    V3 side = normalised(cross(tangent, up));
    V3 normal = cross(side, tangent);
    for (int j = 0; j <= around; ++j) {
      double a = 2 * kPi * (j % around) / around;
      V3 n = side * std::cos(a) + normal * std::sin(a);
      index[i * (around + 1) + j] =
          m.vertex(c + n * radius, n, repeatAlong * i / along, repeatAround * j / around);
    }
  }
  for (int i = 0; i < along; ++i)
    for (int j = 0; j < around; ++j) {
      int a = index[i * (around + 1) + j], b = index[(i + 1) * (around + 1) + j];
      int c = index[(i + 1) * (around + 1) + j + 1], d = index[i * (around + 1) + j + 1];
      m.quad(a, d, c, b);
    }
  return m;
}

Mesh torus() {
  auto ring = [](double t) { return V3{1.1 * std::cos(2 * kPi * t), 1.1 * std::sin(2 * kPi * t), 0}; };
  return tube(ring, 0.45, 64, 24, 4, 1, {0, 0, 1});
}

Mesh knot() {
  // Trefoil: its tangent is never parallel to z, so z works as the reference.
  auto trefoil = [](double t) {
    double a = 2 * kPi * t;
    return V3{std::sin(a) + 2 * std::sin(2 * a), std::cos(a) - 2 * std::cos(2 * a), -std::sin(3 * a)} * 0.45;
  };
  return tube(trefoil, 0.2, 240, 14, 12, 1, {0, 0, 1});
}

Mesh gem() {
  // A brilliant-like cut: table on top, crown down to the girdle, pavilion to a
  // point. Every facet gets its own vertices and flat normal.
  Mesh m;
  const int sides = 12;
  const double table = 0.7, girdle = 1.3, crownY = 0.5, girdleY = 0.1, tipY = -1.2;
  auto at = [&](double r, double y, int k, double turn) {
    double a = 2 * kPi * (k + turn) / sides;
    return V3{r * std::cos(a), y, r * std::sin(a)};
  };
  auto uv = [](V3 p) { return std::make_pair(p.x * 0.5 + 0.5, p.z * 0.5 + 0.5); };
  auto facet = [&](std::vector<V3> pts) {
    V3 n = normalised(cross(pts[1] - pts[0], pts[2] - pts[0]));
    std::vector<int> ids;
    for (V3 p : pts) {
      auto t = uv(p);
      ids.push_back(m.vertex(p, n, t.first, t.second));
    }
    for (size_t i = 1; i + 1 < ids.size(); ++i) m.triangle(ids[0], ids[i], ids[i + 1]);
  };
  V3 top{0, crownY, 0}, tip{0, tipY, 0};
  for (int k = 0; k < sides; ++k) {
    facet({top, at(table, crownY, k + 1, 0), at(table, crownY, k, 0)});
    facet({at(table, crownY, k, 0), at(table, crownY, k + 1, 0), at(girdle, girdleY, k, 0.5)});
    facet({at(table, crownY, k, 0), at(girdle, girdleY, k, 0.5), at(girdle, girdleY, k - 1, 0.5)});
    facet({at(girdle, girdleY, k - 1, 0.5), at(girdle, girdleY, k, 0.5), at(girdle, 0.0, k, 0.5),
           at(girdle, 0.0, k - 1, 0.5)});
    facet({at(girdle, 0.0, k - 1, 0.5), at(girdle, 0.0, k, 0.5), tip});
  }
  return m;
}

Mesh roundedCube() {
  // Each face of a cube is a grid; points are pulled onto a box with rounded
  // edges: the inner box of half-size `core` plus a shell of radius `round`.
  Mesh m;
  const int n = 12;
  const double core = 0.75, round = 0.45;
  const V3 axes[6][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                         {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
                         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  for (const auto& face : axes) {
    V3 u = face[0], v = face[1], w = face[2];
    std::vector<int> index((n + 1) * (n + 1));
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        double s = 2.0 * i / n - 1, t = 2.0 * j / n - 1;
        // Spread the grid towards the edges so the rounding gets rows.
        s = std::sin(s * kPi / 2), t = std::sin(t * kPi / 2);
        V3 q = u * s + v * t + w;
        q = q * (core + round);
        V3 c{std::fmax(-core, std::fmin(core, q.x)), std::fmax(-core, std::fmin(core, q.y)),
             std::fmax(-core, std::fmin(core, q.z))};
        V3 d = normalised(q - c);
        index[i * (n + 1) + j] = m.vertex(c + d * round, d, double(i) / n, double(j) / n);
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        m.quad(index[i * (n + 1) + j], index[(i + 1) * (n + 1) + j], index[(i + 1) * (n + 1) + j + 1],
               index[i * (n + 1) + j + 1]);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshgen OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  struct Item {
    const char* name;
    Mesh mesh;
    const char* title;
  } items[] = {{"torus.obj", torus(), "torus, major radius 1.1, tube 0.45"},
               {"knot.obj", knot(), "trefoil knot tube"},
               {"gem.obj", gem(), "faceted gem, flat facets"},
               {"rcube.obj", roundedCube(), "cube with rounded edges"}};
  for (const Item& item : items)
    if (!save(item.mesh, dir + "/" + item.name, item.title)) {
      std::fprintf(stderr, "meshgen: cannot write %s/%s\n", dir.c_str(), item.name);
      return 1;
    }
  return 0;
}
