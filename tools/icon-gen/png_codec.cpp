/*
 * Converts between square RGBA images and PNG bytes held in memory, using libpng with callbacks in
 * place of a file. Encoding appends libpng's output to a vector, while decoding walks a cursor
 * over one. A libpng error in either direction jumps back to the setjmp point of the running
 * function, which frees the libpng structs and reports failure by its return value.
 */
#include "png_codec.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace icongen {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passed because libpng, given a null flush function, falls back to one that treats the I/O
// pointer as a FILE*; here it is a vector.
void noFlush(png_structp) {}

struct Reader {
  const std::vector<std::uint8_t>* in;
  std::size_t at;
};

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // `at` never passes the end, so the subtraction cannot wrap. png_error does not return, so no
  // partial copy is made.
  if (r->in->size() - r->at < length) png_error(png, "file ends early");
  std::memcpy(data, r->in->data() + r->at, length);
  r->at += length;
}

}  // namespace

// Returns an empty vector on failure, which main reports as an image that could not be encoded.
std::vector<std::uint8_t> encodePng(const Image& image) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  png_set_compression_mem_level(png, 9);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_window_bits(png, 15);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  // One IDAT chunk for the whole image: the largest image compresses to well
  // under this.
  png_set_compression_buffer_size(png, 1 << 20);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.size), static_cast<png_uint_32>(image.size),
               8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Four bytes per pixel with no row padding: at size 256 a row takes 1024 bytes, and row 2 starts
  // at byte 2048.
  const std::size_t stride = static_cast<std::size_t>(image.size) * 4;
  for (int y = 0; y < image.size; ++y) {
    png_write_row(png, image.rgba.data() + stride * static_cast<std::size_t>(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<Image> decodePng(const std::vector<std::uint8_t>& bytes, std::string& why) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{&bytes, 0};
  Image image;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    why = "not a readable PNG file";
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, readBytes);
  png_read_info(png, info);
  const auto width = png_get_image_width(png, info);
  const auto height = png_get_image_height(png, info);
  // Checked before the buffer is sized: no conversions are requested, so rows must already be
  // width * 4 bytes, and the pixels take at most 256 * 256 * 4 = 262144 bytes.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || width != height || width > 256) {
    png_destroy_read_struct(&png, &info, nullptr);
    why = "not a square, 8-bit RGBA, non-interlaced PNG of at most 256 pixels";
    return std::nullopt;
  }
  image.size = static_cast<int>(width);
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, image.rgba.data() + static_cast<std::size_t>(width) * 4 * y, nullptr);
  }
  // Reads on through IEND, so a file cut off after its last row still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace icongen
