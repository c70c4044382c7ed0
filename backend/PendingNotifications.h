#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvo::backend {

// Notifications for stream names that nobody listens to right now, e.g. while a listener is
// reconnecting. One line per name is enough: a listener fetches everything since its last look
// on any line. Anyone can post well-formed names, so both age and count are bounded.
class PendingNotifications
{
public:
    using Clock = std::chrono::steady_clock;

    PendingNotifications(std::chrono::milliseconds lifetime, std::size_t maxNames);

    // Keeps `line` for `name`, replacing an older one and restarting its lifetime. Returns
    // true when the oldest name had to be dropped to make room.
    bool remember(const std::string &name, std::string line, Clock::time_point now);
    // The same for a line kept since `keptAt` and handed back (a retry that failed): its
    // lifetime runs from then, and a newer line of its name wins over it.
    bool remember(
        const std::string &name, std::string line, Clock::time_point now, Clock::time_point keptAt);

    // The line waiting for `name`, at most once, unless it has expired.
    std::optional<std::string> take(const std::string &name, Clock::time_point now);
    // Whether a line waits for `name`, leaving it there.
    bool holds(const std::string &name, Clock::time_point now);

    void dropExpired(Clock::time_point now);

    struct Kept
    {
        std::string name;
        std::string line;
        Clock::time_point keptAt;
        // The caller's marks, handed back with the line. The relay's outbox marks a line that
        // only has to be kept in Redis, having reached everyone who hears its name already,
        // and, for a line Redis refused, how long it waited before its last try and when it is
        // to be tried again.
        bool keepOnly = false;
        std::chrono::milliseconds wait {0};
        Clock::time_point due {};
    };
    // As above, with the caller's marks: `kept.keptAt` is when it was first kept.
    bool remember(Kept kept, Clock::time_point now);

    // Every line still kept, oldest first, leaving none.
    std::vector<Kept> takeAll();
    // The lines `pick` chooses, oldest first, leaving the others.
    std::vector<Kept> takeIf(const std::function<bool(const Kept &)> &pick);
    // Every line still kept, oldest first.
    const std::list<Kept> &lines() const { return m_entries; }
    // The line kept for `name` with the caller's marks, leaving none, expired or not.
    std::optional<Kept> takeKept(const std::string &name);
    // The line kept for `name`, expired or not; null when there is none.
    const Kept *find(const std::string &name) const
    {
        auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : &*found->second;
    }

    std::size_t size() const { return m_byName.size(); }

private:
    std::chrono::milliseconds m_lifetime;
    std::size_t m_maxNames;
    // Oldest first; every entry has the same lifetime, so this is also expiry order.
    std::list<Kept> m_entries;
    std::unordered_map<std::string, std::list<Kept>::iterator> m_byName;
};

} // namespace tolvo::backend
