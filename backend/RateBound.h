#pragma once

#include <chrono>
#include <cstddef>

namespace tolvo::backend {

// At most `perSecond` of something a second (new trial connections, tries of refused lines),
// with a tenth of a second's worth (one at least) saved up for a burst: so that however many
// wait, Redis sees a steady trickle. Time is handed in.
class RateBound
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RateBound(std::size_t perSecond);

    // Takes one share, if the bound allows one at `now`.
    bool take(Clock::time_point now);
    // When the next share may be taken: `now` if it may be at once.
    Clock::time_point nextAt(Clock::time_point now) const;
    std::size_t perSecond() const { return m_perSecond; }

private:
    // What is saved up at `now`, each share costing a second's share of time.
    Clock::duration creditAt(Clock::time_point now) const;

    std::size_t m_perSecond;
    Clock::duration m_cost;
    Clock::duration m_most;
    Clock::duration m_credit;
    Clock::time_point m_creditAt {};
};

} // namespace tolvo::backend
