// The exception barrier every task, timer callback and waiter runs behind: nothing thrown inside
// reaches std::terminate; it is logged with the task's name and the caller carries on.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace zoplin::runtime {

// Runs `fn`; an exception is logged on standard error as
// "[zoplin][runtime] task {name} failed: {what}" and swallowed.
void run_guarded(std::string_view name, const std::function<void()>& fn) noexcept;

// Logs an exception caught at some other boundary in the same form.
void log_task_failure(std::string_view name, std::exception_ptr error) noexcept;

}  // namespace zoplin::runtime
