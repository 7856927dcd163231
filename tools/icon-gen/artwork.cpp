#include "artwork.h"

#include <algorithm>

namespace icongen {
namespace {

constexpr Colour kTile{0xFF, 0xFF, 0xFF};
constexpr Colour kBorder{0xC6, 0xCB, 0xD3};
constexpr Colour kBlue{0x1F, 0x5F, 0xC8};
constexpr Colour kOrange{0xF5, 0x8A, 0x1F};

// Each size has its own layout, in whole pixels wherever an edge is straight:
// the tile, the border, the top and foot of the V and the square then fall on
// pixel boundaries, and only curves and diagonals are anti-aliased.
struct Layout {
  int size;
  int margin;     // transparent space around the tile
  int border;     // width of the grey border
  double radius;  // outer corner radius of the tile
  int top;        // top of the V's arms
  int foot;       // bottom of the V and of the square
  int left;       // outer edges of the V at the top
  int right;
  double arm;     // width of each arm along the top
  int base;       // width of the V's flat foot
  int square;     // side of the orange square
  int squareLeft;
};

// Down to 48 pixels the layout scales the 256-pixel one. From 32 pixels down
// the V is wider and its sides run at one pixel across per two down, so the
// notch between the arms stays open and the diagonals step evenly.
constexpr Layout kLayouts[] = {
    {256, 8, 3, 40, 64, 192, 58, 186, 38, 24, 36, 161},
    {128, 4, 2, 20, 32, 96, 29, 93, 19, 12, 18, 80},
    {64, 2, 1, 10, 16, 48, 15, 47, 10, 6, 9, 40},
    {48, 2, 1, 7.5, 12, 36, 11, 35, 7, 4, 7, 30},
    {32, 1, 1, 5, 8, 24, 6, 26, 5, 4, 4, 21},
    {24, 1, 1, 4, 6, 18, 5, 19, 4, 2, 3, 16},
    {16, 1, 1, 3, 4, 12, 3, 13, 3, 2, 2, 11},
};

const Layout* layoutFor(int size) {
  for (const Layout& l : kLayouts) {
    if (l.size == size) return &l;
  }
  return nullptr;
}

}  // namespace

Image drawIcon(int size) {
  const Layout* found = layoutFor(size);
  if (found == nullptr) return {};
  const Layout& l = *found;
  Canvas canvas(size);

  const double t0 = l.margin;
  const double t1 = size - l.margin;
  canvas.fill(RoundedRect(t0, t0, t1, t1, l.radius), kBorder);
  canvas.fill(RoundedRect(t0 + l.border, t0 + l.border, t1 - l.border, t1 - l.border,
                          std::max(0.0, l.radius - l.border)),
              kTile);

  // The V: two arms of equal width that meet in a flat foot. The inner edges
  // run parallel to the outer ones, so both arms keep their width all along.
  const double mid = (l.left + l.right) / 2.0;
  const double footL = mid - l.base / 2.0;
  const double footR = mid + l.base / 2.0;
  const double run = (footL - l.left) / (l.foot - l.top);  // sideways per pixel of drop
  const double notch = l.top + (mid - (l.left + l.arm)) / run;
  canvas.fill(Polygon({{double(l.left), double(l.top)},
                       {l.left + l.arm, double(l.top)},
                       {mid, notch},
                       {l.right - l.arm, double(l.top)},
                       {double(l.right), double(l.top)},
                       {footR, double(l.foot)},
                       {footL, double(l.foot)}}),
              kBlue);

  const double s0 = l.squareLeft;
  const double s1 = l.squareLeft + l.square;
  canvas.fill(Polygon({{s0, double(l.foot - l.square)},
                       {s1, double(l.foot - l.square)},
                       {s1, double(l.foot)},
                       {s0, double(l.foot)}}),
              kOrange);
  return canvas.image();
}

}  // namespace icongen
