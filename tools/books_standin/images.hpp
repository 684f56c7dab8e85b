#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::standin {

// The stand-in holds no image files: each image is a small PNG drawn from its
// name (a bar chart in one of a few colours), the same on every call and run.
inline constexpr std::size_t kImageWidth = 96;
inline constexpr std::size_t kImageHeight = 64;

// The PNG file of the image named `name`.
std::string sample_png(std::string_view name);

// The image as a `data:image/png;base64,…` URL, for an <img> in rendered HTML.
std::string png_data_url(std::string_view name);

// Result of collections.getImage: {collection, imageId, mimeType "image/png",
// width, height, data (the PNG in base64)}.
nlohmann::json image_result(std::string_view collection, std::string_view image_id);

}  // namespace vorn::standin
