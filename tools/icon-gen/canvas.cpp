/*
 * Paints shapes onto a square canvas with soft edges and turns the result into 8-bit pixels. A
 * fill asks the shape for its bounds, tests a grid of points in each pixel there and blends the
 * colour by the share that hit. Later fills lie over earlier ones, so their order matters. Colours
 * stay premultiplied doubles until the image is read out.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace icongen {
namespace {

// Sample points per pixel along each axis. 16 x 16 gives 256 coverage levels,
// as many as the 8-bit alpha channel can show.
constexpr int kGrid = 16;

int clampToCanvas(int v, int size) { return std::clamp(v, 0, size); }

}  // namespace

RoundedRect::RoundedRect(double x0, double y0, double x1, double y1, double radius)
    : x0_(x0), y0_(y0), x1_(x1), y1_(y1), r_(radius) {}

bool RoundedRect::contains(Point p) const {
  if (p.x < x0_ || p.x > x1_ || p.y < y0_ || p.y > y1_) return false;
  // Distance from the rectangle shrunk by the radius.
  const double cx = std::clamp(p.x, x0_ + r_, x1_ - r_);
  const double cy = std::clamp(p.y, y0_ + r_, y1_ - r_);
  const double dx = p.x - cx;
  const double dy = p.y - cy;
  // Away from the corners this only repeats the box test. With a box from 0 to 10 and radius 2,
  // (1, 1) clamps to (2, 2), and 2 <= 4 is inside; (0.5, 0.5) gives 4.5 and is outside. The radius
  // must not exceed half a side, or the clamp's limits cross.
  return dx * dx + dy * dy <= r_ * r_;
}

void RoundedRect::bounds(int& x0, int& y0, int& x1, int& y1) const {
  x0 = static_cast<int>(std::floor(x0_));
  y0 = static_cast<int>(std::floor(y0_));
  x1 = static_cast<int>(std::ceil(x1_));
  y1 = static_cast<int>(std::ceil(y1_));
}

Polygon::Polygon(std::vector<Point> points) : pts_(std::move(points)) {}

bool Polygon::contains(Point p) const {
  bool inside = false;
  for (std::size_t i = 0, j = pts_.size() - 1; i < pts_.size(); j = i++) {
    const Point a = pts_[i];
    const Point b = pts_[j];
    // Each edge crossed to the right of the point flips the answer. The strict comparison on both
    // ends passes over level edges, so the division below never meets zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

void Polygon::bounds(int& x0, int& y0, int& x1, int& y1) const {
  // Reads the first point unchecked, so a polygon needs at least one.
  double lx = pts_[0].x, hx = pts_[0].x, ly = pts_[0].y, hy = pts_[0].y;
  for (const Point& p : pts_) {
    lx = std::min(lx, p.x);
    hx = std::max(hx, p.x);
    ly = std::min(ly, p.y);
    hy = std::max(hy, p.y);
  }
  x0 = static_cast<int>(std::floor(lx));
  y0 = static_cast<int>(std::floor(ly));
  x1 = static_cast<int>(std::ceil(hx));
  y1 = static_cast<int>(std::ceil(hy));
}

Canvas::Canvas(int size) : size_(size), px_(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {}

void Canvas::fill(const Shape& shape, Colour colour) {
  int bx0, by0, bx1, by1;
  shape.bounds(bx0, by0, bx1, by1);
  bx0 = clampToCanvas(bx0, size_);
  by0 = clampToCanvas(by0, size_);
  bx1 = clampToCanvas(bx1, size_);
  by1 = clampToCanvas(by1, size_);
  const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
  for (int y = by0; y < by1; ++y) {
    for (int x = bx0; x < bx1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const Point p{x + (sx + 0.5) / kGrid, y + (sy + 0.5) / kGrid};
          if (shape.contains(p)) ++hits;
        }
      }
      if (hits == 0) continue;
      const double cover = static_cast<double>(hits) / (kGrid * kGrid);
      Pixel& d = px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x)];
      const double keep = 1.0 - cover;
      d.r = r * cover + d.r * keep;
      d.g = g * cover + d.g * keep;
      d.b = b * cover + d.b * keep;
      d.a = cover + d.a * keep;
    }
  }
}

Image Canvas::image() const {
  Image out;
  out.size = size_;
  out.rgba.reserve(px_.size() * 4);
  auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  for (const Pixel& p : px_) {
    const std::uint8_t a = byte(p.a);
    if (a == 0) {
      out.rgba.insert(out.rgba.end(), {0, 0, 0, 0});
      continue;
    }
    // Dividing by alpha undoes the premultiplying: pure red at half cover holds r 0.5 and a 0.5,
    // and comes out as 255 with alpha 128.
    out.rgba.insert(out.rgba.end(), {byte(p.r / p.a), byte(p.g / p.a), byte(p.b / p.a), a});
  }
  return out;
}

}  // namespace icongen
