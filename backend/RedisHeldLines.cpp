// RedisBridge's lines Redis did not take: held (HeldLines), tried again, and the refusals
// logged (RefusalLog).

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
// While a refusal lasts each is a try, though: the refusal is over only once Redis takes them.
void RedisBridge::flushOutbox()
{
    const bool tries = m_refusals.lasts(RefusalLog::Kind::commands);
    for (PendingNotifications::Kept &kept : m_held.takeAll(PendingNotifications::Clock::now())) {
        sendHeld(std::move(kept), tries);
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
    sendLine({0, std::move(kept), keep, false, retry});
}

// A line goes out, covering whatever of its name is held or out; HeldLines tells what becomes of
// it by its answer.
void RedisBridge::sendLine(HeldLines::Out line)
{
    auto *request
        = new Request {this, line.kept.keepOnly ? Request::Kind::keep : Request::Kind::publish,
            line.kept.name, line.kept.line, line.keepIfUnheard};
    request->publishedAlone = line.alone;
    request->ticket = m_held.send(std::move(line), PendingNotifications::Clock::now());
    dispatch(request);
}

// A publish or keep that did not go through waits in the outbox, unless a newer line of its name
// went out behind it; a line nobody heard here also waits here for a stream of its name. A
// refused one is tried again on its own, after a wait that grows with each of its refusals and
// with nothing else's: the others that Redis takes meanwhile do not wait for it.
void RedisBridge::lineAnswered(const Request &request, HeldLines::Answer answer)
{
    HeldLines::Outcome outcome
        = m_held.answered(request.name, request.ticket, answer, PendingNotifications::Clock::now());
    switch (outcome.step) {
    case HeldLines::Step::none:
    case HeldLines::Step::done: return;
    case HeldLines::Step::sendWhole:
    case HeldLines::Step::sendAlone:
        sendAgain(request, outcome.step == HeldLines::Step::sendWhole, outcome.line.alone);
        return;
    case HeldLines::Step::held:
        heldBack(outcome.line, answer == HeldLines::Answer::refused);
        return;
    }
}

// The part of a held line that is this relay's own: a line nobody heard here waits here too for
// a stream of its name; a stream of its name that opened here while the line was out takes it
// now, not at its next try, and only the other relays' streams may still want it then.
void RedisBridge::heldBack(const HeldLines::Out &line, bool refused)
{
    const PendingNotifications::Kept &kept = line.kept;
    bool heardHere = !kept.keepOnly && !line.keepIfUnheard;
    if (!heardHere && deliverHere(kept.name, kept.line)) {
        if (kept.keepOnly) {
            m_held.drop(kept.name, PendingNotifications::Clock::now());
            return;
        }
        heardHere = true;
    }
    if (!heardHere) {
        m_local.keepPending(kept.name, kept.line, kept.keptAt);
    }
    if (refused) {
        m_refusalBackoff = m_held.waitAfter(kept.wait);
        armRetry();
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
        sendLine({0, {name, line, Clock::now(), true}});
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
void RedisBridge::refusing(const std::string &error)
{
    m_refusing = true;
    m_refusals.refused(RefusalLog::Kind::commands, errorText(error), Clock::now());
}

// The refusals are over once Redis has taken a write (not merely published) with nothing refused
// left: no line waits for a try, and none is being tried.
void RedisBridge::accepted(bool wrote)
{
    if (m_refusals.taken(RefusalLog::Kind::commands, wrote)) {
        m_refusing = false;
        m_refusalBackoff = m_options.redisRetryMin;
        event_del(m_refusalRetry);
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
