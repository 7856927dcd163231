#pragma once
// The tray icon: a complete ICO file of the application icon's seven images,
// the same PNG images that the executable's icon group lists.
#include <cstdint>
#include <span>

namespace vorna::resources {

std::span<const std::uint8_t> trayIcon();

}  // namespace vorna::resources
