// The profile's plot, drawn with cairo: frame time (ms) over music time
// (m:ss; over a long range each few pixels' mean on top of every frame), the
// show's bars when it has a tempo, dashed lines at the 60 and 30 frames a
// second budgets, and the worst seconds shaded and labelled with their
// heaviest script lines. One drawing serves both the PNG and the SVG surface.
#include <cairo-svg.h>
#include <cairo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "commands/commands.h"

namespace {

constexpr double kLeft = 70, kRight = 24, kTop = 44, kBottom = 52;

struct Frame {
  double x0, y0, w, h;  // the plotting area
  double fromMs, toMs, maxMs;
  double x(double ms) const { return x0 + (ms - fromMs) / std::max(1.0, toMs - fromMs) * w; }
  double y(double ms) const { return y0 + h - std::min(ms, maxMs) / maxMs * h; }
};

// A round step for about `count` ticks over `span`.
double tickStep(double span, int count) {
  double raw = span / count;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double k : {1.0, 2.0, 5.0, 10.0})
    if (k * power >= raw) return k * power;
  return 10 * power;
}

std::string minutesSeconds(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", ms / 60000, ms / 1000 % 60);
  return text;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double alignX, double alignY) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
  cairo_show_text(cr, s.c_str());
}

void drawAxes(cairo_t* cr, const Frame& f) {
  cairo_set_font_size(cr, 13);
  cairo_set_line_width(cr, 1);
  // Frame time ticks, with faint grid lines.
  double yStep = tickStep(f.maxMs, 6);
  for (double ms = 0; ms <= f.maxMs + 1e-9; ms += yStep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, f.x0, std::round(f.y(ms)) + 0.5);
    cairo_line_to(cr, f.x0 + f.w, std::round(f.y(ms)) + 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    char label[16];
    std::snprintf(label, sizeof label, "%g", ms);
    text(cr, f.x0 - 8, f.y(ms), label, 1.0, 0.5);
  }
  // Music time ticks on steps a clock reads easily.
  double span = f.toMs - f.fromMs;
  double xStep = 300000;
  for (double step : {1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 30000.0, 60000.0, 120000.0})
    if (span / step <= 12) {
      xStep = step;
      break;
    }
  for (double ms = std::ceil(f.fromMs / xStep) * xStep; ms <= f.toMs; ms += xStep) {
    double x = std::round(f.x(ms)) + 0.5;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, x, f.y0 + f.h);
    cairo_line_to(cr, x, f.y0 + f.h + 5);
    cairo_stroke(cr);
    text(cr, x, f.y0 + f.h + 8, minutesSeconds(uint32_t(ms)), 0.5, 0.0);
  }
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_rectangle(cr, f.x0 + 0.5, f.y0 + 0.5, f.w, f.h);
  cairo_stroke(cr);
  text(cr, f.x0 + f.w / 2, f.y0 + f.h + 30, "music time (m:ss)", 0.5, 0.0);
  cairo_save(cr);
  cairo_translate(cr, 18, f.y0 + f.h / 2);
  cairo_rotate(cr, -M_PI / 2);
  text(cr, 0, 0, "frame time (ms)", 0.5, 0.5);
  cairo_restore(cr);
}

// The show's bars as faint lines, every bar or every few bars so they stay
// apart, numbered along the top.
void drawBars(cairo_t* cr, const Frame& f, double firstBarMs, double barMs) {
  if (barMs <= 0) return;
  const double pixelsPerBar = barMs / std::max(1.0, f.toMs - f.fromMs) * f.w;
  int every = 1;
  while (every < 1024 && pixelsPerBar * every < 12) every *= 2;
  int labelEvery = every;
  while (labelEvery < 4096 && pixelsPerBar * labelEvery < 56) labelEvery *= 2;
  cairo_set_line_width(cr, 1);
  cairo_set_font_size(cr, 10);
  int64_t first = int64_t(std::ceil((f.fromMs - firstBarMs) / barMs));
  first = std::max<int64_t>(0, (first + every - 1) / every * every);
  for (int64_t bar = first;; bar += every) {
    double ms = firstBarMs + double(bar) * barMs;
    if (ms > f.toMs) break;
    double x = std::round(f.x(ms)) + 0.5;
    bool labelled = bar % labelEvery == 0;
    // Pale green: apart from the blue curve and the orange budgets.
    cairo_set_source_rgb(cr, 0.8, 0.9, 0.82);
    if (labelled) cairo_set_source_rgb(cr, 0.62, 0.8, 0.66);
    cairo_move_to(cr, x, f.y0);
    cairo_line_to(cr, x, f.y0 + f.h);
    cairo_stroke(cr);
    if (labelled) {
      cairo_set_source_rgb(cr, 0.25, 0.5, 0.3);
      text(cr, x + 2, f.y0 + 3, std::to_string(bar + 1), 0.0, 0.0);
    }
  }
}

void drawBudgets(cairo_t* cr, const Frame& f) {
  const struct {
    double ms;
    const char* label;
  } budgets[] = {{1000.0 / 60, "16.7 ms (60 fps)"}, {1000.0 / 30, "33.3 ms (30 fps)"}};
  const double dash[] = {6, 4};
  cairo_set_font_size(cr, 12);
  for (const auto& b : budgets) {
    if (b.ms > f.maxMs) continue;
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    cairo_set_dash(cr, dash, 2, 0);
    // Two whole pixel rows: crisp at any scale.
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, f.x0, std::round(f.y(b.ms)));
    cairo_line_to(cr, f.x0 + f.w, std::round(f.y(b.ms)));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_text_extents_t e;
    cairo_text_extents(cr, b.label, &e);
    // The 60 fps label below its line, the 30 fps one above: they never meet.
    bool below = &b == &budgets[0];
    double top = below ? f.y(b.ms) + 3 : f.y(b.ms) - e.height - 7;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, f.x0 + 4, top, e.x_advance + 6, e.height + 5);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    text(cr, f.x0 + 7, top + 2, b.label, 0.0, 0.0);
  }
}

// The worst seconds: shaded, with their mean and heaviest lines in a box
// above the curve, stacked when marks lie close together.
void drawMarks(cairo_t* cr, const Frame& f, const std::vector<PlotMark>& marks) {
  cairo_set_font_size(cr, 12);
  std::vector<std::pair<double, double>> boxes;  // x extent of the labels placed, per row
  std::vector<int> rows;
  for (size_t k = 0; k < marks.size(); ++k) {
    const PlotMark& m = marks[k];
    double x0 = f.x(m.fromMs), x1 = std::max(f.x(m.toMs), x0 + 2);
    cairo_set_source_rgba(cr, 0.85, 0.1, 0.1, 0.18);
    cairo_rectangle(cr, x0, f.y0, x1 - x0, f.h);
    cairo_fill(cr);

    char head[64];
    std::snprintf(head, sizeof head, "#%zu %s  %.1f ms", k + 1, minutesSeconds(m.fromMs).c_str(), m.meanMs);
    std::vector<std::string> lines = {head};
    lines.insert(lines.end(), m.lines.begin(), m.lines.end());
    double width = 0;
    for (const std::string& s : lines) {
      cairo_text_extents_t e;
      cairo_text_extents(cr, s.c_str(), &e);
      width = std::max(width, e.x_advance);
    }
    width += 10;
    double height = 15.0 * double(lines.size()) + 6;
    double bx = std::clamp((x0 + x1) / 2 - width / 2, f.x0 + 2, f.x0 + f.w - width - 2);
    // The first row whose boxes leave room.
    int row = 0;
    for (;; ++row) {
      bool clear = true;
      for (size_t j = 0; j < boxes.size(); ++j)
        if (rows[j] == row && bx < boxes[j].second + 4 && boxes[j].first < bx + width + 4) clear = false;
      if (clear) break;
    }
    boxes.push_back({bx, bx + width});
    rows.push_back(row);
    double by = f.y0 + 6 + row * (height + 6);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_rectangle(cr, bx, by, width, height);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.7, 0.1, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, (x0 + x1) / 2, by + height);
    cairo_line_to(cr, (x0 + x1) / 2, f.y(m.meanMs));
    cairo_stroke(cr);
    for (size_t i = 0; i < lines.size(); ++i) {
      cairo_set_source_rgb(cr, i ? 0.15 : 0.6, i ? 0.15 : 0.05, i ? 0.15 : 0.05);
      text(cr, bx + 5, by + 4 + 15.0 * double(i), lines[i], 0.0, 0.0);
    }
  }
}

void strokeLine(cairo_t* cr, const Frame& f, const std::vector<std::pair<double, double>>& points) {
  for (size_t i = 0; i < points.size(); ++i) {
    double x = f.x(points[i].first), y = f.y(points[i].second);
    if (i)
      cairo_line_to(cr, x, y);
    else
      cairo_move_to(cr, x, y);
  }
  if (points.size() == 1) cairo_line_to(cr, f.x(points[0].first) + 1, f.y(points[0].second));
  cairo_stroke(cr);
}

// Every frame, light; over a long range, where frames crowd more than one to
// two pixels, the mean of each few pixels' frames on top, dark.
void drawCurve(cairo_t* cr, const Frame& f, const std::vector<std::pair<uint32_t, double>>& frames) {
  cairo_save(cr);
  cairo_rectangle(cr, f.x0, f.y0, f.w, f.h);
  cairo_clip(cr);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  std::vector<std::pair<double, double>> points;
  for (const auto& p : frames) points.push_back({double(p.first), p.second});
  bool crowded = double(frames.size()) > f.w / 2;
  if (crowded)
    cairo_set_source_rgb(cr, 0.62, 0.72, 0.9);
  else
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  strokeLine(cr, f, points);
  if (crowded) {
    double bucket = std::max(1.0, (f.toMs - f.fromMs) * 4 / f.w);
    std::vector<std::pair<double, double>> means;
    for (size_t i = 0; i < frames.size();) {
      double start = std::floor((frames[i].first - f.fromMs) / bucket);
      double sum = 0;
      size_t n = 0;
      for (; i < frames.size() && std::floor((frames[i].first - f.fromMs) / bucket) == start; ++i, ++n)
        sum += frames[i].second;
      means.push_back({f.fromMs + (start + 0.5) * bucket, sum / double(n)});
    }
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
    cairo_set_line_width(cr, 1.6);
    strokeLine(cr, f, means);
  }
  cairo_restore(cr);
}

void drawPlot(cairo_t* cr, const ProfilePlot& plot) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The scale follows the 99th percentile, so a single slow frame (the
  // renderer compiling code for a new state) does not flatten the rest; the
  // frames above it run off the top.
  std::vector<double> sorted;
  for (const auto& p : plot.frames) sorted.push_back(p.second);
  std::sort(sorted.begin(), sorted.end());
  double worst = sorted.empty() ? 0 : sorted.back();
  double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  for (const PlotMark& m : plot.marks) p99 = std::max(p99, m.meanMs);
  Frame f;
  f.x0 = kLeft;
  f.y0 = kTop;
  f.w = kPlotWidth - kLeft - kRight;
  f.h = kPlotHeight - kTop - kBottom;
  f.fromMs = plot.fromMs;
  f.toMs = std::max(plot.toMs, plot.fromMs + 1);
  // Room for the 30 fps line and the labels above the curve.
  f.maxMs = std::max(40.0, std::min(worst, p99 * 1.5) * 1.5);
  size_t above = size_t(std::count_if(sorted.begin(), sorted.end(), [&](double ms) { return ms > f.maxMs; }));
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_font_size(cr, 16);
  std::string title = plot.title;
  if (above) {
    char note[96];
    std::snprintf(note, sizeof note, "; %zu above the scale, the slowest %.0f ms", above, worst);
    title += note;
  }
  text(cr, f.x0, kTop / 2, title, 0.0, 0.5);
  drawAxes(cr, f);
  drawBars(cr, f, plot.firstBarMs, plot.barMs);
  drawMarks(cr, f, plot.marks);
  drawBudgets(cr, f);
  drawCurve(cr, f, plot.frames);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                       data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool writeProfilePlot(const std::string& path, const ProfilePlot& plot, std::string* error) {
  bool svg = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".svg") == 0;
  std::vector<uint8_t> bytes;
  cairo_surface_t* surface =
      svg ? cairo_svg_surface_create_for_stream(appendBytes, &bytes, kPlotWidth, kPlotHeight)
          : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight);
  cairo_t* cr = cairo_create(surface);
  drawPlot(cr, plot);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && !svg) status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = cairo_status_to_string(status);
    return false;
  }
  if (!writeWholeFile(path.c_str(), bytes.data(), bytes.size())) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}
