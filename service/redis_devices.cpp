// hiredis connections kept in a small pool, one per request at a time. The token-bucket script is
// called by its SHA-1 digest and sent whole only when Redis does not know it (after a restart).
#include "service/redis_devices.hpp"

#include <hiredis/hiredis.h>

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "service/bucket.hpp"

namespace zoplin::service {
namespace {

// KEYS: the buckets; ARGV[1]: now in ms, then each bucket's capacity and period in ms (the same
// arithmetic as Bucket). Takes a
// token from every bucket or from none. Answers {allowed, ms until every bucket holds a token,
// the first empty bucket's position}. A missing key is a full bucket.
constexpr std::string_view kTakeScript = R"lua(
local now = tonumber(ARGV[1])
local tokens = {}
local wait, first_empty = 0, 0
for i, key in ipairs(KEYS) do
  local cap, period = tonumber(ARGV[2 * i]), tonumber(ARGV[2 * i + 1])
  local state = redis.call('HMGET', key, 't', 'u')
  local t = cap
  if state[1] then
    t = math.min(cap, tonumber(state[1]) + math.max(0, now - tonumber(state[2])) * cap / period)
  end
  tokens[i] = t
  if t < 1 then
    wait = math.max(wait, (1 - t) * period / cap)
    if first_empty == 0 then first_empty = i end
  end
end
if first_empty > 0 then return {0, math.ceil(wait), first_empty} end
for i, key in ipairs(KEYS) do
  local cap, period = tonumber(ARGV[2 * i]), tonumber(ARGV[2 * i + 1])
  local t = tokens[i] - 1
  -- 17 digits: the stored tokens read back exactly as computed.
  redis.call('HSET', key, 't', string.format('%.17g', t), 'u', ARGV[1])
  redis.call('PEXPIRE', key, math.ceil((cap - t) * period / cap) + 1000)
end
return {1, 0, 0}
)lua";

constexpr timeval kConnectLimit{0, 500'000};
constexpr timeval kCommandLimit{1, 0};
constexpr std::size_t kIdleLinks = 64;

std::string script_digest() {
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(kTakeScript.data()), kTakeScript.size(),
       digest.data());
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

struct FreeReply {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, FreeReply>;

}  // namespace

// A connection knows how many replies it still owes. It goes back to the pool only when the
// request that borrowed it read every reply and found each of the expected shape; after an early
// return, an error reply, a time-out or a reply it did not expect it is closed, so that no later
// request can read an answer meant for another.
struct RedisDevices::Link {
  struct FreeContext {
    void operator()(redisContext* c) const { redisFree(c); }
  };
  std::unique_ptr<redisContext, FreeContext> context;
  int owed = 0;         // commands sent whose replies were not read
  bool broken = false;  // the connection failed or timed out

  static Result<std::unique_ptr<Link>> connect(const RedisAddress& a) {
    redisContext* c = a.socket.empty()
                          ? redisConnectWithTimeout(a.host.c_str(), a.port, kConnectLimit)
                          : redisConnectUnixWithTimeout(a.socket.c_str(), kConnectLimit);
    if (c == nullptr) return Err{"redis: out of memory"};
    auto link = std::make_unique<Link>();
    link->context.reset(c);
    if (c->err != 0) return Err{fmt::format("redis: {}", c->errstr)};
    if (redisSetTimeout(c, kCommandLimit) != REDIS_OK)
      return Err{fmt::format("redis: {}", c->errstr)};
    return link;
  }

  void send(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    for (const auto& a : args) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    if (redisAppendCommandArgv(context.get(), static_cast<int>(argv.size()), argv.data(),
                               lengths.data()) != REDIS_OK)
      broken = true;
    else
      ++owed;
  }

  // The next owed reply; an error reply is returned as a reply, a failed read as an error.
  Result<Reply> receive() {
    if (broken || owed == 0) {
      broken = true;
      return Err{fmt::format("redis: {}", context->err ? context->errstr : "no reply")};
    }
    void* raw = nullptr;
    if (redisGetReply(context.get(), &raw) != REDIS_OK || raw == nullptr) {
      broken = true;
      return Err{fmt::format("redis: {}", context->err ? context->errstr : "no reply")};
    }
    --owed;
    return Reply(static_cast<redisReply*>(raw));
  }

  Result<Reply> run(const std::vector<std::string>& args) {
    send(args);
    return receive();
  }

  bool reusable() const { return !broken && owed == 0 && context->err == 0; }
};

// A link taken from the pool (or a new connection) for one request. It is given back only after
// done(), called once every reply was read and checked; otherwise it is closed.
class Borrowed {
 public:
  static Result<Borrowed> take(RedisDevices& owner) {
    {
      std::lock_guard lock(owner.mutex_);
      if (!owner.idle_.empty()) {
        Borrowed b(owner, std::move(owner.idle_.back()));
        owner.idle_.pop_back();
        return b;
      }
    }
    TRY_ASSIGN(auto link, RedisDevices::Link::connect(owner.address_));
    return Borrowed(owner, std::move(link));
  }
  Borrowed(Borrowed&& other) noexcept
      : owner_(other.owner_), link_(std::move(other.link_)), done_(other.done_) {}
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed() {
    if (!link_ || !done_ || !link_->reusable()) return;
    std::lock_guard lock(owner_->mutex_);
    if (owner_->idle_.size() < kIdleLinks) owner_->idle_.push_back(std::move(link_));
  }
  RedisDevices::Link* operator->() { return link_.get(); }
  void done() { done_ = true; }

 private:
  Borrowed(RedisDevices& owner, std::unique_ptr<RedisDevices::Link> link)
      : owner_(&owner), link_(std::move(link)) {}
  RedisDevices* owner_;
  std::unique_ptr<RedisDevices::Link> link_;
  bool done_ = false;
};

namespace {

Err error_reply(const redisReply& reply) {
  return Err{fmt::format("redis: {}", std::string_view(reply.str, reply.len))};
}

bool integer_in(const redisReply* r, long long low, long long high) {
  return r != nullptr && r->type == REDIS_REPLY_INTEGER && r->integer >= low && r->integer <= high;
}

}  // namespace

RedisDevices::RedisDevices(RedisAddress address, Quota quota)
    : address_(std::move(address)), quota_(quota) {}

RedisDevices::~RedisDevices() = default;

Result<std::unique_ptr<RedisDevices>> RedisDevices::open(const RedisAddress& address, Quota quota) {
  auto devices = std::unique_ptr<RedisDevices>(new RedisDevices(address, quota));
  TRY(devices->probe());
  return devices;
}

Result<Admission> RedisDevices::take(const std::vector<Key>& keys, util::SysTime now) {
  static const std::string kDigest = script_digest();
  std::vector<std::string> args{"EVALSHA", kDigest, std::to_string(keys.size())};
  for (const auto& k : keys) args.push_back(k.name);
  args.push_back(std::to_string(millis(now)));
  for (const auto& k : keys) {
    args.push_back(std::to_string(k.capacity));
    args.push_back(std::to_string(k.period.count()));
  }
  TRY_ASSIGN(auto link, Borrowed::take(*this));
  TRY_ASSIGN(Reply reply, link->run(args));
  if (reply->type == REDIS_REPLY_ERROR &&
      std::string_view(reply->str, reply->len).starts_with("NOSCRIPT")) {
    args[0] = "EVAL";
    args[1] = std::string(kTakeScript);
    TRY_ASSIGN(reply, link->run(args));
  }
  if (reply->type == REDIS_REPLY_ERROR) return error_reply(*reply);
  // {allowed, ms to wait (at most a day's refill), first empty bucket (a position in keys)}.
  const long long positions = static_cast<long long>(keys.size());
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 3 ||
      !integer_in(reply->element[0], 0, 1) || !integer_in(reply->element[1], 0, kDay.count()))
    return Err{"redis: unexpected answer to the bucket script"};
  Admission admission;
  admission.allowed = reply->element[0]->integer == 1;
  if (admission.allowed ? !integer_in(reply->element[2], 0, 0)
                        : !integer_in(reply->element[2], 1, positions))
    return Err{"redis: unexpected answer to the bucket script"};
  if (!admission.allowed) {
    admission.retry_after = whole_seconds(double(reply->element[1]->integer));
    admission.by_address =
        keys[static_cast<std::size_t>(reply->element[2]->integer) - 1].name.starts_with(
            "zoplin:a:");
  }
  link.done();
  return admission;
}

Result<Admission> RedisDevices::admit(std::string_view device, std::string_view address,
                                      util::SysTime now) {
  const std::string d = fmt::format("zoplin:d:{}", device);
  return take({{d + ":h", quota_.per_hour, kHour},
               {d + ":d", quota_.per_day, kDay},
               {fmt::format("zoplin:a:generate:{}", address), quota_.per_address_per_hour, kHour}},
              now);
}

Result<Admission> RedisDevices::admit_launch(std::string_view address, util::SysTime now) {
  return take(
      {{fmt::format("zoplin:a:launch:{}", address), quota_.launch_per_address_per_hour, kHour}},
      now);
}

Result<void> RedisDevices::note_launch(std::string_view device, std::string_view version,
                                       util::SysTime now) {
  // One hash per day, device → version; it expires kLaunchDays after its day ends.
  const std::int64_t day = millis(now) / kDay.count();
  const std::string key = fmt::format("zoplin:launch:{}", day);
  const std::string until = std::to_string((day + 1 + kLaunchDays) * kDay.count());
  TRY_ASSIGN(auto link, Borrowed::take(*this));
  link->send({"HSET", key, std::string(device), std::string(version)});
  link->send({"PEXPIREAT", key, until});
  // Both replies are read before either is judged; an error in one still leaves the link closed.
  TRY_ASSIGN(Reply set, link->receive());
  TRY_ASSIGN(Reply expire, link->receive());
  for (const Reply* reply : {&set, &expire})
    if ((*reply)->type == REDIS_REPLY_ERROR) return error_reply(**reply);
  if (!integer_in(set.get(), 0, 1) || !integer_in(expire.get(), 0, 1))
    return Err{"redis: unexpected answer to the launch notice"};
  link.done();
  return ok();
}

Result<void> RedisDevices::probe() {
  TRY_ASSIGN(auto link, Borrowed::take(*this));
  TRY_ASSIGN(Reply reply, link->run({"PING"}));
  if (reply->type == REDIS_REPLY_ERROR) return error_reply(*reply);
  if (reply->type != REDIS_REPLY_STATUS || std::string_view(reply->str, reply->len) != "PONG")
    return Err{"redis: unexpected answer to PING"};
  link.done();
  return ok();
}

}  // namespace zoplin::service
