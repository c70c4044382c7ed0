#include "backend/RedisBridge.h"

#include "backend/EventTime.h"
#include "backend/Notification.h"

#include <event2/event.h>
#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace tolvo::backend {

namespace {

using namespace std::chrono;
using Clock = steady_clock;

constexpr std::string_view channelPrefix = "tolvo:events:";
constexpr std::string_view pendingPrefix = "tolvo:pending:";
// The kept names, scored by when each was kept (microseconds of Redis's clock), so that the
// oldest can be dropped when there are too many. It cannot clash with a pending key: those
// continue the prefix with a colon.
constexpr std::string_view pendingOrderKey = "tolvo:pending-names";
constexpr std::size_t idLength = 16;

// keep(key, order, name, line, lifetime ms, most names, key prefix): keeps a line for a name,
// replacing an older one and making it the newest, then drops the oldest names past the most.
// Scores only grow, even within one microsecond, so that ties never reorder names. Entries of
// names whose key expired fall out by their score.
constexpr std::string_view keepFunction
    = "local function keep(key, order, name, line, lifetime, most, prefix)\n"
      "  local t = redis.call('TIME')\n"
      "  local now = tonumber(t[1]) * 1000000 + tonumber(t[2])\n"
      "  local newest = redis.call('ZRANGE', order, -1, -1, 'WITHSCORES')\n"
      "  if newest[2] and tonumber(newest[2]) >= now then now = tonumber(newest[2]) + 1 end\n"
      "  redis.call('ZREMRANGEBYSCORE', order, '-inf', now - tonumber(lifetime) * 1000)\n"
      "  redis.call('SET', key, line, 'PX', lifetime)\n"
      "  redis.call('ZADD', order, now, name)\n"
      "  redis.call('PEXPIRE', order, lifetime)\n"
      "  local over = redis.call('ZCARD', order) - tonumber(most)\n"
      "  if over > 0 then\n"
      "    local dropped = redis.call('ZPOPMIN', order, over)\n"
      "    for i = 1, #dropped, 2 do redis.call('DEL', prefix .. dropped[i]) end\n"
      "  end\n"
      "end\n";

// Publishes a notification and, when no relay is subscribed to its name and the publisher's own
// streams did not have it either, keeps it for the first one that subscribes.
// KEYS pending key, order; ARGV name, line, lifetime in ms, most names, key prefix, channel,
// message, keep ('1' or '0').
const std::string publishScript = std::string(keepFunction)
    + "local n = redis.call('PUBLISH', ARGV[6], ARGV[7])\n"
      "if n == 0 and ARGV[8] == '1' then\n"
      "  keep(KEYS[1], KEYS[2], ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5])\n"
      "end\n"
      "return n\n";
// Keeps a notification that reached a relay with no stream left for it. KEYS and ARGV as above,
// up to the key prefix.
const std::string keepScript = std::string(keepFunction)
    + "keep(KEYS[1], KEYS[2], ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5])\n";
// Takes the notification kept for a name, at most once (GETDEL for Redis before 6.2).
// KEYS pending key, order; ARGV name.
constexpr std::string_view takeScript = "local v = redis.call('GET', KEYS[1])\n"
                                        "if v then redis.call('DEL', KEYS[1]) end\n"
                                        "redis.call('ZREM', KEYS[2], ARGV[1])\n"
                                        "return v\n";

// Whether this relay may subscribe to a channel: true, or nil. Redis before 7 has no
// acl_check_cmd and answers with an error. ARGV channel.
constexpr std::string_view mayListenScript = "return redis.acl_check_cmd('SUBSCRIBE', ARGV[1])\n";

// Each script is loaded on every connection and then run by its SHA, which spares Redis hashing
// and parsing the whole text at every call. In the order of the script kinds of Request.
const std::array<std::string_view, 4> scriptTexts {
    publishScript, keepScript, takeScript, mayListenScript};

std::string randomId()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string id;
    for (std::size_t i = 0; i < idLength; ++i) {
        id += "0123456789abcdef"[digit(device)];
    }
    return id;
}

std::string text(const redisReply *reply)
{
    return reply != nullptr && reply->str != nullptr ? std::string(reply->str, reply->len)
                                                     : std::string();
}

// What SCRIPT LOAD answers: anything else would be sent back with every call, and refused.
bool isScriptSha(const redisReply *reply)
{
    return reply->type == REDIS_REPLY_STRING && reply->len == 40
        && std::all_of(reply->str, reply->str + reply->len,
            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// An error's text is Redis's (a proxy's, perhaps): one short line in the log.
std::string errorText(const std::string &error)
{
    return printable(error.c_str(), 200);
}

} // namespace

// One command in flight on the command connection, handed back with its answer.
struct RedisBridge::Request
{
    // The scripts first, in the order of scriptTexts.
    enum class Kind { publish, keep, take, mayListen, load, setup, subscriberSetup, hello, ping };
    RedisBridge *bridge;
    Kind kind;
    std::string name;
    std::string line;
    bool keepIfUnheard = false;
    // A script sent whole, because Redis had forgotten it or would not load it.
    bool whole = false;
    // load: which script.
    std::size_t script = 0;
    // A line of the outbox tried again while Redis refuses.
    bool retry = false;
    // publish, keep: when the line was first held, which its lifetime runs from;
    Clock::time_point keptAt = Clock::now();
    // how long it waited before this try, none when Redis never refused it;
    milliseconds wait {0};
    // and whether a newer line of its name went out behind it, which covers it whatever
    // becomes of this one.
    bool superseded = false;
    // publish: a plain PUBLISH in place of a publish script Redis refused; its line still has
    // to be kept should nobody hear it.
    bool publishedAlone = false;
    // mayListen: the link it was asked on.
    std::uint64_t link = 0;
};

template<void (RedisBridge::*method)()> event *RedisBridge::timer(short flags)
{
    return event_new(
        m_base, -1, flags,
        [](evutil_socket_t, short, void *context) {
            (static_cast<RedisBridge *>(context)->*method)();
        },
        this);
}

bool RedisBridge::runsScript(const Request &request)
{
    return std::size_t(request.kind) < scriptTexts.size();
}

RedisBridge::RedisBridge(event_base *base, RedisEndpoint endpoint, const BackendOptions &options,
    RelayLog log, Local local)
    : m_base(base)
    , m_endpoint(std::move(endpoint))
    , m_options(options)
    , m_log(std::move(log))
    , m_local(std::move(local))
    , m_id(randomId())
    , m_ownChannel("tolvo:relay:" + m_id)
    , m_backoff(options.redisRetryMin)
    , m_retry(timer<&RedisBridge::connect>(0))
    , m_tick(timer<&RedisBridge::tick>(EV_PERSIST))
    , m_refusalBackoff(options.redisRetryMin)
    , m_refusalRetry(timer<&RedisBridge::retryRefused>(0))
    , m_catchUps(options.catchUpSpacing)
    , m_catchUpTimer(timer<&RedisBridge::writeCatchUps>(0))
    , m_random(std::random_device {}())
    , m_names(options.pendingLifetime, options.maxPendingNames)
    , m_held(options.pendingLifetime, options.maxPendingNames, options.redisRetryMin,
          options.redisRetryMax)
{
}

RedisBridge::~RedisBridge()
{
    // Freeing a context hands every command still waiting back with no answer: nothing is kept.
    m_closing = true;
    for (redisAsyncContext *context : {std::exchange(m_commands, nullptr),
             std::exchange(m_subscriber, nullptr), std::exchange(m_trial, nullptr)}) {
        if (context != nullptr) {
            redisAsyncFree(context);
        }
    }
    for (event *e : {m_retry, m_tick, m_refusalRetry, m_catchUpTimer}) {
        event_free(e);
    }
}

void RedisBridge::start()
{
    const timeval period = toTimeval(std::max<milliseconds>(m_options.redisTimeout / 4, 10ms));
    event_add(m_tick, &period);
    connect();
}

void RedisBridge::connect()
{
    m_state = State::connecting;
    m_connectStarted = Clock::now();
    m_connectedContexts = 0;
    m_answeredContexts = 0;
    for (redisAsyncContext **slot : {&m_commands, &m_subscriber}) {
        *slot = open(&RedisBridge::onConnected, &RedisBridge::onDisconnected);
        if (*slot == nullptr) {
            return;
        }
    }
}

// A connection on its way, or none when it could not even start (the link is then lost).
redisAsyncContext *RedisBridge::open(
    redisConnectCallback *onConnect, redisDisconnectCallback *onDisconnect)
{
    redisAsyncContext *context = redisAsyncConnect(m_endpoint.host.c_str(), int(m_endpoint.port));
    if (context == nullptr || context->err != 0) {
        const std::string why = context != nullptr ? context->errstr : "out of memory";
        if (context != nullptr) {
            redisAsyncFree(context);
        }
        lost(why);
        return nullptr;
    }
    context->data = this;
    redisLibeventAttach(context, m_base);
    redisAsyncSetConnectCallback(context, onConnect);
    redisAsyncSetDisconnectCallback(context, onDisconnect);
    return context;
}

void RedisBridge::onConnected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisBridge *>(context->data);
    const bool ours = context == self->m_commands || context == self->m_subscriber;
    if (!ours) {
        return;
    }
    if (status != REDIS_OK) {
        // hiredis frees the context after this call.
        (context == self->m_commands ? self->m_commands : self->m_subscriber) = nullptr;
        self->lost(context->errstr);
        return;
    }
    redisEnableKeepAlive(const_cast<redisContext *>(&context->c));
    if (++self->m_connectedContexts == 2) {
        self->greet();
    }
}

void RedisBridge::onDisconnected(const redisAsyncContext *context, int)
{
    auto *self = static_cast<RedisBridge *>(context->data);
    if (context != self->m_commands && context != self->m_subscriber) {
        return; // one we let go of ourselves
    }
    const bool subscriber = context == self->m_subscriber;
    (subscriber ? self->m_subscriber : self->m_commands) = nullptr;
    if (auto name
        = subscriber ? refusedSubscription(context, self->m_subscriberSent) : std::nullopt) {
        // The others' subscriptions went with the connection: the link is made again after
        // the usual wait, the shortest unless it broke just before, with no outage to log.
        self->m_refusalWhy = context->errstr;
        self->nameAnswered(
            *name, NameStates::Kind::subscribe, NameStates::Answer::refused, self->m_link);
        self->lost("", true);
        return;
    }
    self->lost(context->err != 0 ? context->errstr : "Redis closed the connection");
}

// hiredis drops the subscriptions' connection when Redis answers a SUBSCRIBE with an error
// (hiredis 0.14 has no callback for that answer): the error, and the oldest command still
// unanswered on that connection, tell which name it was.
std::optional<std::string> RedisBridge::refusedSubscription(
    const redisAsyncContext *context, const SubscriberQueue &sent)
{
    if (context->err != REDIS_ERR_OTHER || sent.empty() || !sent.front().first
        || !sent.front().second.starts_with(channelPrefix)) {
        return std::nullopt;
    }
    return sent.front().second.substr(channelPrefix.size());
}

// Where Redis cannot say which names this relay may subscribe to, a name is tried on a connection
// of its own before it is subscribed to on the one that carries the others' lines: a refusal
// drops only that one, with nothing else on it. It stays subscribed to this relay's own channel,
// as the other does, lets go of each name once answered, and is made again after each refusal.
void RedisBridge::tryName(const std::string &name)
{
    if (m_trial == nullptr) {
        m_trial = open(&RedisBridge::onTrialConnected, &RedisBridge::onTrialDisconnected);
        if (m_trial == nullptr) {
            return;
        }
        if (!m_endpoint.password.empty()) {
            const char *argv[] = {"AUTH", m_endpoint.password.c_str()};
            redisAsyncCommandArgv(m_trial, &RedisBridge::onTrialSetupReply, this, 2, argv, nullptr);
        }
        trialCommand("SUBSCRIBE", m_ownChannel);
    }
    trialCommand("SUBSCRIBE", std::string(channelPrefix) + name);
}

void RedisBridge::trialCommand(const char *command, const std::string &channel)
{
    if (m_trialSent.empty()) {
        m_trialAnsweredAt = Clock::now();
    }
    subscriberCommand(m_trial, m_trialSent, &RedisBridge::onTrialReplyThunk, command, channel);
}

void RedisBridge::onTrialConnected(const redisAsyncContext *context, int status)
{
    auto *self = static_cast<RedisBridge *>(context->data);
    if (context == self->m_trial && status != REDIS_OK) {
        self->m_trial = nullptr; // hiredis frees it after this call
        self->lost(context->errstr);
    }
}

void RedisBridge::onTrialSetupReply(redisAsyncContext *context, void *reply, void *privdata)
{
    auto *self = static_cast<RedisBridge *>(privdata);
    const auto *answer = static_cast<const redisReply *>(reply);
    if (answer != nullptr && !self->m_closing && context == self->m_trial
        && answer->type == REDIS_REPLY_ERROR) {
        self->lost("Redis refused the connection's setup: " + errorText(text(answer)));
    }
}

// A refusal names the SUBSCRIBE unanswered, the only name on trial; the next name is tried on a
// new connection. Any other end is the link's.
void RedisBridge::onTrialDisconnected(const redisAsyncContext *context, int)
{
    auto *self = static_cast<RedisBridge *>(context->data);
    if (context != self->m_trial) {
        return; // one we let go of ourselves
    }
    self->m_trial = nullptr;
    const SubscriberQueue sent = std::exchange(self->m_trialSent, {});
    const auto name = refusedSubscription(context, sent);
    if (!name) {
        self->lost(context->err != 0 ? context->errstr : "Redis closed the connection");
        return;
    }
    self->m_refusalWhy = context->errstr;
    self->nameAnswered(
        *name, NameStates::Kind::tryAlone, NameStates::Answer::refused, self->m_link);
}

void RedisBridge::onTrialReplyThunk(redisAsyncContext *context, void *reply, void *privdata)
{
    auto *self = static_cast<RedisBridge *>(privdata);
    if (reply != nullptr && !self->m_closing && context == self->m_trial) {
        self->onTrialReply(static_cast<const redisReply *>(reply));
    }
}

void RedisBridge::onTrialReply(const redisReply *reply)
{
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) {
        return;
    }
    const std::string kind = text(reply->element[0]);
    const std::string channel = text(reply->element[1]);
    if (kind != "subscribe" && kind != "unsubscribe") {
        return;
    }
    if (!m_trialSent.empty()) {
        m_trialSent.pop_front();
    }
    m_trialAnsweredAt = Clock::now();
    if (channel == m_ownChannel || !channel.starts_with(channelPrefix)) {
        return;
    }
    // Allowed once let go of here: the next name's try never follows an UNSUBSCRIBE unanswered,
    // whose answer hiredis would lose, or take for the refused one's.
    if (kind == "subscribe") {
        trialCommand("UNSUBSCRIBE", channel);
    } else {
        nameAnswered(channel.substr(channelPrefix.size()), NameStates::Kind::tryAlone,
            NameStates::Answer::allowed, m_link);
    }
}

void RedisBridge::greet()
{
    // Commands are pipelined: whatever follows runs after these, or fails with them. The first
    // plain answer on each connection (PING's, and our own channel's SUBSCRIBE's) says that its
    // setup went through.
    if (!m_endpoint.password.empty()) {
        send(new Request {this, Request::Kind::setup}, {"AUTH", m_endpoint.password});
        const char *argv[] = {"AUTH", m_endpoint.password.c_str()};
        redisAsyncCommandArgv(m_subscriber, &RedisBridge::onCommandReplyThunk,
            new Request {this, Request::Kind::subscriberSetup}, 2, argv, nullptr);
    }
    if (m_endpoint.database != 0) {
        send(new Request {this, Request::Kind::setup},
            {"SELECT", std::to_string(m_endpoint.database)});
    }
    for (std::size_t script = 0; script < scriptTexts.size(); ++script) {
        loadScript(script);
    }
    send(new Request {this, Request::Kind::hello}, {"PING"});
    // Never subscribed to nothing: hiredis leaves subscribed mode when the count drops to 0,
    // and then takes a later SUBSCRIBE's answer for a stray reply.
    subscriberCommand("SUBSCRIBE", m_ownChannel);
}

void RedisBridge::answered()
{
    if (m_state == State::connecting && ++m_answeredContexts == 2) {
        linkUp();
    }
}

void RedisBridge::linkUp()
{
    m_state = State::up;
    m_connected = true;
    m_linkedAt = Clock::now();
    if (m_outageLogged) {
        m_outageLogged = false;
        m_log(where() + " is back: sharing notifications again");
    } else if (!std::exchange(m_linkedBefore, true)) {
        m_log("sharing notifications through " + where());
    }
    logScriptsWhole();
    // Each name is asked or tried again on its own: the link may be to another Redis, or Redis
    // may have closed the last one for an ACL change.
    m_names.linkUp(++m_link);
    runSteps();
    flushOutbox();
}

std::string RedisBridge::where() const
{
    return "Redis at " + m_endpoint.host + ":" + std::to_string(m_endpoint.port);
}

// A new link starts with no refusal: what waits goes out at once, whatever was refused before.
void RedisBridge::flushOutbox()
{
    for (PendingNotifications::Kept &kept : m_held.takeAll(PendingNotifications::Clock::now())) {
        sendHeld(std::move(kept), false);
    }
}

// A line of the outbox. A name whose line still waits here was heard by no stream; one that only
// had to be kept and was heard meanwhile is done with.
void RedisBridge::sendHeld(PendingNotifications::Kept kept, bool retry)
{
    const bool keep = m_local.takePending(kept.name).has_value();
    if (kept.keepOnly && !keep) {
        return;
    }
    auto *request = new Request {this, kept.keepOnly ? Request::Kind::keep : Request::Kind::publish,
        std::move(kept.name), std::move(kept.line), keep};
    request->keptAt = kept.keptAt;
    request->retry = retry;
    if (retry) {
        request->wait = kept.wait;
        ++m_retriesOut;
    }
    dispatch(request);
}

void RedisBridge::lost(const std::string &why, bool quietly)
{
    if (m_state == State::down || m_closing) {
        return;
    }
    m_state = State::down;
    m_connected = false;
    if (!quietly && !m_outageLogged) {
        m_outageLogged = true;
        m_log(where() + " is unreachable (" + why
            + "): serving this relay's streams alone and reconnecting");
    }
    m_awaiting.clear();
    m_loading.fill(false);
    m_subscriberSent.clear();
    // The next link may be to another Redis, or to this one with other rules: it starts with no
    // refusal of any kind, and what was refused goes out once it is up. A link made again
    // because of a refused subscription keeps the names refused, or it would meet them again.
    if (m_names.linkDown(quietly) || m_refusing) {
        m_log(where() + ": its refusals end with this connection, the next one starts with none");
    }
    m_refusing = false;
    m_refusalBackoff = m_options.redisRetryMin;
    event_del(m_refusalRetry);
    // A catch-up line now would come in the gap: each comes once its subscription is back.
    m_catchUps.postponeAll();
    event_del(m_catchUpTimer);
    runSteps(); // forgets the names no longer followed
    for (auto &[name, follow] : m_follows) {
        follow.gap = Gap::missed;
    }
    // Letting go of the other connection hands its waiting commands back: publishes among them
    // go to the outbox.
    m_trialSent.clear();
    for (redisAsyncContext *context : {std::exchange(m_commands, nullptr),
             std::exchange(m_subscriber, nullptr), std::exchange(m_trial, nullptr)}) {
        if (context != nullptr) {
            redisAsyncFree(context);
        }
    }
    m_retriesOut = 0;
    const timeval wait = toTimeval(m_backoff);
    event_add(m_retry, &wait);
    m_backoff = std::min(m_backoff.load() * 2, m_options.redisRetryMax);
}

void RedisBridge::tick()
{
    const auto now = Clock::now();
    if (m_state == State::connecting && now - m_connectStarted > m_options.redisTimeout) {
        // A hung Redis's kernel still accepts connections: then it is the answer that is late.
        lost(std::string(m_connectedContexts == 2 ? "no answer" : "no connection") + " within "
            + std::to_string(m_options.redisTimeout.count()) + " ms");
        return;
    }
    if (m_state != State::up) {
        m_held.dropExpired(PendingNotifications::Clock::now());
        return;
    }
    if (now - m_linkedAt >= m_options.redisRetryMax) {
        m_backoff = m_options.redisRetryMin;
    }
    // A refused name is asked about again once its refusal's time is over, if a stream of it is
    // still open.
    m_names.expire(now);
    runSteps();
    if ((!m_awaiting.empty() && now - m_awaiting.front() > m_options.redisTimeout)
        || (!m_trialSent.empty() && now - m_trialAnsweredAt > m_options.redisTimeout)) {
        lost("no answer within " + std::to_string(m_options.redisTimeout.count()) + " ms");
        return;
    }
    // A quiet link is checked too, so that a Redis that hangs is noticed before it is needed.
    if (m_awaiting.empty() && now - m_lastSent > m_options.redisTimeout / 2) {
        send(new Request {this, Request::Kind::ping}, {"PING"});
    }
}

void RedisBridge::send(Request *request, std::initializer_list<std::string_view> arguments)
{
    std::vector<const char *> argv;
    std::vector<std::size_t> lengths;
    for (std::string_view argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    if (m_commands == nullptr
        || redisAsyncCommandArgv(m_commands, &RedisBridge::onCommandReplyThunk, request,
               int(argv.size()), argv.data(), lengths.data())
            != REDIS_OK) {
        onCommandReply(*request, nullptr);
        delete request;
        return;
    }
    m_lastSent = Clock::now();
    m_awaiting.push_back(m_lastSent);
}

void RedisBridge::subscriberCommand(redisAsyncContext *context, SubscriberQueue &sent,
    void (*callback)(redisAsyncContext *, void *, void *), const char *command,
    const std::string &channel)
{
    const char *argv[] = {command, channel.data()};
    const std::size_t lengths[] = {std::strlen(command), channel.size()};
    if (redisAsyncCommandArgv(context, callback, this, 2, argv, lengths) == REDIS_OK) {
        sent.emplace_back(std::strcmp(command, "SUBSCRIBE") == 0, channel);
    }
}

void RedisBridge::subscriberCommand(const char *command, const std::string &channel)
{
    subscriberCommand(
        m_subscriber, m_subscriberSent, &RedisBridge::onSubscriberReplyThunk, command, channel);
}

void RedisBridge::publish(const std::string &name, const std::string &line, bool heardHere)
{
    if (heardHere) {
        lineWritten(name);
    }
    if (m_state != State::up) {
        heldBack({name, line, Clock::now()}, heardHere, false);
        return;
    }
    // Whatever Redis refused of the name before, this newer line covers it.
    m_held.drop(name, PendingNotifications::Clock::now());
    dispatch(new Request {this, Request::Kind::publish, name, line, !heardHere});
}

void RedisBridge::heldBack(PendingNotifications::Kept kept, bool heardHere, bool refused)
{
    if (!heardHere) {
        m_local.keepPending(kept.name, kept.line, kept.keptAt);
    }
    const milliseconds wait = m_held.hold(std::move(kept), refused, Clock::now());
    if (refused) {
        m_refusalBackoff = std::min(wait * 2, m_options.redisRetryMax);
        armRetry();
    }
}

// A publish or keep that did not go through waits in the outbox, unless a newer line of its name
// went out behind it; a line nobody heard here also waits here for a stream of its name. A
// refused one is tried again on its own, after a wait that grows with each of its refusals and
// with nothing else's: the others that Redis takes meanwhile do not wait for it.
void RedisBridge::holdBack(const Request &request, bool refused)
{
    if (request.superseded
        || (request.kind != Request::Kind::publish && request.kind != Request::Kind::keep)) {
        return;
    }
    const bool keepOnly = request.kind == Request::Kind::keep;
    bool heardHere = !keepOnly && !request.keepIfUnheard;
    // A stream of its name may have opened here while the line was out: it takes the line now,
    // not at its next try. Only the other relays' streams may still want it then.
    if (!heardHere && deliverHere(request.name, request.line)) {
        if (keepOnly) {
            return;
        }
        heardHere = true;
    }
    PendingNotifications::Kept kept {request.name, request.line, request.keptAt, keepOnly};
    kept.wait = request.wait;
    heldBack(std::move(kept), heardHere, refused);
}

void RedisBridge::loadScript(std::size_t script)
{
    m_loading[script] = true;
    auto *request = new Request {this, Request::Kind::load};
    request->script = script;
    send(request, {"SCRIPT", "LOAD", scriptTexts[script]});
}

// EVAL may still be allowed (an ACL without script|load): the script goes whole. Said once the
// link is up: a connection whose setup fails (a missing password) refuses the loads as well.
void RedisBridge::scriptNotLoaded(std::size_t script, const std::string &why)
{
    m_scriptShas[script].clear();
    m_scriptsWholeWhy = errorText(why);
    if (m_state == State::up) {
        logScriptsWhole();
    }
}

void RedisBridge::logScriptsWhole()
{
    const bool whole = std::any_of(m_scriptShas.begin(), m_scriptShas.end(),
        [](const std::string &sha) { return sha.empty(); });
    if (whole && !m_scriptsWholeLogged) {
        m_log(where() + " does not load scripts (" + m_scriptsWholeWhy + "): sending them whole");
    }
    m_scriptsWholeLogged = whole;
}

// A publish, keep or take: by its script's SHA, or with the whole script once Redis forgot it
// or would not load it.
void RedisBridge::dispatch(Request *request)
{
    if (request->kind == Request::Kind::publish || request->kind == Request::Kind::keep) {
        auto [found, added] = m_linesInFlight.try_emplace(request->name, request);
        if (!added) {
            found->second->superseded = true;
            found->second = request;
        }
    }
    const auto script = std::size_t(request->kind);
    request->whole = request->whole || m_scriptShas[script].empty();
    const std::string_view verb = request->whole ? "EVAL" : "EVALSHA";
    const std::string_view body = request->whole ? scriptTexts[script] : m_scriptShas[script];
    const std::string &name = request->name;
    const std::string key = std::string(pendingPrefix) + name;
    if (request->kind == Request::Kind::take) {
        send(request, {verb, body, "2", key, pendingOrderKey, name});
        return;
    }
    if (request->kind == Request::Kind::mayListen) {
        send(request, {verb, body, "0", std::string(channelPrefix) + name});
        return;
    }
    const std::string lifetime = std::to_string(m_options.pendingLifetime.count());
    const std::string most = std::to_string(m_options.maxPendingNames);
    if (request->kind == Request::Kind::keep) {
        send(request,
            {verb, body, "2", key, pendingOrderKey, name, request->line, lifetime, most,
                pendingPrefix});
        return;
    }
    const std::string channel = std::string(channelPrefix) + name;
    const char *keep = request->keepIfUnheard ? "1" : "0";
    // Our id, whether our streams missed it, then the line.
    const std::string message = m_id + keep + request->line;
    if (!request->keepIfUnheard || request->publishedAlone) {
        // Our streams heard it, so nothing is ever kept: the script would only publish.
        send(request, {"PUBLISH", channel, message});
        return;
    }
    send(request,
        {verb, body, "2", key, pendingOrderKey, name, request->line, lifetime, most, pendingPrefix,
            channel, message, keep});
}

void RedisBridge::follow(const std::string &name, bool withLine)
{
    Follow &follow = m_follows[name];
    // A stream opened before its name's subscription counts (the link down, or the SUBSCRIBE on
    // its way) misses what other relays publish meanwhile: their own streams heard it, so
    // nothing is kept for it.
    if (!m_names.follow(name) && follow.gap == Gap::none) {
        follow.gap = Gap::missed;
    }
    if (withLine) {
        lineWritten(name);
    }
    runSteps();
}

void RedisBridge::unfollow(const std::string &name)
{
    m_names.unfollow(name);
    runSteps();
}

void RedisBridge::nameAnswered(const std::string &name, NameStates::Kind command,
    NameStates::Answer answer, std::uint64_t link)
{
    m_names.answered(name, link, command, answer, Clock::now());
    runSteps();
}

void RedisBridge::runSteps()
{
    using Kind = NameStates::Kind;
    for (std::vector<NameStates::Step> steps; !(steps = m_names.takeSteps()).empty();) {
        for (const NameStates::Step &step : steps) {
            const std::string &name = step.name;
            // A link lost while these were handed out took their names back to not known.
            const bool up = m_state == State::up;
            switch (step.kind) {
            case Kind::ask:
                if (up) {
                    auto *request = new Request {this, Request::Kind::mayListen, name};
                    request->link = m_link;
                    dispatch(request);
                }
                break;
            case Kind::tryAlone:
                if (up) {
                    tryName(name);
                }
                break;
            case Kind::subscribe:
            case Kind::unsubscribe:
                if (up) {
                    subscriberCommand(step.kind == Kind::subscribe ? "SUBSCRIBE" : "UNSUBSCRIBE",
                        std::string(channelPrefix) + name);
                }
                break;
            case Kind::refusedNews:
                // Once while its streams stay open, however often Redis is asked again.
                m_log(where() + " refuses the subscription to stream " + name.substr(0, 8) + "… ("
                    + errorText(m_refusalWhy) + "): serving its streams here alone");
                break;
            case Kind::allowedAgain:
                m_log(where() + " allows the subscription to stream " + name.substr(0, 8)
                    + "… again: sharing its notifications again");
                break;
            case Kind::forget:
                if (auto found = m_follows.find(name); found != m_follows.end()) {
                    m_catchUps.forget(found->second.catchUp);
                    m_follows.erase(found);
                }
                break;
            }
        }
    }
}

// Redis's answer to whether this relay may subscribe to a name: a refusal is one of that name
// alone; where Redis cannot tell (before 7, or an ACL without EVAL), it is asked no more on this
// link and each name is tried instead.
void RedisBridge::checkAnswered(const Request &request, const redisReply *reply)
{
    using Answer = NameStates::Answer;
    m_refusalWhy = "the ACL does not allow it";
    const Answer answer = reply->type == REDIS_REPLY_ERROR          ? Answer::error
        : reply->type == REDIS_REPLY_INTEGER && reply->integer == 1 ? Answer::allowed
                                                                    : Answer::refused;
    nameAnswered(request.name, NameStates::Kind::ask, answer, request.link);
}

void RedisBridge::onSubscriberReplyThunk(redisAsyncContext *, void *reply, void *privdata)
{
    auto *self = static_cast<RedisBridge *>(privdata);
    if (reply != nullptr && !self->m_closing) {
        self->onSubscriberReply(reply);
    }
}

void RedisBridge::onSubscriberReply(void *data)
{
    const auto *reply = static_cast<const redisReply *>(data);
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) {
        return;
    }
    const std::string kind = text(reply->element[0]);
    const std::string channel = text(reply->element[1]);
    if ((kind == "subscribe" || kind == "unsubscribe") && !m_subscriberSent.empty()) {
        m_subscriberSent.pop_front();
    }
    if (channel == m_ownChannel) {
        if (kind == "subscribe") {
            answered();
        }
        return;
    }
    if (!channel.starts_with(channelPrefix)) {
        return;
    }
    const std::string name = channel.substr(channelPrefix.size());
    if (kind == "message") {
        const std::string message = text(reply->element[2]);
        if (message.size() <= idLength) {
            return;
        }
        const bool ours = message.compare(0, idLength, m_id) == 0;
        const bool missedHere = message[idLength] == '1';
        // Our streams had our own notifications, unless they were not there yet.
        if (!ours || missedHere) {
            deliverOrKeep(name, message.substr(idLength + 1));
        }
        return;
    }
    if (kind == "subscribe") {
        if (m_names.state(name) != NameStates::State::subscribing) {
            return;
        }
        nameAnswered(name, NameStates::Kind::subscribe, NameStates::Answer::allowed, m_link);
        // What other relays published before the subscription counted passed these streams by,
        // and nobody kept it for them (it reached the publisher's own streams, or a subscriber
        // that has since gone): a line of their own makes their clients fetch what changed,
        // unless one reaches them anyway. Not before now, so that whatever the fetch misses
        // comes through the subscription.
        if (auto found = m_follows.find(name); found != m_follows.end()) {
            Gap &gap = found->second.gap;
            gap = gap == Gap::missed            ? Gap::owed
                : gap == Gap::missedThenWritten ? Gap::owedThenWritten
                                                : gap;
        }
        // Anything kept before the subscription counted is ours to take now; anything later
        // reaches the subscription.
        dispatch(new Request {this, Request::Kind::take, name});
    } else if (kind == "unsubscribe") {
        nameAnswered(name, NameStates::Kind::unsubscribe, NameStates::Answer::allowed, m_link);
    }
}

// A line that reached this relay for a name: its streams take it, or Redis keeps it for the
// next stream anywhere (the publisher counted this relay as a listener and kept nothing).
void RedisBridge::deliverOrKeep(const std::string &name, const std::string &line)
{
    if (deliverHere(name, line)) {
        return;
    }
    if (m_state != State::up) {
        m_local.keepPending(name, line, Clock::now());
    } else {
        m_held.drop(name, PendingNotifications::Clock::now());
        dispatch(new Request {this, Request::Kind::keep, name, line});
    }
}

bool RedisBridge::deliverHere(const std::string &name, const std::string &line)
{
    if (!m_local.deliver(name, line)) {
        return false;
    }
    lineWritten(name);
    return true;
}

// A line reached the name's streams: their clients fetch anyway.
void RedisBridge::lineWritten(const std::string &name)
{
    if (auto found = m_follows.find(name); found != m_follows.end()) {
        Gap &gap = found->second.gap;
        gap = gap == Gap::missed || gap == Gap::missedThenWritten ? Gap::missedThenWritten
                                                                  : Gap::none;
        m_catchUps.satisfied(found->second.catchUp);
    }
}

// The take that follows a subscription's confirmation is answered: whatever Redis kept reaches
// the streams, unless they have a newer line (Redis kept it before the subscription, and they
// got one since their gap began); those still owed a line get it in a while.
void RedisBridge::takeAnswered(const std::string &name, std::optional<std::string> kept)
{
    auto found = m_follows.find(name);
    if (kept && (found == m_follows.end() || found->second.gap == Gap::owed)) {
        deliverOrKeep(name, *kept);
        found = m_follows.find(name);
    }
    if (found == m_follows.end() || m_names.state(name) != NameStates::State::subscribed
        || (found->second.gap != Gap::owed && found->second.gap != Gap::owedThenWritten)) {
        return;
    }
    found->second.gap = Gap::none;
    const auto spread = std::max<milliseconds::rep>(m_options.catchUpSpread.count(), 0);
    const milliseconds delay(std::uniform_int_distribution<milliseconds::rep>(0, spread)(m_random));
    m_catchUps.schedule(found->first, found->second.catchUp, Clock::now(), delay);
    armCatchUps();
}

void RedisBridge::armCatchUps()
{
    const auto due = m_catchUps.nextDue();
    if (!due) {
        event_del(m_catchUpTimer);
        return;
    }
    // Rounded up, so that the timer never fires just before the line is due.
    const auto wait = ceil<milliseconds>(*due - Clock::now());
    const timeval delay = toTimeval(wait);
    event_add(m_catchUpTimer, &delay);
}

void RedisBridge::writeCatchUps()
{
    for (const std::string &name : m_catchUps.takeDue(Clock::now())) {
        m_local.deliver(name, eventLine({name, "exists", std::nullopt}));
    }
    armCatchUps();
}

void RedisBridge::onCommandReplyThunk(redisAsyncContext *, void *reply, void *privdata)
{
    auto *request = static_cast<Request *>(privdata);
    request->bridge->onCommandReply(*request, reply);
    delete request;
}

void RedisBridge::onCommandReply(Request &request, void *data)
{
    if (m_closing) {
        return;
    }
    if (auto found = m_linesInFlight.find(request.name);
        found != m_linesInFlight.end() && found->second == &request) {
        m_linesInFlight.erase(found);
    }
    const auto *reply = static_cast<const redisReply *>(data);
    if (reply != nullptr && request.kind != Request::Kind::subscriberSetup && !m_awaiting.empty()) {
        m_awaiting.pop_front();
    }
    if (request.retry && m_retriesOut > 0) {
        --m_retriesOut;
    }
    if (reply == nullptr) {
        // The link went before the answer. A publish may or may not have run: sent again once
        // Redis is back, since a missed change signal costs more than a repeated one.
        holdBack(request, false);
        return;
    }
    if (request.kind == Request::Kind::load) {
        m_loading[request.script] = false;
    }
    if (reply->type == REDIS_REPLY_ERROR) {
        const std::string error = text(reply);
        if (runsScript(request) && !request.whole && error.starts_with("NOSCRIPT")
            && !request.superseded) {
            // Redis forgot the script (SCRIPT FLUSH, or a Redis that lost its scripts without
            // dropping the connection): this call sends it whole, and the next ones find it
            // loaded again.
            if (!m_loading[std::size_t(request.kind)]) {
                loadScript(std::size_t(request.kind));
            }
            auto *again = new Request(request);
            again->whole = true;
            if (again->retry) {
                ++m_retriesOut;
            }
            dispatch(again);
        } else if (request.kind == Request::Kind::setup
            || request.kind == Request::Kind::subscriberSetup
            || request.kind == Request::Kind::hello) {
            lost("Redis refused the connection's setup: " + errorText(error));
        } else if (request.kind == Request::Kind::load) {
            scriptNotLoaded(request.script, error);
        } else if (request.kind == Request::Kind::mayListen) {
            checkAnswered(request, reply);
        } else if (request.kind == Request::Kind::take) {
            refused(request, error);
            takeAnswered(request.name, std::nullopt);
        } else if (request.kind == Request::Kind::publish && request.keepIfUnheard
            && !request.publishedAlone && !request.superseded) {
            // The script's keep was refused, and with it perhaps the whole script (an ACL on
            // keys or on scripts): its PUBLISH never ran, or reached nobody before the keep. A
            // plain one reaches whoever listens now, at most once each; the line is held only
            // if nobody does.
            refusing(error);
            auto *alone = new Request(request);
            alone->publishedAlone = true;
            if (alone->retry) {
                ++m_retriesOut;
            }
            dispatch(alone);
        } else if (request.kind != Request::Kind::ping) {
            refused(request, error);
        }
        return;
    }
    if (request.kind == Request::Kind::hello) {
        answered();
    } else if (request.kind == Request::Kind::load) {
        if (isScriptSha(reply)) {
            m_scriptShas[request.script] = text(reply);
        } else {
            scriptNotLoaded(request.script, "its answer is no script's SHA");
        }
    } else if (request.kind == Request::Kind::mayListen) {
        checkAnswered(request, reply);
    } else if (request.kind == Request::Kind::take) {
        takeAnswered(request.name,
            reply->type == REDIS_REPLY_STRING ? std::optional(text(reply)) : std::nullopt);
    }
    if (request.publishedAlone && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0) {
        holdBack(request, true);
        return;
    }
    if (runsScript(request) && request.kind != Request::Kind::mayListen) {
        // A publish that nobody heard kept its line: Redis took a write.
        const bool kept = request.kind != Request::Kind::publish
            || (request.keepIfUnheard && !request.publishedAlone
                && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0);
        accepted(kept);
    }
}

// Redis answered a publish, keep or take with an error: the link is fine, so nothing of it is
// lost and no stream gets a line; what was refused waits in the outbox for its next try, and
// nothing else waits with it.
void RedisBridge::refused(const Request &request, const std::string &error)
{
    refusing(error);
    holdBack(request, true);
}

void RedisBridge::refusing(const std::string &error)
{
    if (!m_refusing) {
        m_refusing = true;
        m_refusalBackoff = m_options.redisRetryMin;
        m_log(where() + " refuses commands (" + errorText(error)
            + "): keeping what it refuses here and trying it again");
    }
    m_writesTaken = false;
}

// The refusals are over once Redis has taken a write (not merely published) with nothing refused
// left: no line waits for a try, and none is being tried.
void RedisBridge::accepted(bool wrote)
{
    m_writesTaken = m_writesTaken || wrote;
    if (m_refusing && m_writesTaken && m_retriesOut == 0 && m_held.size() == 0) {
        m_refusing = false;
        m_refusalBackoff = m_options.redisRetryMin;
        event_del(m_refusalRetry);
        m_log(where() + " takes commands again: sharing notifications again");
    }
}

// Armed for the soonest try due, as the bound on tries allows: a line due sooner than the one
// the timer waits for moves it earlier.
void RedisBridge::armRetry()
{
    if (m_state != State::up) {
        return;
    }
    const auto now = Clock::now();
    const auto next = m_held.nextTry(now);
    if (!next) {
        event_del(m_refusalRetry);
        return;
    }
    const timeval wait
        = toTimeval(ceil<milliseconds>(std::max(*next - now, Clock::duration::zero())));
    event_add(m_refusalRetry, &wait);
}

// Each line whose wait is over is tried on its own, soonest due first (HeldLines bounds how
// many a second).
void RedisBridge::retryRefused()
{
    if (m_state != State::up) {
        return;
    }
    for (PendingNotifications::Kept &kept : m_held.takeDue(Clock::now())) {
        sendHeld(std::move(kept), true);
    }
    armRetry();
}

} // namespace tolvo::backend
