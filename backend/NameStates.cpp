/*
 * Keeps a record per stream name of whether it is followed and where its Redis subscription
 * stands, and turns each change into steps (ask, subscribe, unsubscribe, tryAlone, forget, and
 * news of refusal or of allowance again) that the caller collects with takeSteps and sends. The
 * caller reports links with linkUp and linkDown, and each command's answer with answered, tagged
 * with the link it went on; settle then moves the record on. Refused names stay refused until
 * expire reaches their time. Names that cannot be checked wait in two queues for tries, one at a
 * time, on a trial connection whose openings are rate-bounded.
 */
#include "backend/NameStates.h"

#include <algorithm>

namespace tolvo::backend {

NameStates::NameStates(std::chrono::milliseconds refusalLifetime, std::size_t mostRemembered,
    std::function<void(Marks &)> forgetting, std::size_t trialsPerSecond)
    : m_lifetime(refusalLifetime)
    , m_mostRemembered(mostRemembered)
    , m_forgetting(std::move(forgetting))
    , m_trials(trialsPerSecond)
{
}

// Clears only the Marks part of the record; wanted, state and refusedBefore stay, so a refused
// name can still be remembered after its marks go.
void NameStates::forget(Names::iterator found)
{
    m_steps.push_back({Kind::forget, found->first});
    if (m_forgetting) {
        m_forgetting(found->second);
    }
    static_cast<Marks &>(found->second) = {};
}

// Every erase goes through here so that m_refusedCount keeps counting the records with
// refusedBefore set.
NameStates::Names::iterator NameStates::erase(Names::iterator found)
{
    m_refusedCount -= found->second.refusedBefore ? 1 : 0;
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

void NameStates::follow(const std::string &name)
{
    auto [found, added] = m_names.try_emplace(name);
    Record &record = found->second;
    // A refused name that nobody followed is followed again, so it leaves the count bounded by
    // m_mostRemembered.
    if (!added && !record.wanted && record.state == State::refused) {
        --m_refusedUnfollowed;
    }
    record.wanted = true;
    settle(found);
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
    forget(found);
    ++m_refusedUnfollowed;
    // Walks the refusals soonest-expiring first and erases unfollowed records until the count is
    // within the bound; entries of names followed again are passed over and kept. E.g. a bound of
    // 2 and a third unfollowed refusal erases the one expiring first.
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
    // Checks are tried again on each new link; an error answer to an ask turns them off only until
    // the next link.
    m_checks = true;
    // Those Redis never refused first: their asks are answered first, and where names are
    // tried, theirs go first too.
    for (const bool refusedBefore : {false, true}) {
        for (auto it = m_names.begin(); it != m_names.end();) {
            // settle may erase the name it is given, never another.
            auto current = it++;
            if (current->second.refusedBefore == refusedBefore) {
                settle(current);
            }
        }
    }
}

// The trial queues and trial connection belong to the link that went. With keepRefusals, refused
// records stay as they are; otherwise those not followed are erased without a second forget, and
// the rest return to unknown, to be settled again at linkUp.
void NameStates::linkDown(bool keepRefusals)
{
    m_up = false;
    m_tryFirst.clear();
    m_tryFirstNext = 0;
    m_retries.clear();
    m_retriesNext = 0;
    m_trying = false;
    m_trialOpen = false;
    for (auto it = m_names.begin(); it != m_names.end();) {
        Record &record = it->second;
        if (record.state == State::refused) {
            if (keepRefusals) {
                ++it;
                continue;
            }
            if (!record.wanted) {
                --m_refusedUnfollowed;
                it = erase(it);
                continue;
            }
        }
        record.state = State::unknown;
        if (!record.wanted) {
            forget(it);
            it = erase(it);
            continue;
        }
        ++it;
    }
    if (!keepRefusals) {
        m_refusals.clear();
    }
}

void NameStates::answered(
    const std::string &name, std::uint64_t link, Kind command, Answer answer, Clock::time_point now)
{
    // Answers from an earlier link, or that arrive while down, or to a command the record no
    // longer awaits, change nothing; a duplicate answer thus does nothing either.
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
    if (command == Kind::subscribe && answer == Answer::allowed) {
        record.state = State::subscribed;
        // Announces the name allowed again only when it had been refused; settle then unsubscribes
        // it if its last stream went while it was subscribing.
        if (std::exchange(record.refusedBefore, false)) {
            --m_refusedCount;
            m_steps.push_back({Kind::allowedAgain, name});
        }
        settle(found);
    } else if (command == Kind::unsubscribe || answer == Answer::allowed) {
        // An UNSUBSCRIBE is never refused: the name may be subscribed again.
        record.state = State::unknown;
        settle(found, true);
    } else if (command == Kind::ask && answer != Answer::refused) {
        record.state = State::unknown;
        if (answer == Answer::error) {
            // The check cannot run here (before Redis 7, or no scripts): each name is tried
            // instead for the rest of this link.
            m_checks = false;
        }
        // Unchecked: the name waits in a trial queue. After an error, m_checks is off, so settle
        // queues a followed name too.
        if (answer == Answer::unchecked && record.wanted) {
            queue(found);
        } else {
            settle(found);
        }
    } else {
        // A refused ask, try or subscribe.
        refuse(found, now);
    }
    if (command == Kind::tryAlone) {
        // The trial connection is free again, so the next queued name may go.
        nextTry();
    }
}

void NameStates::refuse(Names::iterator found, Clock::time_point now)
{
    Record &record = found->second;
    record.state = State::refused;
    // One expiry entry per refusal; expire skips entries whose name is no longer refused.
    m_refusals.emplace(now + m_lifetime, found->first);
    if (!std::exchange(record.refusedBefore, true)) {
        ++m_refusedCount;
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
        // Not followed: its marks went at unfollow, so the record is simply erased.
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

// Moves a record one step: an unknown, followed name is subscribed when allowed, asked about when
// checks run, or queued otherwise; an unfollowed one is forgotten and erased.
void NameStates::settle(Names::iterator found, bool allowed)
{
    Record &record = found->second;
    switch (record.state) {
    case State::queued:
        if (record.wanted) {
            return;
        }
        // Its queue entry stays behind and is passed over by nextTry once the record is gone.
        record.state = State::unknown;
        [[fallthrough]];
    case State::unknown:
        if (!record.wanted) {
            forget(found);
            erase(found);
            return;
        }
        // While down, followed names wait as unknown until linkUp settles them.
        if (!m_up) {
            return;
        }
        if (allowed) {
            record.state = State::subscribing;
            m_steps.push_back({Kind::subscribe, found->first});
        } else if (m_checks) {
            record.state = State::asking;
            m_steps.push_back({Kind::ask, found->first});
        } else {
            queue(found);
        }
        return;
    case State::subscribed:
        if (!record.wanted && m_up) {
            record.state = State::unsubscribing;
            m_steps.push_back({Kind::unsubscribe, found->first});
        }
        return;
    case State::asking:
    case State::trying:
    case State::subscribing:
    case State::unsubscribing:
    // These wait for an answer, or for their expiry when refused.
    case State::refused: return;
    }
}

// Waits for its try on the trial connection: behind the others of its kind, and, if Redis
// refused it before, behind every name it never refused.
void NameStates::queue(Names::iterator found)
{
    found->second.state = State::queued;
    (found->second.refusedBefore ? m_retries : m_tryFirst).push_back(found->first);
    nextTry();
}

// One name at a time on the trial connection, those never refused first, each in the order
// they came; a new trial connection waits for its share of the bound.
void NameStates::nextTry()
{
    if (m_trying || !m_up) {
        return;
    }
    // Each queue has a cursor: entries erased or no longer queued are passed over, and a queue is
    // cleared only once its cursor reaches its end. Retries start only after every never-refused
    // name has had its try.
    for (auto [queue, next] :
        {std::pair {&m_tryFirst, &m_tryFirstNext}, {&m_retries, &m_retriesNext}}) {
        while (*next < queue->size()) {
            auto found = m_names.find((*queue)[*next]);
            if (found == m_names.end() || found->second.state != State::queued) {
                ++*next;
                continue;
            }
            // Opening a trial connection takes a share of the bound; if none is left, nextTrial
            // reports when to call advance.
            if (!m_trialOpen) {
                if (!m_trials.take(m_now)) {
                    return;
                }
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

void NameStates::advance(Clock::time_point now)
{
    m_now = std::max(m_now, now);
    nextTry();
}

std::optional<NameStates::Clock::time_point> NameStates::nextTrial() const
{
    // A time only when a name waits for a new trial connection; the queues may still hold entries
    // that nextTry will pass over.
    if (m_trying || !m_up || m_trialOpen
        || (m_tryFirstNext >= m_tryFirst.size() && m_retriesNext >= m_retries.size())) {
        return std::nullopt;
    }
    return m_trials.nextAt(m_now);
}

std::vector<NameStates::Step> NameStates::takeSteps()
{
    // The caller sends the steps in the order they were pushed.
    return std::exchange(m_steps, {});
}

NameStates::State NameStates::state(const std::string &name) const
{
    auto found = m_names.find(name);
    // A name with no record counts as unknown.
    return found == m_names.end() ? State::unknown : found->second.state;
}

bool NameStates::follows(const std::string &name) const
{
    auto found = m_names.find(name);
    return found != m_names.end() && found->second.wanted;
}

} // namespace tolvo::backend
