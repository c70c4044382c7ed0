/*
 * Keeps at most one line per name in a list ordered by when each was kept, with a map from name to
 * its list node, so a name is found and removed at once. Every line has the same lifetime, so
 * expired lines always sit at the front and dropExpired pops them from there. remember, take and
 * holds drop them first, while takeKept, takeAll and takeIf hand lines back whether they have
 * expired or not.
 */
#include "backend/PendingNotifications.h"

namespace tolvo::backend {

PendingNotifications::PendingNotifications(std::chrono::milliseconds lifetime, std::size_t maxNames)
    : m_lifetime(lifetime)
    , m_maxNames(maxNames)
{
}

bool PendingNotifications::remember(
    const std::string &name, std::string line, Clock::time_point now)
{
    // A fresh line counts as kept now, so it goes last and lives the full lifetime.
    return remember(name, std::move(line), now, now);
}

bool PendingNotifications::remember(
    const std::string &name, std::string line, Clock::time_point now, Clock::time_point keptAt)
{
    return remember(Kept {name, std::move(line), keptAt}, now);
}

bool PendingNotifications::remember(Kept kept, Clock::time_point now)
{
    const std::string &name = kept.name;
    const Clock::time_point keptAt = kept.keptAt;
    dropExpired(now);
    // A handed-back line already past its lifetime is not kept, and the call returns false because
    // nothing was evicted.
    if (keptAt + m_lifetime <= now) {
        return false;
    }
    if (auto found = m_byName.find(name); found != m_byName.end()) {
        // A newer line of the same name that is already kept wins over an older one handed back.
        if (found->second->keptAt > keptAt) {
            return false;
        }
        m_entries.erase(found->second);
        m_byName.erase(found);
    }
    if (m_maxNames == 0) {
        return false;
    }
    // When full, a line older than every kept one would be evicted at once, so it is not kept and
    // true reports that drop. For example, with at most 2 names and lines kept at 5 and 7, a
    // keptAt of 3 changes nothing.
    if (m_byName.size() >= m_maxNames && keptAt < m_entries.front().keptAt) {
        return true; // it would be the oldest, the first to go
    }
    bool evicted = false;
    while (m_byName.size() >= m_maxNames) {
        m_byName.erase(m_entries.front().name);
        m_entries.pop_front();
        evicted = true;
    }
    // A line handed back goes among the others by its age: the oldest go first.
    auto before = m_entries.end();
    // Walks back from the end past newer lines only: a fresh line stops at once, and one tied with
    // others goes behind them.
    while (before != m_entries.begin() && std::prev(before)->keptAt > keptAt) {
        --before;
    }
    const auto entry = m_entries.insert(before, std::move(kept));
    m_byName.emplace(entry->name, entry);
    return evicted;
}

std::optional<std::string> PendingNotifications::take(
    const std::string &name, Clock::time_point now)
{
    dropExpired(now);
    auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return std::nullopt;
    }
    std::string line = std::move(found->second->line);
    m_entries.erase(found->second);
    m_byName.erase(found);
    return line;
}

std::optional<PendingNotifications::Kept> PendingNotifications::takeKept(const std::string &name)
{
    auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return std::nullopt;
    }
    Kept kept = std::move(*found->second);
    m_entries.erase(found->second);
    m_byName.erase(found);
    return kept;
}

bool PendingNotifications::holds(const std::string &name, Clock::time_point now)
{
    dropExpired(now);
    return m_byName.contains(name);
}

std::vector<PendingNotifications::Kept> PendingNotifications::takeAll()
{
    std::vector<Kept> all;
    all.reserve(m_entries.size());
    for (Kept &entry : m_entries) {
        all.push_back(std::move(entry));
    }
    m_entries.clear();
    m_byName.clear();
    return all;
}

std::vector<PendingNotifications::Kept> PendingNotifications::takeIf(
    const std::function<bool(const Kept &)> &pick)
{
    std::vector<Kept> taken;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!pick(*it)) {
            ++it;
            continue;
        }
        m_byName.erase(it->name);
        taken.push_back(std::move(*it));
        it = m_entries.erase(it);
    }
    return taken;
}

void PendingNotifications::dropExpired(Clock::time_point now)
{
    while (!m_entries.empty() && m_entries.front().keptAt + m_lifetime <= now) {
        m_byName.erase(m_entries.front().name);
        m_entries.pop_front();
    }
}

} // namespace tolvo::backend
