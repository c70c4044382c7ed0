#pragma once

#include "backend/RelayLog.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tolvo::backend {

// What the relay tells an operator of Redis's refusals: for each kind, one line when it starts,
// with the number of names it touches, one when it ends, and while it lasts a summary at most
// once a period, only when anything changed since the last line. Never a line per name or per
// try: thousands of names refused, tried again at every new link, would bury the log.
//
// A kind lasts from a refusal until nothing it touches is left (`touched` counts them) and, for
// commands, Redis has taken a write since the last refusal: a try that only published proves
// nothing on a replica. A lost link ends no kind: the next one meets the same Redis as often
// as not, and a refusal that goes on across links is one refusal.
//
// Pure but for the lines it writes; time is handed in.
class RefusalLog
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Kind {
        commands, // publish, keep or take refused: the names whose lines are held here
        subscriptions, // a channel refused: the names whose streams are served here alone
    };

    RefusalLog(RelayLog log, std::string where, std::chrono::milliseconds period,
        std::function<std::size_t(Kind)> touched);

    // Redis refused something of this kind, for `why`.
    void refused(Kind kind, const std::string &why, Clock::time_point now);
    // Redis took something of this kind; `proof`: what shows the kind over once nothing it
    // touches is left (a write, for commands). True when that ended the kind.
    bool taken(Kind kind, bool proof);
    // Writes the summaries due.
    void tick(Clock::time_point now);

    bool lasts(Kind kind) const { return m_kinds[std::size_t(kind)].lasts; }

private:
    struct Standing
    {
        bool lasts = false;
        // Redis took something of the kind since its last refusal.
        bool proven = false;
        std::string why;
        // What the last line said, and the refusals since.
        std::size_t touchedTold = 0;
        std::size_t refusals = 0;
        Clock::time_point toldAt {};
    };

    std::string text(Kind kind, const Standing &standing, bool summary) const;

    RelayLog m_log;
    std::string m_where;
    std::chrono::milliseconds m_period;
    std::function<std::size_t(Kind)> m_touched;
    std::array<Standing, 2> m_kinds;
};

} // namespace tolvo::backend
