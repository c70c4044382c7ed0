#include "backend/RedisBridgeInternals.h"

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

using namespace std::chrono;
using namespace redis_bridge;

namespace {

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

// What SCRIPT LOAD answers: anything else would be sent back with every call, and refused.
bool isScriptSha(const redisReply *reply)
{
    return reply->type == REDIS_REPLY_STRING && reply->len == 40
        && std::all_of(reply->str, reply->str + reply->len,
            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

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
    return std::size_t(request.kind) < scriptTexts.size()
        && !(request.kind == Request::Kind::publish
            && (!request.keepIfUnheard || request.publishedAlone));
}

void RedisBridge::publish(const std::string &name, const std::string &line, bool heardHere)
{
    if (heardHere) {
        lineWritten(name);
    }
    HeldLines::Out out {0, {name, line, Clock::now()}, !heardHere};
    if (m_state != State::up) {
        m_held.hold(out.kept, false, PendingNotifications::Clock::now());
        heldBack(out, false);
        return;
    }
    // Whatever Redis refused of the name before, this newer line covers it.
    sendLine(std::move(out));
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
    const auto *reply = static_cast<const redisReply *>(data);
    if (reply != nullptr && request.kind != Request::Kind::subscriberSetup && !m_awaiting.empty()) {
        m_awaiting.pop_front();
    }
    const bool line = request.kind == Request::Kind::publish || request.kind == Request::Kind::keep;
    if (reply == nullptr) {
        // The link went before the answer. A publish may or may not have run: sent again once
        // Redis is back, since a missed change signal costs more than a repeated one.
        if (line) {
            lineAnswered(request, HeldLines::Answer::lost);
        }
        return;
    }
    if (request.kind == Request::Kind::load) {
        m_loading[request.script] = false;
    }
    if (reply->type == REDIS_REPLY_ERROR) {
        const std::string error = text(reply);
        if (scriptForgotten(request, error)) {
            return;
        }
        // Forgotten again right after it went whole: an error of this request alone.
        const bool refusal = !error.starts_with("NOSCRIPT");
        if (line) {
            lineAnswered(request, HeldLines::Answer::refused);
        } else if (request.kind == Request::Kind::setup
            || request.kind == Request::Kind::subscriberSetup
            || request.kind == Request::Kind::hello) {
            lost("Redis refused the connection's setup: " + errorText(error));
        } else if (request.kind == Request::Kind::load) {
            scriptNotLoaded(request.script, error);
        } else if (request.kind == Request::Kind::mayListen) {
            checkAnswered(request, reply);
        } else if (request.kind == Request::Kind::take) {
            takeAnswered(request.name, std::nullopt);
        }
        if (refusal && (line || request.kind == Request::Kind::take)) {
            refusing(error);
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
    if (line) {
        // A plain PUBLISH in place of the script that nobody heard kept its line nowhere.
        const bool unheard
            = request.publishedAlone && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0;
        lineAnswered(request, unheard ? HeldLines::Answer::refused : HeldLines::Answer::taken);
        if (unheard) {
            return;
        }
    }
    if (line || request.kind == Request::Kind::take) {
        // A publish that nobody heard kept its line: Redis took a write.
        const bool wrote = request.kind != Request::Kind::publish
            || (runsScript(request) && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0);
        accepted(wrote);
    }
}

// Redis forgot a script (SCRIPT FLUSH, or a Redis behind a proxy or a failover that lost its
// scripts but kept the connection): it is loaded again, and the request that ran it goes again
// whole, so as not to hang on the load, once. Nothing else changes: no refusal, no end of the
// checks, and a line that a newer one of its name covered meanwhile stays behind.
bool RedisBridge::scriptForgotten(const Request &request, const std::string &error)
{
    if (!runsScript(request) || request.whole || !error.starts_with("NOSCRIPT")) {
        return false;
    }
    const auto script = std::size_t(request.kind);
    if (!m_loading[script]) {
        loadScript(script);
    }
    if (request.kind == Request::Kind::publish || request.kind == Request::Kind::keep) {
        lineAnswered(request, HeldLines::Answer::noScript);
    } else {
        sendAgain(request, true, false);
    }
    return true;
}

void RedisBridge::sendAgain(const Request &request, bool whole, bool alone)
{
    auto *again = new Request(request);
    again->whole = whole;
    again->publishedAlone = alone;
    dispatch(again);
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
    , m_names(options.pendingLifetime, options.maxPendingNames,
          [this](NameStates::Marks &marks) { m_catchUps.forget(marks.catchUp); })
    , m_trialTimer(timer<&RedisBridge::trialsDue>(0))
    , m_held(options.pendingLifetime, options.maxPendingNames, options.redisRetryMin,
          options.redisRetryMax)
    , m_refusals(m_log, where(), options.refusalLogPeriod, [this](RefusalLog::Kind kind) {
        return kind == RefusalLog::Kind::commands ? m_held.refused() : m_names.refusedCount();
    })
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
    for (event *e : {m_retry, m_tick, m_refusalRetry, m_catchUpTimer, m_trialTimer}) {
        event_free(e);
    }
}

} // namespace tolvo::backend
