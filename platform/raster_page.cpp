// RasterPage: the surface's drawing on the page image, pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/page_sink.hpp"
#include "platform/surface.hpp"

namespace emap::platform {

namespace {

constexpr int dash_on = 4;      // pixels drawn of each dash period
constexpr int dash_period = 7;  // dash and gap

// The pixels of a line's dashes: the stretches of the line whose major coordinate u lies in a
// dash, u mod 7 in 0..3, each drawn as a line of its own. The phase comes from the page
// position, so that the chords of one contour line keep one rhythm across their joins.
void draw_dashed_line(PageImage& image, int x0, int y0, int x1, int y1, Rgb color) {
  const bool x_major = std::abs(x1 - x0) >= std::abs(y1 - y0);
  const int u0 = x_major ? x0 : y0, u1 = x_major ? x1 : y1;
  const int v0 = x_major ? y0 : x0, v1 = x_major ? y1 : x1;
  const int lo = std::min(u0, u1), hi = std::max(u0, u1);
  // The minor coordinate at u, rounded to the nearest pixel.
  const auto minor_at = [&](int u) {
    if (u1 == u0) return v0;
    return v0 + static_cast<int>(std::lround(static_cast<double>(v1 - v0) * (u - u0) /
                                             static_cast<double>(u1 - u0)));
  };
  const auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  for (int start = floor_div(lo, dash_period) * dash_period; start <= hi; start += dash_period) {
    const int a = std::max(lo, start), b = std::min(hi, start + dash_on - 1);
    if (a > b) continue;
    if (x_major) {
      draw_line(image, a, minor_at(a), b, minor_at(b), color);
    } else {
      draw_line(image, minor_at(a), a, minor_at(b), b, color);
    }
  }
}

}  // namespace

void RasterPage::clear(Rgb background) {
  image_.clear(background);
}

void RasterPage::line(const PenPoint& from, const PenPoint& to, Rgb color) {
  draw_line(image_, from.x, from.y, to.x, to.y, color);
}

void RasterPage::styled_line(const PenPoint& from, const PenPoint& to, Rgb color, LineStyle style) {
  const auto draw = [&](int dx, int dy) {
    if (style.dashed) {
      draw_dashed_line(image_, from.x + dx, from.y + dy, to.x + dx, to.y + dy, color);
    } else {
      draw_line(image_, from.x + dx, from.y + dy, to.x + dx, to.y + dy, color);
    }
  };
  draw(0, 0);
  if (style.width >= 2) {
    // The second pixel across the line: below a flat line, to the right of a steep one.
    const bool x_major = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    draw(x_major ? 0 : 1, x_major ? 1 : 0);
  }
}

void RasterPage::polygon(std::span<const PenPoint> points, Rgb color) {
  if (points.size() < 3) return;
  // The polygon's edges that span rows, each from its upper end: the rows it counts for and
  // its x at its upper row and per row further down.
  struct Edge {
    int top, bottom;
    double x, step;
  };
  thread_local std::vector<Edge> edges;
  thread_local std::vector<double> crossings;
  edges.clear();
  int top = points[0].y, bottom = points[0].y;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PenPoint& p = points[k];
    const PenPoint& q = points[(k + 1) % points.size()];
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    if (p.y == q.y) continue;
    const PenPoint& upper = p.y < q.y ? p : q;
    const PenPoint& lower = p.y < q.y ? q : p;
    edges.push_back({upper.y, lower.y, static_cast<double>(upper.x),
                     static_cast<double>(lower.x - upper.x) / (lower.y - upper.y)});
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, page_height);
  // Row y samples the pixel centres: with the vertices at their pixels' centres too, both are
  // whole numbers here. An edge counts for the rows from its upper end to just above its lower
  // one, and a pixel from the left crossing up to just before the right one, so that polygons
  // sharing an edge give each pixel to one of them.
  // The edges from the highest down; those a row crosses are the active ones.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  thread_local std::vector<const Edge*> active;
  active.clear();
  std::size_t next = 0;
  for (int y = top; y < bottom; ++y) {
    for (; next < edges.size() && edges[next].top <= y; ++next) active.push_back(&edges[next]);
    crossings.clear();
    std::size_t kept = 0;
    for (const Edge* edge : active) {
      if (y >= edge->bottom) continue;
      active[kept++] = edge;
      crossings.push_back(edge->x + edge->step * (y - edge->top));
    }
    active.resize(kept);
    if (crossings.size() == 2) {
      if (crossings[1] < crossings[0]) std::swap(crossings[0], crossings[1]);
    } else {
      std::sort(crossings.begin(), crossings.end());
    }
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const double left = std::ceil(crossings[k]), right = std::ceil(crossings[k + 1]);
      const double x0 = std::max(left, 0.0), x1 = std::min(right, double{page_width});
      if (x0 < x1) image_.fill(static_cast<int>(x0), static_cast<int>(x1) - 1, y, color);
    }
  }
}

int RasterPage::text(int font, int x, int y, Rgb color, std::string_view text) {
  return fonts_.draw(font, image_, x, y, color, text);
}

}  // namespace emap::platform
