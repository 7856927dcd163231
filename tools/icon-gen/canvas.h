#pragma once
// A small anti-aliasing rasterizer: shapes are painted with the fraction of
// each pixel they cover, measured on a fixed grid of sample points, and
// composited "over" what is already there. Everything is computed in the same
// order with the same arithmetic on every run, so the output is reproducible.
#include <cstdint>
#include <vector>

namespace icongen {

struct Point {
  double x;
  double y;
};

struct Colour {
  std::uint8_t r, g, b;
};

// A closed shape that can tell whether a point lies inside it.
class Shape {
 public:
  virtual ~Shape() = default;
  virtual bool contains(Point p) const = 0;
  // Pixel bounds that enclose the shape: [x0, x1) x [y0, y1).
  virtual void bounds(int& x0, int& y0, int& x1, int& y1) const = 0;
};

class RoundedRect final : public Shape {
 public:
  RoundedRect(double x0, double y0, double x1, double y1, double radius);
  bool contains(Point p) const override;
  void bounds(int& x0, int& y0, int& x1, int& y1) const override;

 private:
  double x0_, y0_, x1_, y1_, r_;
};

// A simple polygon, filled by the even-odd rule.
class Polygon final : public Shape {
 public:
  explicit Polygon(std::vector<Point> points);
  bool contains(Point p) const override;
  void bounds(int& x0, int& y0, int& x1, int& y1) const override;

 private:
  std::vector<Point> pts_;
};

// Straight (not premultiplied) 8-bit RGBA pixels, rows top to bottom.
struct Image {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

class Canvas {
 public:
  explicit Canvas(int size);
  void fill(const Shape& shape, Colour colour);
  // Fully transparent pixels come out as 0,0,0,0.
  Image image() const;

 private:
  struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
  };
  int size_;
  std::vector<Pixel> px_;
};

}  // namespace icongen
