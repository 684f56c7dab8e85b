/*
 * Links each call into a list on construction and polls the older ones from a shared timer,
 * cancelling those whose client hung up. The timer is armed by the first call and again after each
 * tick that leaves calls in the list, so an idle context has none pending.
 */
#include "main/call_watch.hpp"

namespace vorn::ui {

CallWatch::Call::Call(CallWatch& watch, int socket, net::cancellation_signal& cancel)
    : socket_(socket), cancel_(cancel), since_(0) {
  watch.enter(*this);
}

CallWatch::CallWatch(net::execution_context& context)
    : service(context), timer_(static_cast<net::io_context&>(context)) {}

CallWatch& CallWatch::of(const net::io_context::executor_type& executor) {
  return net::use_service<CallWatch>(static_cast<net::execution_context&>(executor.context()));
}

void CallWatch::shutdown() {
  calls_.clear();
  timer_.cancel();
}

void CallWatch::enter(Call& call) {
  call.since_ = ticks_;
  calls_.push_back(call);
  if (!armed_) arm();
}

void CallWatch::arm() {
  armed_ = true;
  timer_.expires_after(tick);
  timer_.async_wait([this](beast::error_code ec) {
    if (!ec) look();
  });
}

void CallWatch::look() {
  ++ticks_;
  polled_.clear();
  looked_at_.clear();
  // A call entered at tick 7 is skipped at tick 8 (7 + 1 >= 8) and first polled at tick 9.
  for (Call& call : calls_) {
    // In flight for a whole tick at least.
    if (call.since_ + 1 >= ticks_) continue;
    // No events are requested, since poll() reports POLLHUP and POLLERR regardless.
    polled_.push_back({call.socket_, 0, 0});
    looked_at_.push_back(&call);
  }
  // Emitting only posts the cancelled operations' completions, so no call
  // leaves the list while it is walked.
  if (!polled_.empty() && ::poll(polled_.data(), polled_.size(), 0) > 0) {
    for (std::size_t i = 0; i < polled_.size(); ++i) {
      Call& call = *looked_at_[i];
      if (call.gone_ || (polled_[i].revents & (POLLHUP | POLLERR)) == 0) continue;
      call.gone_ = true;
      call.cancel_.emit(net::cancellation_type::terminal);
    }
  }
  armed_ = false;
  if (!calls_.empty()) arm();
}

}  // namespace vorn::ui
