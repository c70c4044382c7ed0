/*
 * Keeps one Standing per refusal kind: `refused` opens a run with a single line, `tick` writes
 * summaries, and `taken` closes the run with a closing line. Each line goes out through the log
 * callback. Refusals after the first only add to a counter. A summary is written at most once per
 * period, and only when refusals arrived or the touched count moved.
 */
#include "backend/RefusalLog.h"

namespace tolvo::backend {

RefusalLog::RefusalLog(RelayLog log, std::string where, std::chrono::milliseconds period,
    std::function<std::size_t(Kind)> touched)
    : m_log(std::move(log))
    , m_where(std::move(where))
    , m_period(period)
    , m_touched(std::move(touched))
{
}

void RefusalLog::refused(Kind kind, const std::string &why, Clock::time_point now)
{
    Standing &standing = m_kinds[std::size_t(kind)];
    standing.why = why;
    // Any take seen before this refusal no longer proves the kind over; only a later one does.
    standing.proven = false;
    if (standing.lasts) {
        // Counted for the next summary; no line is written now.
        ++standing.refusals;
        return;
    }
    standing.lasts = true;
    standing.refusals = 0;
    // Snapshot of what the opening line reports, so `tick` can tell whether the count moved.
    standing.touchedTold = m_touched(kind);
    standing.toldAt = now;
    m_log(text(kind, standing, false));
}

bool RefusalLog::taken(Kind kind, bool proof)
{
    Standing &standing = m_kinds[std::size_t(kind)];
    standing.proven = standing.proven || proof;
    const bool needsProof = kind == Kind::commands;
    // Subscriptions end without proof; commands also need `proven`. Any touched name keeps either
    // kind lasting.
    if (!standing.lasts || (needsProof && !standing.proven) || m_touched(kind) != 0) {
        return false;
    }
    standing.lasts = false;
    m_log(kind == Kind::commands ? m_where + " takes commands again: sharing notifications again"
                                 : m_where
                + " allows the subscription to every stream again: sharing their"
                  " notifications again");
    return true;
}

void RefusalLog::tick(Clock::time_point now)
{
    for (const Kind kind : {Kind::commands, Kind::subscriptions}) {
        Standing &standing = m_kinds[std::size_t(kind)];
        if (!standing.lasts || now - standing.toldAt < m_period) {
            continue;
        }
        const std::size_t touched = m_touched(kind);
        // With nothing new, `toldAt` stays put, so the next tick checks again rather than waiting
        // a full period.
        if (standing.refusals == 0 && touched == standing.touchedTold) {
            continue;
        }
        standing.touchedTold = touched;
        m_log(text(kind, standing, true));
        // Reset only after `text` has printed the count.
        standing.refusals = 0;
        standing.toldAt = now;
    }
}

std::string RefusalLog::text(Kind kind, const Standing &standing, bool summary) const
{
    const std::string names
        = std::to_string(standing.touchedTold) + (standing.touchedTold == 1 ? " name" : " names");
    // A period of 30000 ms reads "30 s"; one of 1500 ms reads "1500 ms".
    const std::string period = m_period.count() % 1000 == 0
        ? std::to_string(m_period.count() / 1000) + " s"
        : std::to_string(m_period.count()) + " ms";
    const std::string since = summary
        ? ", " + std::to_string(standing.refusals) + " more refusals in the last " + period
        : std::string();
    if (kind == Kind::commands) {
        // A refused take or check holds no line: counting "0 names" held would read as if
        // nothing were refused.
        const std::string held = standing.touchedTold == 0
            ? std::string("no line held here")
            : "the lines of " + names + " held here and tried again on their own";
        return m_where + (summary ? " is still refusing commands (" : " refuses commands (")
            + standing.why + "): " + held + since;
    }
    return m_where
        + (summary ? " is still refusing the subscription to streams ("
                   : " refuses the subscription to streams (")
        + standing.why + "): " + names + " served here alone" + since;
}

} // namespace tolvo::backend
