#include "png.hpp"

#include <algorithm>
#include <string_view>

namespace vorn::standin {

namespace {

std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = crc_table();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (char byte : bytes) {
    a = (a + static_cast<std::uint8_t>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  put32(out, crc32(typed));
}

// A zlib stream of stored blocks, each at most 65,535 bytes.
std::string stored_zlib(std::string_view raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
    bool last = at + length == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  put32(out, adler32(raw));
  return out;
}

}  // namespace

std::string encode_png(const IndexedImage& image) {
  std::string header;
  put32(header, static_cast<std::uint32_t>(image.width));
  put32(header, static_cast<std::uint32_t>(image.height));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8-bit depth, palette, deflate, filter 0, no interlace

  std::string palette;
  for (const Rgb& colour : image.palette) palette.append(colour.begin(), colour.end());

  // Each row starts with filter type 0 (none).
  std::string raw;
  raw.reserve((image.width + 1) * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    raw += '\0';
    auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y * image.width);
    raw.append(row, row + static_cast<std::ptrdiff_t>(image.width));
  }

  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "PLTE", palette);
  put_chunk(out, "IDAT", stored_zlib(raw));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace vorn::standin
