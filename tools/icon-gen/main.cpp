// Draws the application icon and writes, or checks, the files that the build
// embeds in the launcher.
//
//   vorna_icon_gen write <resources-dir>   writes the files (icons/*.png,
//                                          icons/app_group.bin, tray_icon_data.cpp)
//   vorna_icon_gen check <resources-dir>   exits 1 unless the files there hold
//                                          exactly what write would produce
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "outputs.h"
#include "png_codec.h"

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Pixel differences are named before byte differences: they mean the artwork
// changed, while equal pixels in other bytes mean the encoder did.
bool checkFile(const fs::path& dir, const icongen::OutputFile& want) {
  std::vector<std::uint8_t> have;
  const fs::path path = dir / want.path;
  if (!readFile(path, have)) {
    std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return false;
  }
  if (want.pixels.size != 0) {
    std::string why;
    auto decoded = icongen::decodePng(have, why);
    if (!decoded) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
      return false;
    }
    if (decoded->size != want.pixels.size || decoded->rgba != want.pixels.rgba) {
      std::fprintf(stderr, "%s: the pixels differ from the drawing\n", path.c_str());
      return false;
    }
  }
  if (have != want.bytes) {
    std::fprintf(stderr, "%s: the bytes differ from the generator's (%zu bytes, expected %zu)\n",
                 path.c_str(), have.size(), want.bytes.size());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
    std::fprintf(stderr, "usage: %s write|check <resources-dir>\n", argv[0]);
    return 2;
  }
  const bool write = std::string(argv[1]) == "write";
  const fs::path dir = argv[2];
  const auto files = icongen::iconOutputs();
  for (const auto& f : files) {
    if (f.bytes.empty()) {
      std::fprintf(stderr, "%s: could not be encoded\n", f.path.c_str());
      return 1;
    }
  }
  bool ok = true;
  for (const auto& f : files) {
    if (write) {
      if (!writeFile(dir / f.path, f.bytes)) {
        std::fprintf(stderr, "%s: cannot be written\n", (dir / f.path).c_str());
        ok = false;
      }
    } else {
      ok = checkFile(dir, f) && ok;
    }
  }
  if (!write && !ok) {
    std::fprintf(stderr, "Run the target vorna_icons of a native build to write them anew.\n");
  }
  return ok ? 0 : 1;
}
