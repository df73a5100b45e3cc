// tmux pane lookup over the child-process helper.
#include "focus/tmux.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "util/process.hpp"

namespace zoplin::focus::tmux {
namespace {

constexpr std::size_t kMaxSocketBytes = 256;

// ICU's U8_NEXT and U8_PREV give a negative code point for ill-formed bytes, so trimming stops at
// them.
bool is_white(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Unicode white space removed from both ends; invalid UTF-8 is kept as it is.
std::string_view trim_unicode(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    // The macro moves the index it is given, so it works on a copy; `begin` advances only once the
    // character proved to be white space.
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, len, c);
    if (!is_white(c)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // Bounded by `begin`, so it never reads back into what was trimmed from the front. A string of
    // white space only has `begin` at its end already and comes out empty.
    U8_PREV(p, begin, prev, c);
    if (!is_white(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An unsigned 32-bit decimal number, with an optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Run after the "+" is dropped, so "+" alone and "+-5" are both refused.
  if (s.empty() || !std::all_of(s.begin(), s.end(), ascii_digit)) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // 4294967295 is read; 4294967296 no longer fits 32 bits, from_chars reports it out of range and
  // the answer is nothing.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view first_line(std::string_view s) {
  auto nl = s.find('\n');
  if (nl != std::string_view::npos) s = s.substr(0, nl);
  // Drops the carriage return of a "\r\n" ending: "a\r\nb" gives "a".
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// A terminal name for `ps -t`: letters and digits as on other systems, or "pts/N", the shape of
// every pseudo-terminal on Linux.
bool terminal_name(std::string_view s) {
  if (s.empty()) return false;
  if (std::all_of(s.begin(), s.end(), ascii_alnum)) return true;
  constexpr std::string_view pts = "pts/";
  // "pts/" without a number is refused, and "pts/3/4" fails the digit test below. No accepted name
  // can start with "-", so ps cannot take it for an option.
  if (!s.starts_with(pts) || s.size() == pts.size()) return false;
  return std::all_of(s.begin() + pts.size(), s.end(), ascii_digit);
}

std::optional<std::uint32_t> pid_from_ps(const std::string& tty,
                                         std::chrono::milliseconds timeout) {
  util::RunOptions options;
  options.timeout = timeout;
  auto run = util::run_process({"ps", "-t", tty, "-o", "pid="}, options);
  // Only a failed run ends here; the exit status is not looked at, and the output alone decides.
  if (!run) return std::nullopt;
  std::string_view rest = run->out;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // The first line that is a number wins, and others are passed over: "  812\n  840\n" gives
    // 812.
    if (auto pid = read_u32(trim_unicode(line))) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TmuxRef> parse(const std::optional<std::string>& socket,
                             const std::optional<std::string>& pane) {
  if (!socket || !pane) return std::nullopt;
  // The trimmed values are both checked and stored, so the size limit does not count surrounding
  // white space.
  auto s = trim_unicode(*socket);
  auto p = trim_unicode(*pane);
  // A NUL would cut the argument short of the value that was checked.
  if (s.empty() || s.front() != '/' || s.size() > kMaxSocketBytes ||
      s.find('\0') != std::string_view::npos)
    return std::nullopt;
  // "%12" passes; "%" alone and "12" do not.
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
  // A command that fails gives nothing, while one that succeeds silently gives an empty string;
  // reveal tests for both where it needs a value.
  if (!run || !run->success()) return std::nullopt;
  return std::string(trim_unicode(run->out));
}

// The time-out holds for each child by itself, and up to eight run one after another, so the whole
// call can take several times as long.
std::optional<std::uint32_t> reveal(const TmuxRef& ref, std::chrono::milliseconds timeout) {
  auto tmux = [&](const std::vector<std::string>& args) {
    return tmux_out(ref.socket, args, timeout);
  };

  // Found first because the later steps need it; when the pane cannot be resolved, reveal returns
  // before it has changed anything in tmux.
  auto session = tmux({"display", "-p", "-t", ref.pane, "#{session_name}"});
  if (!session || session->empty()) return std::nullopt;
  auto window = tmux({"display", "-p", "-t", ref.pane, "#{window_id}"});
  (void)tmux({"select-pane", "-t", ref.pane});
  // The results of the three selecting commands are ignored: even if one fails, a client of the
  // session is still looked for. Without a window id only this step is skipped.
  if (window && !window->empty()) (void)tmux({"select-window", "-t", *window});
  (void)tmux({"switch-client", "-t", *session});

  if (auto pids = tmux({"list-clients", "-t", *session, "-F", "#{client_pid}"})) {
    // Of several attached clients, the first one listed is taken.
    if (auto pid = read_u32(trim_unicode(first_line(*pids)))) return pid;
  }
  // Falls back on the client's terminal when no process id could be read. With no client attached
  // the output is empty, and terminal_name refuses it below.
  auto ttys = tmux({"list-clients", "-t", *session, "-F", "#{client_tty}"});
  if (!ttys) return std::nullopt;
  std::string_view tty = trim_unicode(first_line(*ttys));
  // ps gets the name without its directory: "/dev/pts/3" becomes "pts/3".
  if (tty.starts_with("/dev/")) tty.remove_prefix(5);
  if (!terminal_name(tty)) return std::nullopt;
  // This is the first process ps lists on that terminal, which need not be the tmux client itself.
  return pid_from_ps(std::string(tty), timeout);
}

}  // namespace zoplin::focus::tmux
