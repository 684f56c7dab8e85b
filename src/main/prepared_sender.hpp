#pragma once

#include "core/net.hpp"
#include "core/unix_listener.hpp"
#include "main/dated_answers.hpp"
#include "main/response.hpp"

namespace vorn::ui {

// How a prepared answer goes out: in kind with the request.
struct PreparedSend {
  HttpVersion version = HttpVersion::v1_1;
  bool keep_alive = true;
  bool head_only = false;  // HEAD: the head alone
};

// Sends a prepared answer: the head from its fixed pieces and this second's
// date, the body from memory or the body file; a dated answer whole from
// `copy`, the socket's context's.
task<beast::error_code> send_prepared(ClientSocket& socket, const PreparedResponse& answer, const DatedAnswers& dated,
                                      DatedCopy& copy, PreparedSend form);

}  // namespace vorn::ui
