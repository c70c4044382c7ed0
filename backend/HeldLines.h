#pragma once

#include "backend/PendingNotifications.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvo::backend {

// The lines Redis did not take, the newest of each name: held while the link is down, to go out
// once it is back, or refused, each to be tried again on its own after a wait of its own that
// doubles with each of its refusals, up to the longest. Pure: the caller sends what it hands out
// and hands back what did not go through.
//
// A line is in one of two states here: waiting for the link (never refused on it), or waiting
// for its try (refused, until it is due). While out it is the caller's; a newer line of its name
// covers it, here and out.
//
// The tries are bounded in all: soonest due first, at most `triesPerSecond`, so that many lines
// refused for good cost Redis a steady trickle; the rate is high enough that a line due waits
// behind the others for less than a minute however many there are (at most the bound of names).
class HeldLines
{
public:
    using Clock = PendingNotifications::Clock;
    using Kept = PendingNotifications::Kept;

    HeldLines(std::chrono::milliseconds lifetime, std::size_t maxNames,
        std::chrono::milliseconds shortestWait, std::chrono::milliseconds longestWait);

    // A line that did not go through: `refused` by Redis (its `wait` is the one before the try
    // just refused, none when first refused), or held back when the link went. Returns its wait
    // before its next try, none for a line waiting for the link.
    std::chrono::milliseconds hold(Kept kept, bool refused, Clock::time_point now);
    // A newer line of the name went out: it covers the held one.
    void drop(const std::string &name, Clock::time_point now);
    // A new link starts with no refusal: every line goes out at once.
    std::vector<Kept> takeAll(Clock::time_point now);
    // The refused lines due by `now` (or a moment after, so that lines refused together go
    // together), soonest due first, as many as the bound on tries allows.
    std::vector<Kept> takeDue(Clock::time_point now);
    // When takeDue next has a line, if any waits for its try.
    std::optional<Clock::time_point> nextTry(Clock::time_point now) const;

    void dropExpired(Clock::time_point now) { m_lines.dropExpired(now); }
    std::size_t size() const { return m_lines.size(); }
    std::size_t triesPerSecond() const { return m_triesPerSecond; }

private:
    // The due lines left in the schedule whose entry went (replaced, dropped, expired).
    void skipGone();
    Clock::duration creditAt(Clock::time_point now) const;

    PendingNotifications m_lines;
    std::chrono::milliseconds m_shortestWait;
    std::chrono::milliseconds m_longestWait;
    std::size_t m_triesPerSecond;
    // The bound as a credit of time: each try costs a second's share, and the credit saved up
    // is a tenth of a second's tries at most.
    Clock::duration m_cost;
    Clock::duration m_most;
    // The refused lines by when each is due.
    std::set<std::pair<Clock::time_point, std::string>> m_schedule;
    Clock::duration m_credit;
    Clock::time_point m_creditAt {};
};

} // namespace tolvo::backend
