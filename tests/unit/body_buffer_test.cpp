#include "core/body_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vorn {
namespace {

bool in_block(const FirstBlock& first, const void* p) {
  const auto* begin = reinterpret_cast<const char*>(&first);
  const auto* at = static_cast<const char*>(p);
  return at >= begin && at < begin + sizeof(first);
}

void put(RequestBuffer& buffer, const std::string& bytes) {
  auto room = buffer.prepare(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  buffer.commit(bytes.size());
}

std::string held(const RequestBuffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// A small request is read into the block; a larger one moves to the heap
// whole, and once the buffer is emptied and shrunk the block serves again.
TEST(FirstBlock, HoldsSmallReadsAndGivesLargerOnesToTheHeap) {
  FirstBlock first;
  RequestBuffer buffer{FirstBlock::Allocator<char>(first)};
  const std::string head(300, 'h');
  put(buffer, head);
  EXPECT_TRUE(in_block(first, buffer.data().data()));
  const std::string more(FirstBlock::size, 'm');
  put(buffer, more);
  EXPECT_FALSE(in_block(first, buffer.data().data()));
  EXPECT_EQ(held(buffer), head + more);
  buffer.clear();
  buffer.shrink_to_fit();
  EXPECT_EQ(buffer.capacity(), 0u) << "an emptied buffer holds no heap block";
  put(buffer, head);
  EXPECT_TRUE(in_block(first, buffer.data().data()));
}

TEST(FirstBlock, ABufferWithoutOneUsesTheHeap) {
  FirstBlock unused;
  RequestBuffer buffer;
  put(buffer, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(in_block(unused, buffer.data().data()));
  EXPECT_EQ(held(buffer), "GET / HTTP/1.1\r\n\r\n");
}

}  // namespace
}  // namespace vorn
