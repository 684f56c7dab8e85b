#pragma once

#include <memory>

#include "core/net.hpp"
#include "log_buffer.hpp"

namespace vorn::tanir_standin {

// Reads a child's pipe until it closes, one buffer entry per line. Overlong
// lines are cut, so a child that never writes a newline cannot exhaust memory.
task<void> capture_lines(net::posix::stream_descriptor pipe, std::shared_ptr<LogBuffer> logs);

}  // namespace vorn::tanir_standin
