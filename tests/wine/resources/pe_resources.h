#pragma once
// Reads the resource section of a PE executable from the file's bytes, the
// way the loader finds it: through the resource data directory and the
// section table, then down the three levels of type, name and language.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorna::test {

// A resource type or name: a number, or a text (UTF-16) when isText.
struct ResId {
  bool isText = false;
  std::uint16_t number = 0;
  std::u16string text;
};

struct PeResource {
  ResId type;
  ResId name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

// The fields of a resource directory table that a reproducible build leaves zero.
struct ResDirectoryStamp {
  std::uint32_t characteristics = 0;
  std::uint32_t timeDateStamp = 0;
  std::uint16_t majorVersion = 0;
  std::uint16_t minorVersion = 0;
};

struct PeResources {
  std::uint32_t fileTimeDateStamp = 0;  // of the COFF file header
  std::vector<PeResource> resources;     // in directory order
  std::vector<ResDirectoryStamp> directories;
};

// nullopt, with the reason in `why`, when the file is not a PE image with a
// well-formed resource section.
std::optional<PeResources> readPeResources(std::span<const std::uint8_t> file, std::string& why);

}  // namespace vorna::test
