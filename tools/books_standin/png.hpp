#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::standin {

using Rgb = std::array<std::uint8_t, 3>;

// A picture of palette indices, row by row.
struct IndexedImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<Rgb> palette;          // at most 256 colours
  std::vector<std::uint8_t> pixels;  // width * height indices into the palette
};

// The image as a PNG file: 8-bit palette colour, the image data in stored
// (uncompressed) deflate blocks, which every decoder reads.
std::string encode_png(const IndexedImage& image);

}  // namespace vorn::standin
