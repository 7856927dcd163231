/*
 * Turns the raw bytes of a PE image into a flat list of resources plus the header fields of each
 * resource directory. parse checks the DOS, COFF and optional headers, finds the file position of
 * the resource root through the section table and hands it to a Reader, whose recursive walk fills
 * the result. Bytes reads without checking, so a range is tested with has before anything is read
 * from it. The first failure leaves its reason in why and ends the whole read, and the partly
 * filled result is dropped.
 */
#include "pe_resources.h"

#include <algorithm>

namespace vorna::test {
namespace {

bool fault(std::string& why, const char* reason) {
  why = reason;
  return false;
}

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  // Comparing n with what is left avoids the sum at + n, which could wrap. Of 100 bytes, at 96 and
  // n 8 ask whether 8 <= 4, so the range is refused.
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(b_[at] | b_[at + 1] << 8); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::span<const std::uint8_t> sub(std::size_t at, std::size_t n) const { return b_.subspan(at, n); }

 private:
  std::span<const std::uint8_t> b_;
};

struct Section {
  std::uint32_t rva, virtualSize, rawOffset, rawSize;
};

class Reader {
 public:
  Reader(Bytes file, std::vector<Section> sections, std::size_t root)
      : f_(file), sections_(std::move(sections)), root_(root) {}

  bool walk(PeResources& out, std::string& why) {
    return directory(root_, 0, out, why);
  }

 private:
  static constexpr std::uint32_t kHigh = 0x80000000u;

  std::optional<std::size_t> fileOffset(std::uint32_t rva, std::uint32_t size) const {
    for (const Section& s : sections_) {
      // The first section covering the address decides. With rva 0x3000 and rawOffset 0x800,
      // address 0x3010 becomes file offset 0x810. An address in the part of a section that the
      // file does not store is covered too, but then yields nullopt.
      if (rva >= s.rva && rva - s.rva < std::max(s.virtualSize, s.rawSize)) {
        const std::size_t at = s.rawOffset + (rva - s.rva);
        if (rva - s.rva + std::uint64_t{size} > s.rawSize || !f_.has(at, size)) return std::nullopt;
        return at;
      }
    }
    return std::nullopt;
  }

  bool name(std::uint32_t field, ResId& id, std::string& why) const {
    if ((field & kHigh) == 0) {
      if (field > 0xFFFF) return fault(why, "resource id out of range");
      id.number = static_cast<std::uint16_t>(field);
      return true;
    }
    // The low 31 bits count from the resource root, so 0x80000120 means root_ + 0x120. A 16-bit
    // count of UTF-16 units stands there, followed by the units, with no terminating zero.
    const std::size_t at = root_ + (field & ~kHigh);
    if (!f_.has(at, 2) || !f_.has(at + 2, 2u * f_.u16(at))) return fault(why, "resource name outside the file");
    id.isText = true;
    for (std::size_t i = 0; i < f_.u16(at); ++i) id.text += static_cast<char16_t>(f_.u16(at + 2 + 2 * i));
    return true;
  }

  // Levels: 0 type, 1 name, 2 language; below the last come the data entries.
  bool directory(std::size_t at, int level, PeResources& out, std::string& why) {
    if (level > 2) return fault(why, "resource directories nested too deep");
    if (!f_.has(at, 16)) return fault(why, "resource directory outside the file");
    out.directories.push_back({f_.u32(at), f_.u32(at + 4), f_.u16(at + 8), f_.u16(at + 10)});
    // Entries with text names and entries with numbers are counted separately but form one array,
    // which the next check covers as a whole.
    const std::size_t count = std::size_t{f_.u16(at + 12)} + f_.u16(at + 14);
    if (!f_.has(at + 16, 8 * count)) return fault(why, "resource directory entries outside the file");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t e = at + 16 + 8 * i;
      const std::uint32_t nameField = f_.u32(e);
      const std::uint32_t target = f_.u32(e + 4);
      ResId id;
      if (!name(nameField, id, why)) return false;
      path_[level] = id;
      const bool isDirectory = (target & kHigh) != 0;
      if (isDirectory != (level < 2)) return fault(why, "resource tree is not three levels deep");
      if (isDirectory) {
        // Offsets of subdirectories count from the resource root, not from the table that holds
        // the entry.
        if (!directory(root_ + (target & ~kHigh), level + 1, out, why)) return false;
        continue;
      }
      if (id.isText) return fault(why, "resource language given as a name");
      const std::size_t entry = root_ + target;
      if (!f_.has(entry, 16)) return fault(why, "resource data entry outside the file");
      // The data entry itself is found by an offset from the root, but its first field is an RVA
      // and has to go through the section table.
      const auto data = fileOffset(f_.u32(entry), f_.u32(entry + 4));
      if (!data) return fault(why, "resource data outside its section");
      const auto bytes = f_.sub(*data, f_.u32(entry + 4));
      out.resources.push_back({path_[0], path_[1], id.number, {bytes.begin(), bytes.end()}});
    }
    return true;
  }

  Bytes f_;
  std::vector<Section> sections_;
  std::size_t root_;
  // The ids on the way down to the current entry. The language level reads the type and name that
  // the calls above it stored here.
  ResId path_[3];
};

bool parse(const Bytes& f, PeResources& out, std::string& why) {
  if (!f.has(0, 64) || f.u16(0) != 0x5A4D) return fault(why, "no MZ header");
  const std::size_t pe = f.u32(0x3C);
  if (!f.has(pe, 24) || f.u32(pe) != 0x00004550) return fault(why, "no PE signature");
  const std::size_t sectionCount = f.u16(pe + 6);
  out.fileTimeDateStamp = f.u32(pe + 8);
  const std::size_t optional = pe + 24;
  const std::size_t optionalSize = f.u16(pe + 20);
  if (optionalSize < 2 || !f.has(optional, optionalSize)) return fault(why, "no optional header");
  std::size_t dirCountAt = 0;
  switch (f.u16(optional)) {
    case 0x20B: dirCountAt = optional + 108; break;  // PE32+
    case 0x10B: dirCountAt = optional + 92; break;   // PE32
    default: return fault(why, "unknown optional header");
  }
  const std::size_t dirs = dirCountAt + 4;
  // The resource directory is the third entry, index 2, so three 8-byte entries must fit in the
  // optional header. This range test comes first because it also covers the read of the count.
  if (dirs + 3 * 8 > optional + optionalSize || f.u32(dirCountAt) < 3) {
    return fault(why, "no resource data directory");
  }
  const std::uint32_t rsrcRva = f.u32(dirs + 2 * 8);
  if (rsrcRva == 0) return fault(why, "the file has no resources");

  std::vector<Section> sections;
  const std::size_t table = optional + optionalSize;
  if (!f.has(table, 40 * sectionCount)) return fault(why, "section table outside the file");
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t s = table + 40 * i;
    sections.push_back({f.u32(s + 12), f.u32(s + 8), f.u32(s + 20), f.u32(s + 16)});
  }
  std::optional<std::size_t> root;
  for (const Section& s : sections) {
    if (rsrcRva >= s.rva && rsrcRva - s.rva < s.rawSize) root = s.rawOffset + (rsrcRva - s.rva);
  }
  if (!root) return fault(why, "resource directory outside every section");
  return Reader(f, std::move(sections), *root).walk(out, why);
}

}  // namespace

std::optional<PeResources> readPeResources(std::span<const std::uint8_t> file, std::string& why) {
  PeResources out;
  if (!parse(Bytes(file), out, why)) return std::nullopt;
  return out;
}

}  // namespace vorna::test
