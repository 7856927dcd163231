#pragma once
// The tray icon's image, made at the size the notification area shows it.
#include <windows.h>

#include <cstdint>
#include <span>

namespace vorna::platform::tray {

// The side, in pixels, of a small icon at the window's display scale.
int trayIconPixels(HWND window);

// The icon for a square of `px` pixels from the image chosen for it (an ICO
// entry's bytes, PNG or bitmap), or null. The image is read at its own size;
// a larger one is shrunk by area averaging. Left to the system
// (CreateIconFromResourceEx at another size), the image is resampled its own
// way: under Wine with dark specks and jagged edges.
HICON trayIconFrom(std::span<const std::uint8_t> image, int px);

}  // namespace vorna::platform::tray
