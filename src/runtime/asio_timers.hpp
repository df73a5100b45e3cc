// AsioTimers: Timers on boost::asio steady timers of an io_context; the callbacks run on a given
// executor (the io threads themselves, or the blocking pool for callbacks that block).
#pragma once

#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/timers.hpp"

namespace zoplin::runtime {

class AsioTimers final : public Timers {
 public:
  // The io_context must outlive every timer made here.
  // Callbacks run on the io_context's own threads.
  explicit AsioTimers(boost::asio::io_context& io) : io_(io) {}
  // Callbacks are posted to `callbacks` (another pool) when their timer fires.
  AsioTimers(boost::asio::io_context& io, boost::asio::any_io_executor callbacks)
      : io_(io), post_to_(std::move(callbacks)) {}

 protected:
  std::shared_ptr<Timer> after_impl(Duration delay, std::function<void()> fn) override;

 private:
  boost::asio::io_context& io_;
  std::optional<boost::asio::any_io_executor> post_to_;
};

}  // namespace zoplin::runtime
