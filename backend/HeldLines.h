#pragma once

#include "backend/PendingNotifications.h"
#include "backend/RateBound.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvo::backend {

// The lines Redis did not take, the newest of each name: held while the link is down, to go out
// once it is back, or refused, each to be tried again on its own after a wait of its own that
// doubles with each of its refusals, up to the longest. Pure: the caller sends what it hands out
// and hands back what did not go through.
//
// A line is in one of three states here: waiting for the link (never refused on it), waiting
// for its try (refused, until it is due), or out, awaiting the answer to the command the caller
// sent for it. Only that answer moves it on (`answered`); a newer line of its name covers it,
// whichever state it is in, and the answer of a line covered, or of an earlier link, counts for
// nothing.
//
// The tries are bounded in all: soonest due first, at most `triesPerSecond`, so that many lines
// refused for good cost Redis a steady trickle; the rate is high enough that a line due waits
// behind the others for less than a minute however many there are (at most the bound of names).
class HeldLines
{
public:
    using Clock = PendingNotifications::Clock;
    using Kept = PendingNotifications::Kept;

    enum class State { none, waitingForLink, waitingForTry, out };
    // How a line out went: `keepIfUnheard`, by the publish script that keeps it should nobody
    // hear it (or, for a keep-only line, a keep); `alone`, as a plain PUBLISH in place of that
    // script, whose keep Redis refused.
    struct Out
    {
        std::uint64_t ticket = 0;
        Kept kept;
        bool keepIfUnheard = false;
        bool alone = false;
        // A try of a line Redis refused, or a newer line of its name sent while that one waited
        // or was out for its try: Redis's refusal of the name lasts until it takes one.
        bool retry = false;
    };
    // What Redis answered to a line's command: took it (published, or kept), refused it (an
    // error, or a plain PUBLISH in place of the script that nobody heard), had forgotten the
    // script, or the link went first.
    enum class Answer { taken, refused, noScript, lost };
    // What the caller does then: nothing (a line covered, or of an earlier link), nothing more
    // (done), send the line again with the whole script, send it as a plain PUBLISH, or nothing
    // but its own part (held: the line waits for the link or its try).
    enum class Step { none, done, sendWhole, sendAlone, held };
    struct Outcome
    {
        Step step = Step::none;
        // sendWhole, sendAlone, held: the line as it now stands.
        Out line;
    };

    HeldLines(std::chrono::milliseconds lifetime, std::size_t maxNames,
        std::chrono::milliseconds shortestWait, std::chrono::milliseconds longestWait);

    // A line that did not go out, held back while the link is down, or (`refused`, its `wait`
    // the one before the try just refused, none when first refused) waiting for its try. It
    // covers a line of its name out. Returns its wait before its next try, none for a line
    // waiting for the link.
    std::chrono::milliseconds hold(Kept kept, bool refused, Clock::time_point now);
    // A line goes out: it covers the line of its name held or out (and is a try if that one was).
    // Returns the ticket its answer is handed back with.
    std::uint64_t send(Out line, Clock::time_point now);
    Outcome answered(
        const std::string &name, std::uint64_t ticket, Answer answer, Clock::time_point now);
    // The link went: the lines out wait for the next one, and their answers, should any still
    // come, count for nothing.
    void linkDown(Clock::time_point now);
    // A stream here took the line (one that only had to be kept is then done with).
    void drop(const std::string &name, Clock::time_point now);
    // A new link starts with no refusal: every line goes out at once.
    std::vector<Kept> takeAll(Clock::time_point now);
    // The refused lines due by `now` (or a moment after, so that lines refused together go
    // together), soonest due first, as many as the bound on tries allows.
    std::vector<Kept> takeDue(Clock::time_point now);
    // When takeDue next has a line, if any waits for its try.
    std::optional<Clock::time_point> nextTry(Clock::time_point now) const;

    // The wait before a refused line's next try, given the one before its try just refused
    // (none when first refused): twice that, from the shortest up to the longest.
    std::chrono::milliseconds waitAfter(std::chrono::milliseconds wait) const;

    void dropExpired(Clock::time_point now) { m_lines.dropExpired(now); }
    State state(const std::string &name) const;
    // The lines waiting, for the link or for their try.
    std::size_t size() const { return m_lines.size(); }
    // The tries of refused lines out.
    std::size_t triesOut() const { return m_triesOut; }
    // While the link is up, the names whose lines Redis refused and has not taken since: held
    // for their try, or out for one.
    std::size_t refused() const { return size() + m_triesOut; }
    std::size_t triesPerSecond() const { return m_tries.perSecond(); }

private:
    // The due lines left in the schedule whose entry went (replaced, dropped, expired).
    void skipGone();
    void unschedule(const std::string &name);
    void forgetOut(const std::string &name);

    PendingNotifications m_lines;
    std::chrono::milliseconds m_shortestWait;
    std::chrono::milliseconds m_longestWait;
    RateBound m_tries;
    // The refused lines by when each is due.
    std::set<std::pair<Clock::time_point, std::string>> m_schedule;
    // The newest line of each name out, by name.
    std::unordered_map<std::string, Out> m_out;
    std::uint64_t m_lastTicket = 0;
    std::size_t m_triesOut = 0;
};

} // namespace tolvo::backend
