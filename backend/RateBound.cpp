/*
 * Spends saved-up time rather than counting tokens. Each share costs a second divided by
 * perSecond, with zero taken as one, and credit grows with elapsed time up to the larger of one
 * share and a tenth of a second. For example, at 100 a second a share costs 10ms and at most 100ms
 * is saved, allowing a burst of ten.
 */
#include "backend/RateBound.h"

#include <algorithm>

namespace tolvo::backend {

RateBound::RateBound(std::size_t perSecond)
    : m_perSecond(std::max<std::size_t>(perSecond, 1))
    , m_cost(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / m_perSecond)
    , m_most(std::max(
          m_cost, std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100))))
    , m_credit(m_most)
{
}

bool RateBound::take(Clock::time_point now)
{
    const Clock::duration credit = creditAt(now);
    if (credit < m_cost) {
        return false;
    }
    m_credit = credit - m_cost;
    // Never moves back, so an earlier `now` cannot count the same time twice.
    m_creditAt = std::max(m_creditAt, now);
    return true;
}

RateBound::Clock::time_point RateBound::nextAt(Clock::time_point now) const
{
    const Clock::duration credit = creditAt(now);
    // For example, with a 10ms cost and 4ms saved, the next share may go 6ms after now.
    return std::max(now, m_creditAt)
        + (credit >= m_cost ? Clock::duration::zero() : m_cost - credit);
}

RateBound::Clock::duration RateBound::creditAt(Clock::time_point now) const
{
    if (now <= m_creditAt) {
        return m_credit;
    }
    return std::min(m_most, m_credit + (now - m_creditAt));
}

} // namespace tolvo::backend
