#include "backend/NameStates.h"

#include <algorithm>

namespace tolvo::backend {

NameStates::NameStates(std::chrono::milliseconds refusalLifetime, std::size_t mostRemembered,
    std::function<void(Marks &)> forgetting, std::size_t trialsPerSecond)
    : m_lifetime(refusalLifetime)
    , m_mostRemembered(mostRemembered)
    , m_forgetting(std::move(forgetting))
    , m_trialCost(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1))
          / std::max<std::size_t>(trialsPerSecond, 1))
    , m_trialMost(std::max(
          m_trialCost, std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100))))
    , m_trialCredit(m_trialMost)
{
}

NameStates::Names::iterator NameStates::erase(Names::iterator found)
{
    if (m_forgetting) {
        m_forgetting(found->second);
    }
    return m_names.erase(found);
}

NameStates::Marks *NameStates::marks(const std::string &name, const std::string **kept)
{
    auto found = m_names.find(name);
    if (found == m_names.end() || !found->second.wanted) {
        return nullptr;
    }
    if (kept != nullptr) {
        *kept = &found->first;
    }
    return &found->second;
}

bool NameStates::follow(const std::string &name)
{
    auto [found, added] = m_names.try_emplace(name);
    Record &record = found->second;
    if (!added && !record.wanted && record.state == State::refused) {
        --m_refusedUnfollowed;
    }
    record.wanted = true;
    const bool subscribed = record.state == State::subscribed;
    settle(found);
    return subscribed;
}

void NameStates::unfollow(const std::string &name)
{
    auto found = m_names.find(name);
    if (found == m_names.end() || !found->second.wanted) {
        return;
    }
    found->second.wanted = false;
    if (found->second.state != State::refused) {
        settle(found);
        return;
    }
    // Remembered as refused for the rest of its time, within the bound.
    m_steps.push_back({Kind::forget, name});
    if (m_forgetting) {
        m_forgetting(found->second);
    }
    static_cast<Marks &>(found->second) = {};
    ++m_refusedUnfollowed;
    for (auto oldest = m_refusals.begin();
         m_refusedUnfollowed > m_mostRemembered && oldest != m_refusals.end();) {
        auto record = m_names.find(oldest->second);
        if (record != m_names.end() && !record->second.wanted) {
            erase(record);
            --m_refusedUnfollowed;
            oldest = m_refusals.erase(oldest);
        } else {
            ++oldest;
        }
    }
}

void NameStates::linkUp(std::uint64_t link)
{
    m_link = link;
    m_up = true;
    m_checks = true;
    // Those subscribed on the last link first: their asks are answered first, and where names
    // are tried, theirs go first too.
    for (const bool before : {true, false}) {
        for (auto it = m_names.begin(); it != m_names.end();) {
            // settle may erase the name it is given, never another.
            auto current = it++;
            if (current->second.before == before) {
                settle(current);
            }
        }
    }
}

bool NameStates::linkDown(bool keepRefusals)
{
    m_up = false;
    m_tryFirst.clear();
    m_tryFirstNext = 0;
    m_tryQueue.clear();
    m_tryNext = 0;
    m_trying = false;
    m_trialOpen = false;
    bool ended = false;
    for (auto it = m_names.begin(); it != m_names.end();) {
        Record &record = it->second;
        if (record.state == State::refused) {
            if (keepRefusals) {
                ++it;
                continue;
            }
            ended = true;
            record.refusalTold = false;
            if (!record.wanted) {
                --m_refusedUnfollowed;
                it = erase(it);
                continue;
            }
        }
        record.before = record.state == State::subscribed
            || (record.before && record.state != State::refused);
        record.state = State::unknown;
        if (!record.wanted) {
            m_steps.push_back({Kind::forget, it->first});
            it = erase(it);
            continue;
        }
        ++it;
    }
    if (!keepRefusals) {
        m_refusals.clear();
    }
    return ended;
}

void NameStates::answered(
    const std::string &name, std::uint64_t link, Kind command, Answer answer, Clock::time_point now)
{
    if (!m_up || link != m_link) {
        return;
    }
    auto found = m_names.find(name);
    const State awaiting = command == Kind::ask ? State::asking
        : command == Kind::tryAlone             ? State::trying
        : command == Kind::subscribe            ? State::subscribing
        : command == Kind::unsubscribe          ? State::unsubscribing
                                                : State::unknown;
    if (found == m_names.end() || awaiting == State::unknown || found->second.state != awaiting) {
        return;
    }
    Record &record = found->second;
    m_now = std::max(m_now, now);
    if (command == Kind::tryAlone) {
        m_trying = false;
        // A refusal drops the trial connection.
        m_trialOpen = answer == Answer::allowed;
    }
    if (command == Kind::unsubscribe) {
        // An UNSUBSCRIBE is never refused.
        record.state = State::allowed;
    } else if (answer == Answer::allowed) {
        record.state = command == Kind::subscribe ? State::subscribed : State::allowed;
        if (command == Kind::subscribe && std::exchange(record.refusalTold, false)) {
            m_steps.push_back({Kind::allowedAgain, name});
        }
    } else if (answer == Answer::error && command == Kind::ask) {
        // The check cannot run here (before Redis 7, or no scripts): each name is tried instead
        // for the rest of this link.
        m_checks = false;
        record.state = State::unknown;
    } else {
        refuse(found, now);
        if (command == Kind::tryAlone) {
            nextTry();
        }
        return;
    }
    settle(found);
    if (command == Kind::tryAlone) {
        nextTry();
    }
}

void NameStates::refuse(Names::iterator found, Clock::time_point now)
{
    Record &record = found->second;
    record.state = State::refused;
    record.before = false;
    m_refusals.emplace(now + m_lifetime, found->first);
    if (!std::exchange(record.refusalTold, true)) {
        m_steps.push_back({Kind::refusedNews, found->first});
    }
    if (!record.wanted) {
        // Its last stream went while it was asked about.
        record.wanted = true;
        unfollow(found->first);
    }
}

void NameStates::expire(Clock::time_point now)
{
    m_now = std::max(m_now, now);
    while (!m_refusals.empty() && m_refusals.begin()->first <= now) {
        const std::string name = m_refusals.begin()->second;
        m_refusals.erase(m_refusals.begin());
        auto found = m_names.find(name);
        if (found == m_names.end() || found->second.state != State::refused) {
            continue;
        }
        if (!found->second.wanted) {
            --m_refusedUnfollowed;
            erase(found);
            continue;
        }
        found->second.state = State::unknown;
        settle(found);
    }
}

NameStates::Clock::time_point NameStates::nextExpiry() const
{
    return m_refusals.empty() ? Clock::time_point::max() : m_refusals.begin()->first;
}

// A name whose command was answered, or that is followed or let go, moves on if it can.
void NameStates::settle(Names::iterator found)
{
    Record &record = found->second;
    const std::string &name = found->first;
    switch (record.state) {
    case State::queued:
        if (record.wanted) {
            return;
        }
        record.state = State::unknown;
        [[fallthrough]];
    case State::unknown:
    case State::allowed:
        if (!record.wanted) {
            m_steps.push_back({Kind::forget, name});
            erase(found);
            return;
        }
        if (!m_up) {
            return;
        }
        if (record.state == State::allowed) {
            record.state = State::subscribing;
            m_steps.push_back({Kind::subscribe, name});
        } else if (m_checks) {
            record.state = State::asking;
            m_steps.push_back({Kind::ask, name});
        } else {
            record.state = State::queued;
            (record.before ? m_tryFirst : m_tryQueue).push_back(name);
            nextTry();
        }
        return;
    case State::subscribed:
        if (!record.wanted && m_up) {
            record.state = State::unsubscribing;
            m_steps.push_back({Kind::unsubscribe, name});
        }
        return;
    case State::asking:
    case State::trying:
    case State::subscribing:
    case State::unsubscribing:
    case State::refused: return;
    }
}

// One name at a time on the trial connection, those subscribed before first, each in the order
// they came; a new trial connection waits for its share of the bound.
void NameStates::nextTry()
{
    if (m_trying || !m_up) {
        return;
    }
    for (auto [queue, next] :
        {std::pair {&m_tryFirst, &m_tryFirstNext}, {&m_tryQueue, &m_tryNext}}) {
        while (*next < queue->size()) {
            auto found = m_names.find((*queue)[*next]);
            if (found == m_names.end() || found->second.state != State::queued) {
                ++*next;
                continue;
            }
            if (!m_trialOpen) {
                const Clock::duration credit = creditAt(m_now);
                if (credit < m_trialCost) {
                    return;
                }
                m_trialCredit = credit - m_trialCost;
                m_trialCreditAt = std::max(m_trialCreditAt, m_now);
                m_trialOpen = true;
            }
            ++*next;
            found->second.state = State::trying;
            m_trying = true;
            m_steps.push_back({Kind::tryAlone, found->first});
            return;
        }
        queue->clear();
        *next = 0;
    }
}

NameStates::Clock::duration NameStates::creditAt(Clock::time_point now) const
{
    if (now <= m_trialCreditAt) {
        return m_trialCredit;
    }
    return std::min(m_trialMost, m_trialCredit + (now - m_trialCreditAt));
}

void NameStates::advance(Clock::time_point now)
{
    m_now = std::max(m_now, now);
    nextTry();
}

std::optional<NameStates::Clock::time_point> NameStates::nextTrial() const
{
    if (m_trying || !m_up || m_trialOpen
        || (m_tryFirstNext >= m_tryFirst.size() && m_tryNext >= m_tryQueue.size())) {
        return std::nullopt;
    }
    const Clock::duration credit = creditAt(m_now);
    return std::max(m_now, m_trialCreditAt)
        + (credit >= m_trialCost ? Clock::duration::zero() : m_trialCost - credit);
}

std::vector<NameStates::Step> NameStates::takeSteps()
{
    return std::exchange(m_steps, {});
}

NameStates::State NameStates::state(const std::string &name) const
{
    auto found = m_names.find(name);
    return found == m_names.end() ? State::unknown : found->second.state;
}

bool NameStates::follows(const std::string &name) const
{
    auto found = m_names.find(name);
    return found != m_names.end() && found->second.wanted;
}

} // namespace tolvo::backend
