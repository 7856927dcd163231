#include "platform/tray_bitmap.h"

#include <cstring>
#include <vector>

#include "platform/handle.h"
#include "platform/icon_shrink.h"

namespace vorna::platform::tray {
namespace {

struct BitmapTraits {
  using type = HBITMAP;
  static HBITMAP invalid() noexcept { return nullptr; }
  static void close(HBITMAP b) noexcept { DeleteObject(b); }
};
using UniqueBitmap = Unique<BitmapTraits>;

BITMAPINFO topDownBgra(int side) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = side;
  bi.bmiHeader.biHeight = -side;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// The icon's colour pixels (blue, green, red, alpha) and its side.
std::vector<std::uint8_t> iconPixelsOf(HICON icon, int& side) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  UniqueBitmap colour(info.hbmColor);
  UniqueBitmap mask(info.hbmMask);
  BITMAP bm{};
  if (!colour || !GetObjectW(colour.get(), sizeof bm, &bm) || bm.bmWidth != bm.bmHeight ||
      bm.bmWidth <= 0)
    return {};
  side = bm.bmWidth;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
  BITMAPINFO bi = topDownBgra(side);
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, colour.get(), 0, static_cast<UINT>(side), bgra.data(), &bi,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (rows != side) return {};
  return bgra;
}

// An icon of exactly `side` pixels from 32-bit pixels with alpha.
HICON iconFromPixels(const std::vector<std::uint8_t>& bgra, int side) {
  BITMAPINFO bi = topDownBgra(side);
  void* bits = nullptr;
  UniqueBitmap colour(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return nullptr;
  std::memcpy(bits, bgra.data(), bgra.size());
  // The alpha channel decides what is seen; an all-clear mask leaves it to it.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((side + 15) / 16 * 2 * side));
  UniqueBitmap mask(CreateBitmap(side, side, 1, 1, zeros.data()));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return CreateIconIndirect(&info);
}

}  // namespace

// Before Windows 10 1607 the per-DPI functions are missing; their stand-ins
// (platform/delay_load.h) answer 0, and the classic metric is taken.
int trayIconPixels(HWND w) {
  UINT dpi = GetDpiForWindow(w);
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  int px = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  if (px <= 0) px = GetSystemMetrics(SM_CXSMICON);
  return px > 0 ? px : 16;
}

HICON trayIconFrom(std::span<const std::uint8_t> image, int px) {
  if (image.empty()) return nullptr;
  UniqueIcon own(CreateIconFromResourceEx(const_cast<PBYTE>(image.data()),
                                          static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0,
                                          0, LR_DEFAULTCOLOR));
  if (!own) return nullptr;
  int side = 0;
  const auto pixels = iconPixelsOf(own.get(), side);
  if (side == px) return own.release();
  // Pixels read back without alpha would shrink to an invisible icon.
  bool seen = false;
  for (std::size_t i = 3; i < pixels.size() && !seen; i += 4) seen = pixels[i] != 0;
  if (!seen) return own.release();
  const auto shrunk = shrinkImage(pixels, side, px);
  if (shrunk.empty()) return own.release();  // smaller than wanted: shown as it is
  HICON made = iconFromPixels(shrunk, px);
  return made ? made : own.release();
}

}  // namespace vorna::platform::tray
