/*
 * Turns a name into a picture by hashing it: picture_of takes one ink and six bar heights from the
 * hash and fills a buffer of palette indexes, which encode_png makes into a file. The wrappers put
 * that file in base64, as a URL or inside a JSON result. Nothing is kept between calls.
 */
#include "images.hpp"

#include "core/base64.hpp"
#include "fnv_hash.hpp"
#include "png.hpp"

namespace vorn::standin {

namespace {

constexpr std::array<Rgb, 6> kInks{{
    {0x1f, 0x6f, 0xb4},
    {0x2e, 0x8b, 0x57},
    {0xc0, 0x5a, 0x1c},
    {0x8e, 0x44, 0xad},
    {0xb8, 0x2e, 0x4a},
    {0x11, 0x7a, 0x80},
}};

// Values index the palette in picture_of, so both must keep the same order.
enum Colour : std::uint8_t { kPaper, kGrid, kInk, kFrame };

IndexedImage picture_of(std::string_view name) {
  std::uint64_t hash = fnv1a(name);
  IndexedImage image{kImageWidth, kImageHeight, {}, std::vector<std::uint8_t>(kImageWidth * kImageHeight, kPaper)};
  image.palette = {{0xf6, 0xf4, 0xee}, {0xd8, 0xd4, 0xcb}, kInks[hash % kInks.size()], {0x3a, 0x3a, 0x3a}};
  auto set = [&](std::size_t x, std::size_t y, Colour colour) { image.pixels[y * kImageWidth + x] = colour; };
  for (std::size_t y = 8; y < kImageHeight; y += 12) {
    for (std::size_t x = 0; x < kImageWidth; ++x) set(x, y, kGrid);
  }
  // Six bars, their heights taken from the hash.
  constexpr std::size_t kBars = 6;
  // (96 - 8) / 6 rounds down to 14, so bars are 10 pixels wide with gaps of 4.
  constexpr std::size_t kPitch = (kImageWidth - 8) / kBars;
  for (std::size_t bar = 0; bar < kBars; ++bar) {
    // Each bar reads the hash 8 bits further up; the remainder is 0 to 45, so heights run from 10
    // to 55 and the tallest bar starts at y = 5, inside the frame.
    std::size_t height = 10 + (hash >> (bar * 8)) % (kImageHeight - 18);
    for (std::size_t x = 6 + bar * kPitch; x < 6 + bar * kPitch + kPitch - 4; ++x) {
      for (std::size_t y = kImageHeight - 4 - height; y < kImageHeight - 4; ++y) set(x, y, kInk);
    }
  }
  // Drawn last, so the frame covers the ends of the grid lines.
  for (std::size_t x = 0; x < kImageWidth; ++x) {
    set(x, 0, kFrame);
    set(x, kImageHeight - 1, kFrame);
  }
  for (std::size_t y = 0; y < kImageHeight; ++y) {
    set(0, y, kFrame);
    set(kImageWidth - 1, y, kFrame);
  }
  return image;
}

}  // namespace

std::string sample_png(std::string_view name) { return encode_png(picture_of(name)); }

std::string png_data_url(std::string_view name) { return "data:image/png;base64," + base64(sample_png(name)); }

nlohmann::json image_result(std::string_view collection, std::string_view image_id) {
  return {{"collection", collection}, {"imageId", image_id},    {"mimeType", "image/png"},
          {"width", kImageWidth},     {"height", kImageHeight}, {"data", base64(sample_png(image_id))}};
}

}  // namespace vorn::standin
