// RedisBridge's lines Redis did not take: held (HeldLines), tried again, and the refusals
// logged once.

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
