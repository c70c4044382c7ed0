#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvo::backend {

// When the streams of each name get the line that has their clients fetch what may have passed
// them by (after a gap in the link to Redis, or while a new name's subscription was on its way).
// Every such line costs each of their clients a sync with Google, so a name gets at most one per
// `spacing`, however often the link breaks; yet always one after its last gap, later rather
// than none. The caller draws each line's delay, so that one relay's clients do not all ask at
// the same instant.
//
// What it keeps of a name lives in the caller's record of the name (a Slot), which must stay put
// until `forget`: a relay follows many names, and copies of each would cost it per stream.
class CatchUpSchedule
{
public:
    using Clock = std::chrono::steady_clock;

    struct Slot
    {
        Clock::time_point written = Clock::time_point::min();
        Clock::time_point due = Clock::time_point::max(); // max: none due
    };

    explicit CatchUpSchedule(std::chrono::milliseconds spacing);

    // The name's subscription is back after a gap: its line comes `delay` from `now`, and no
    // sooner than `spacing` after its previous one. A line already due stays as it is: it comes
    // after this gap too.
    void schedule(const std::string &name, Slot &slot, Clock::time_point now,
        std::chrono::milliseconds delay);
    // Another line reached the name's streams: their clients fetch anyway.
    void satisfied(Slot &slot);
    // The name's streams are gone, and its record goes.
    void forget(Slot &slot) { satisfied(slot); }
    // The link broke again: a line due now would come during the gap, so none is written until
    // each name is scheduled anew.
    void postponeAll();

    // The names whose line is due by `now`, soonest first; each counts as written at `now`.
    std::vector<std::string> takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;
    std::size_t dueCount() const { return m_queue.size(); }

private:
    struct Due
    {
        Clock::time_point at;
        Slot *slot;
        const std::string *name;
        bool operator<(const Due &other) const
        {
            return at != other.at ? at < other.at : slot < other.slot;
        }
    };

    std::chrono::milliseconds m_spacing;
    std::set<Due> m_queue;
};

} // namespace tolvo::backend
