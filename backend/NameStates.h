#pragma once

#include "backend/CatchUpSchedule.h"
#include "backend/RateBound.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvo::backend {

// Where each stream name the relay follows stands with Redis's subscriptions: one state a name,
// changed only by the answer to the command sent for it on the current link, or by the link's
// end. Pure: the caller sends the commands it hands out and brings back their answers.
//
// - A name is asked about (Redis 7 can tell whether the relay may subscribe to it) or, where Redis
//   cannot tell, tried alone on a connection of its own: one name at a time there, so that a
//   refusal, which drops that connection, costs the refused name alone and resends nothing.
// - A refusal holds for the pending lifetime; then a name still followed is asked again, once.
//   One no longer followed is remembered as refused for the rest of that time, up to the most
//   names, the oldest refusal dropped first.
// - A new link starts every name over, not known: each is asked or tried again on its own,
//   since the link may be to another Redis or the ACL may have changed (a link made again
//   because Redis refused a SUBSCRIBE it had allowed keeps the refusals, or meets them again).
// - Where names are tried, those Redis never refused (new ones, and those it let subscribe
//   since) go first, so that they cross at once however many are refused; those refused before
//   are tried again behind them. A try on a new trial connection (the first, or the next after a
//   refusal dropped it) waits for its share of a bounded rate, so that refused names cost Redis
//   a bounded trickle of connections, never a storm.
// - A name's refusal is told once (refusedNews), however often it is asked again, until Redis
//   lets it subscribe (allowedAgain) or it is forgotten; `refusedCount` counts those names.
// - One SUBSCRIBE or UNSUBSCRIBE a name at a time: hiredis keeps one callback per channel and
//   forgets it at an UNSUBSCRIBE's answer, so a SUBSCRIBE sent right behind one would lose it.
class NameStates
{
public:
    using Clock = std::chrono::steady_clock;

    enum class State : std::uint8_t {
        unknown, // nothing known on this link
        queued, // waits for its try: Redis cannot tell, and another name is being tried
        asking, // Redis is asked whether the relay may subscribe
        trying, // tried alone on the trial connection
        subscribing, // its SUBSCRIBE is out
        subscribed,
        unsubscribing, // its UNSUBSCRIBE is out
        refused, // until its refusal ends
    };
    // What a name's command got back.
    enum class Answer {
        allowed, // yes, or the command was done (SUBSCRIBE, UNSUBSCRIBE, a try)
        refused,
        error, // the check cannot be run here: names are tried instead on this link
        // The check of this name alone could not run (Redis forgot its script again right after
        // it was sent again whole): the name is tried alone, and the others are still asked.
        unchecked,
    };
    // What the caller is to do for a name: send the command, note the news, or forget the name
    // (it is no longer followed and nothing of it is out).
    enum class Kind { ask, tryAlone, subscribe, unsubscribe, refusedNews, allowedAgain, forget };
    struct Step
    {
        Kind kind;
        std::string name;
        bool operator==(const Step &) const = default;
    };

    // The caller's own marks of a name, kept with its state so that a name the relay follows
    // costs it one entry: what the name's streams are owed (a value of the caller's), and its
    // catch-up line's slot.
    struct Marks
    {
        CatchUpSchedule::Slot catchUp;
        std::uint8_t gap = 0;
    };

    // `forgetting`, when given, is told of a name's marks once, as they go (with its forget
    // step: a name remembered as refused keeps none).
    // `trialsPerSecond`: the bound of new trial connections, with a tenth of a second's worth
    // (one at least) saved up.
    NameStates(std::chrono::milliseconds refusalLifetime, std::size_t mostRemembered,
        std::function<void(Marks &)> forgetting = {}, std::size_t trialsPerSecond = 100);

    // The relay holds a stream of the name, or let its last one go.
    void follow(const std::string &name);
    void unfollow(const std::string &name);

    // The link is up, numbered anew; its commands' answers carry that number.
    void linkUp(std::uint64_t link);
    // The link is gone: every name is not known again, but for the refusals when
    // `keepRefusals`.
    void linkDown(bool keepRefusals);

    // The answer to the command sent for a name on `link`; an answer of an earlier link, or to
    // a command the name no longer awaits, changes nothing.
    void answered(const std::string &name, std::uint64_t link, Kind command, Answer answer,
        Clock::time_point now);

    // Refusals whose time is over end: a name still followed is asked again.
    void expire(Clock::time_point now);
    Clock::time_point nextExpiry() const;

    // Time passes: a try held back by the bound of trial connections may go.
    void advance(Clock::time_point now);
    // When the try held back may go; none when none is.
    std::optional<Clock::time_point> nextTrial() const;

    // The steps due since the last call, each name's in the order they came.
    std::vector<Step> takeSteps();

    // The marks of a followed name, and its name as kept here (which stays put until the name
    // is forgotten); null when the name is not followed.
    Marks *marks(const std::string &name, const std::string **kept = nullptr);
    template<class Each> void eachFollowed(Each each)
    {
        for (auto &[name, record] : m_names) {
            if (record.wanted) {
                each(static_cast<Marks &>(record));
            }
        }
    }

    State state(const std::string &name) const;
    bool follows(const std::string &name) const;
    bool checks() const { return m_checks; }
    std::size_t size() const { return m_names.size(); }
    // The names whose refusal was told and that Redis has not let subscribe since, followed or
    // remembered.
    std::size_t refusedCount() const { return m_refusedCount; }

private:
    // The marks first: a name's state fits in their padding, so that a name costs the relay
    // what it did before there were states.
    struct Record : Marks
    {
        State state = State::unknown;
        bool wanted = false;
        // Redis refused it, on this link or an earlier one, and has not let it subscribe since:
        // its refusal was told, and where names are tried it goes behind those never refused.
        bool refusedBefore = false;
    };
    using Names = std::unordered_map<std::string, Record>;

    void refuse(Names::iterator found, Clock::time_point now);
    // The name is forgotten, or remembered as refused: the caller hears of it and its marks go.
    void forget(Names::iterator found);
    Names::iterator erase(Names::iterator found);
    // A name whose command was answered, or that is followed or let go, moves on if it can;
    // `allowed`: Redis let the relay subscribe to it.
    void settle(Names::iterator found, bool allowed = false);
    void queue(Names::iterator found);
    void nextTry();

    std::chrono::milliseconds m_lifetime;
    std::size_t m_mostRemembered;
    std::function<void(Marks &)> m_forgetting;
    Names m_names;
    // Every refusal by its end (a refused name has one, and leaves the state by it or by the
    // link's end); those of names no longer followed are counted.
    std::set<std::pair<Clock::time_point, std::string>> m_refusals;
    std::size_t m_refusedUnfollowed = 0;
    std::size_t m_refusedCount = 0;
    // The names waiting for their try: those never refused, then those refused before.
    std::vector<std::string> m_tryFirst;
    std::size_t m_tryFirstNext = 0;
    std::vector<std::string> m_retries;
    std::size_t m_retriesNext = 0;
    bool m_trying = false;
    // The trial connection is up (a refusal drops it): the next try costs no new one.
    bool m_trialOpen = false;
    // New trial connections.
    RateBound m_trials;
    Clock::time_point m_now {};
    bool m_up = false;
    bool m_checks = true;
    std::uint64_t m_link = 0;
    std::vector<Step> m_steps;
};

} // namespace tolvo::backend
