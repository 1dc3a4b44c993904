#include "core/image/png_encoder.hpp"

#include <png.h>

#include <memory>

namespace vantel::PNGEncoder {

std::optional<std::vector<std::uint8_t>> encode(const RGBImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
    return std::nullopt;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // One pass into a buffer of the worst-case size, left uninitialised since only the
  // compressed bytes are written: asking libpng for the size first would compress twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  if (!png_image_write_to_memory(&png, buffer.get(), &size, 0, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(buffer.get(), buffer.get() + size);
  return bytes;
}

}  // namespace vantel::PNGEncoder
