// tmux pane lookup over the child-process helper.
#include "focus/tmux.hpp"

#include <algorithm>
#include <string_view>

#include "util/decimal.hpp"
#include "util/process.hpp"
#include "util/unicode.hpp"

namespace zoplin::focus::tmux {
namespace {

constexpr std::size_t kMaxSocketBytes = 256;

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view first_line(std::string_view s) {
  auto nl = s.find('\n');
  if (nl != std::string_view::npos) s = s.substr(0, nl);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// A terminal name for `ps -t`: letters and digits as on other systems, or "pts/N", the shape of
// every pseudo-terminal on Linux.
bool terminal_name(std::string_view s) {
  if (s.empty()) return false;
  if (std::all_of(s.begin(), s.end(), ascii_alnum)) return true;
  constexpr std::string_view pts = "pts/";
  if (!s.starts_with(pts) || s.size() == pts.size()) return false;
  return std::all_of(s.begin() + pts.size(), s.end(), ascii_digit);
}

std::optional<std::uint32_t> pid_from_ps(const std::string& tty,
                                         std::chrono::milliseconds timeout) {
  util::RunOptions options;
  options.timeout = timeout;
  auto run = util::run_process({"ps", "-t", tty, "-o", "pid="}, options);
  if (!run) return std::nullopt;
  std::string_view rest = run->out;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (auto pid = util::decimal::parse_u32(util::text::trim_unicode(line))) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TmuxRef> parse(const std::optional<std::string>& socket,
                             const std::optional<std::string>& pane) {
  if (!socket || !pane) return std::nullopt;
  auto s = util::text::trim_unicode(*socket);
  auto p = util::text::trim_unicode(*pane);
  // A NUL would cut the argument short of the value that was checked.
  if (s.empty() || s.front() != '/' || s.size() > kMaxSocketBytes ||
      s.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (p.size() < 2 || p.front() != '%' || !std::all_of(p.begin() + 1, p.end(), ascii_digit))
    return std::nullopt;
  return TmuxRef{std::string(s), std::string(p)};
}

std::optional<std::string> tmux_out(const std::string& socket, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{"tmux", "-S", socket};
  argv.insert(argv.end(), args.begin(), args.end());
  util::RunOptions options;
  options.timeout = timeout;
  auto run = util::run_process(argv, options);
  if (!run || !run->success()) return std::nullopt;
  return std::string(util::text::trim_unicode(run->out));
}

std::optional<std::uint32_t> reveal(const TmuxRef& ref, std::chrono::milliseconds timeout) {
  auto tmux = [&](const std::vector<std::string>& args) {
    return tmux_out(ref.socket, args, timeout);
  };

  auto session = tmux({"display", "-p", "-t", ref.pane, "#{session_name}"});
  if (!session || session->empty()) return std::nullopt;
  auto window = tmux({"display", "-p", "-t", ref.pane, "#{window_id}"});
  (void)tmux({"select-pane", "-t", ref.pane});
  if (window && !window->empty()) (void)tmux({"select-window", "-t", *window});
  (void)tmux({"switch-client", "-t", *session});

  if (auto pids = tmux({"list-clients", "-t", *session, "-F", "#{client_pid}"})) {
    if (auto pid = util::decimal::parse_u32(util::text::trim_unicode(first_line(*pids))))
      return pid;
  }
  auto ttys = tmux({"list-clients", "-t", *session, "-F", "#{client_tty}"});
  if (!ttys) return std::nullopt;
  std::string_view tty = util::text::trim_unicode(first_line(*ttys));
  if (tty.starts_with("/dev/")) tty.remove_prefix(5);
  if (!terminal_name(tty)) return std::nullopt;
  return pid_from_ps(std::string(tty), timeout);
}

}  // namespace zoplin::focus::tmux
