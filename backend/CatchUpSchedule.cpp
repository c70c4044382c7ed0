/*
 * Orders the names' pending catch-up lines by due time in a set that points at the caller's Slots
 * and names; a Slot's due is max exactly when the set holds an entry for none of it.
 */
#include "backend/CatchUpSchedule.h"

#include <algorithm>

namespace tolvo::backend {

CatchUpSchedule::CatchUpSchedule(std::chrono::milliseconds spacing)
    : m_spacing(spacing)
{
}

void CatchUpSchedule::schedule(
    const std::string &name, Slot &slot, Clock::time_point now, std::chrono::milliseconds delay)
{
    if (slot.due != Clock::time_point::max()) {
        return;
    }
    slot.due = now + delay;
    // min means never written, so no spacing applies; e.g. spacing 10s, written at 0s, scheduled
    // at 3s with delay 2s: due is max(5s, 10s) = 10s.
    if (slot.written != Clock::time_point::min()) {
        slot.due = std::max(slot.due, slot.written + m_spacing);
    }
    m_queue.insert(Due {slot.due, &slot, &name});
}

void CatchUpSchedule::satisfied(Slot &slot)
{
    if (slot.due != Clock::time_point::max()) {
        // The ordering reads only at and slot, so a key without the name still finds the entry.
        m_queue.erase(Due {slot.due, &slot, nullptr});
        slot.due = Clock::time_point::max();
    }
}

void CatchUpSchedule::postponeAll()
{
    for (const Due &due : m_queue) {
        due.slot->due = Clock::time_point::max();
    }
    m_queue.clear();
}

std::vector<std::string> CatchUpSchedule::takeDue(Clock::time_point now)
{
    std::vector<std::string> names;
    while (!m_queue.empty() && m_queue.begin()->at <= now) {
        const Due due = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        due.slot->due = Clock::time_point::max();
        due.slot->written = now;
        names.push_back(*due.name);
    }
    return names;
}

std::optional<CatchUpSchedule::Clock::time_point> CatchUpSchedule::nextDue() const
{
    if (m_queue.empty()) {
        return std::nullopt;
    }
    return m_queue.begin()->at;
}

} // namespace tolvo::backend
