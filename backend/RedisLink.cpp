// RedisBridge's link to Redis: its connections, their setup, the backoff between attempts, and
// the ticks that notice a Redis that stopped answering.

#include "backend/RedisBridgeInternals.h"

#include "backend/EventTime.h"

#include <event2/event.h>
#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvo::backend {

using namespace std::chrono;
using namespace redis_bridge;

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
    for (std::size_t script = 0; script < m_scriptShas.size(); ++script) {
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
    m_names.advance(Clock::now());
    m_names.linkUp(++m_link);
    runSteps();
    flushOutbox();
}

std::string RedisBridge::where() const
{
    return "Redis at " + m_endpoint.host + ":" + std::to_string(m_endpoint.port);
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
    // The log of the refusals goes on: one that outlasts the link is one refusal.
    m_names.linkDown(quietly);
    m_refusalBackoff = m_options.redisRetryMin;
    event_del(m_refusalRetry);
    // A catch-up line now would come in the gap: each comes once its subscription is back.
    m_catchUps.postponeAll();
    event_del(m_catchUpTimer);
    runSteps(); // forgets the names no longer followed
    m_names.eachFollowed([](NameStates::Marks &marks) { setGap(marks, Gap::missed); });
    // Letting go of the other connection hands its waiting commands back: publishes among them
    // go to the outbox.
    m_trialSent.clear();
    for (redisAsyncContext *context : {std::exchange(m_commands, nullptr),
             std::exchange(m_subscriber, nullptr), std::exchange(m_trial, nullptr)}) {
        if (context != nullptr) {
            redisAsyncFree(context);
        }
    }
    m_held.linkDown(PendingNotifications::Clock::now());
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
    m_refusals.tick(now);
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

} // namespace tolvo::backend
