// RedisBridge's subscriptions: the commands NameStates hands out for each name, their answers
// handed back, the trial connection, and the lines of the names' streams after a gap.

#include "backend/RedisBridgeInternals.h"

#include "backend/EventTime.h"
#include "backend/Notification.h"

#include <event2/event.h>
#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tolvo::backend {

using namespace std::chrono;
using namespace redis_bridge;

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

void RedisBridge::follow(const std::string &name, bool withLine)
{
    // A stream opened before its name's subscription counts (the link down, or the SUBSCRIBE on
    // its way) misses what other relays publish meanwhile: their own streams heard it, so
    // nothing is kept for it.
    m_names.advance(Clock::now());
    m_names.follow(name);
    if (NameStates::Marks &marks = *m_names.marks(name); gapOf(marks) == Gap::none) {
        setGap(marks, Gap::missed);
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
                // Once a name, however often Redis is asked again, until it allows it.
                m_refusals.refused(
                    RefusalLog::Kind::subscriptions, errorText(m_refusalWhy), Clock::now());
                break;
            case Kind::allowedAgain: // counted out of the refused names
            case Kind::forget: break; // its marks went with it
            }
        }
    }
    // Over once no name is refused.
    m_refusals.taken(RefusalLog::Kind::subscriptions, true);
    armTrials();
}

void RedisBridge::armTrials()
{
    const auto due = m_names.nextTrial();
    if (!due || m_state != State::up) {
        event_del(m_trialTimer);
        return;
    }
    const timeval delay = toTimeval(ceil<milliseconds>(*due - Clock::now()));
    event_add(m_trialTimer, &delay);
}

void RedisBridge::trialsDue()
{
    m_names.advance(Clock::now());
    runSteps();
}

// Redis's answer to whether this relay may subscribe to a name: a refusal is one of that name
// alone; where Redis cannot tell (before 7, or an ACL without EVAL), it is asked no more on this
// link and each name is tried instead.
void RedisBridge::checkAnswered(const Request &request, const redisReply *reply)
{
    using Answer = NameStates::Answer;
    m_refusalWhy = "the ACL does not allow it";
    // NOSCRIPT reaches here only right after the check went whole: that name alone is tried.
    const Answer answer = reply->type == REDIS_REPLY_ERROR
        ? (text(reply).starts_with("NOSCRIPT") ? Answer::unchecked : Answer::error)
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
        if (NameStates::Marks *marks = m_names.marks(name)) {
            const Gap gap = gapOf(*marks);
            setGap(*marks,
                gap == Gap::missed                  ? Gap::owed
                    : gap == Gap::missedThenWritten ? Gap::owedThenWritten
                                                    : gap);
        }
        // Anything kept before the subscription counted is ours to take now; anything later
        // reaches the subscription.
        dispatch(new Request {this, Request::Kind::take, name});
    } else if (kind == "unsubscribe") {
        nameAnswered(name, NameStates::Kind::unsubscribe, NameStates::Answer::allowed, m_link);
    }
}

// A line reached the name's streams: their clients fetch anyway.
void RedisBridge::lineWritten(const std::string &name)
{
    if (NameStates::Marks *marks = m_names.marks(name)) {
        const Gap gap = gapOf(*marks);
        setGap(*marks,
            gap == Gap::missed || gap == Gap::missedThenWritten ? Gap::missedThenWritten
                                                                : Gap::none);
        m_catchUps.satisfied(marks->catchUp);
    }
}

// The take that follows a subscription's confirmation is answered: whatever Redis kept reaches
// the streams, unless they have a newer line (Redis kept it before the subscription, and they
// got one since their gap began); those still owed a line get it in a while.
void RedisBridge::takeAnswered(const std::string &name, std::optional<std::string> kept)
{
    NameStates::Marks *marks = m_names.marks(name);
    if (kept && (marks == nullptr || gapOf(*marks) == Gap::owed)) {
        deliverOrKeep(name, *kept);
    }
    const std::string *followed = nullptr;
    marks = m_names.marks(name, &followed);
    if (marks == nullptr || m_names.state(name) != NameStates::State::subscribed
        || (gapOf(*marks) != Gap::owed && gapOf(*marks) != Gap::owedThenWritten)) {
        return;
    }
    setGap(*marks, Gap::none);
    const auto spread = std::max<milliseconds::rep>(m_options.catchUpSpread.count(), 0);
    const milliseconds delay(std::uniform_int_distribution<milliseconds::rep>(0, spread)(m_random));
    m_catchUps.schedule(*followed, marks->catchUp, Clock::now(), delay);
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

} // namespace tolvo::backend
