#pragma once
// The files that the icon generator keeps in launcher/resources, each as the
// exact bytes it must hold: the seven PNG images, the icon group directory
// that the resource script embeds, and the C++ source that holds the tray
// icon (the ICO file of the same images) as data.
#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

namespace icongen {

struct OutputFile {
  std::string path;  // relative to launcher/resources
  std::vector<std::uint8_t> bytes;
  Image pixels;      // the drawn image, for the PNG files only
};

std::vector<OutputFile> iconOutputs();

}  // namespace icongen
