#include "backend/HeldLines.h"

#include <algorithm>

namespace tolvo::backend {

namespace {

// A few hundred commands a second at most (a try can take two: a script, then a plain PUBLISH),
// unless the bound of names is so high that a line would then wait behind the others for more
// than this.
constexpr std::size_t leastTriesPerSecond = 200;
constexpr std::size_t longestQueueSeconds = 50;

} // namespace

HeldLines::HeldLines(std::chrono::milliseconds lifetime, std::size_t maxNames,
    std::chrono::milliseconds shortestWait, std::chrono::milliseconds longestWait)
    : m_lines(lifetime, maxNames)
    , m_shortestWait(shortestWait)
    , m_longestWait(longestWait)
    , m_tries(
          std::max(leastTriesPerSecond, (maxNames + longestQueueSeconds - 1) / longestQueueSeconds))
{
}

std::chrono::milliseconds HeldLines::waitAfter(std::chrono::milliseconds wait) const
{
    return wait <= std::chrono::milliseconds(0) ? m_shortestWait
                                                : std::min(wait * 2, m_longestWait);
}

std::chrono::milliseconds HeldLines::hold(Kept kept, bool refused, Clock::time_point now)
{
    using std::chrono::milliseconds;
    if (refused) {
        kept.wait = waitAfter(kept.wait);
        kept.due = now + kept.wait;
    } else {
        kept.wait = milliseconds(0);
        kept.due = {};
    }
    const milliseconds wait = kept.wait;
    const std::string name = kept.name;
    forgetOut(name);
    // A newer line of the name held already wins, and keeps its own place; the schedule's
    // entries of lines gone are skipped.
    m_lines.remember(std::move(kept), now);
    if (const Kept *held = m_lines.find(name); held != nullptr && held->wait > milliseconds(0)) {
        m_schedule.emplace(held->due, name);
    }
    return wait;
}

std::uint64_t HeldLines::send(Out line, Clock::time_point now)
{
    const std::string name = line.kept.name;
    const auto out = m_out.find(name);
    line.retry = line.retry || state(name) == State::waitingForTry
        || (out != m_out.end() && out->second.retry);
    drop(name, now);
    line.ticket = ++m_lastTicket;
    m_triesOut += line.retry ? 1 : 0;
    m_out.insert_or_assign(name, std::move(line));
    return m_lastTicket;
}

HeldLines::Outcome HeldLines::answered(
    const std::string &name, std::uint64_t ticket, Answer answer, Clock::time_point now)
{
    const auto found = m_out.find(name);
    if (found == m_out.end() || found->second.ticket != ticket) {
        return {}; // covered by a newer line, or of an earlier link
    }
    Out &line = found->second;
    switch (answer) {
    case Answer::taken: forgetOut(name); return {Step::done, {}};
    case Answer::noScript: return {Step::sendWhole, line};
    case Answer::refused:
        if (line.keepIfUnheard && !line.alone && !line.kept.keepOnly) {
            // Its keep was refused, and with it perhaps the whole script: a plain PUBLISH still
            // reaches whoever listens.
            line.alone = true;
            return {Step::sendAlone, line};
        }
        break;
    case Answer::lost: break;
    }
    Outcome outcome {Step::held, line};
    forgetOut(name);
    outcome.line.kept.wait = hold(outcome.line.kept, answer == Answer::refused, now);
    return outcome;
}

void HeldLines::linkDown(Clock::time_point now)
{
    while (!m_out.empty()) {
        hold(m_out.begin()->second.kept, false, now);
    }
}

void HeldLines::drop(const std::string &name, Clock::time_point now)
{
    forgetOut(name);
    unschedule(name);
    m_lines.take(name, now);
}

HeldLines::State HeldLines::state(const std::string &name) const
{
    if (m_out.contains(name)) {
        return State::out;
    }
    const Kept *held = m_lines.find(name);
    if (held == nullptr) {
        return State::none;
    }
    return held->wait > std::chrono::milliseconds(0) ? State::waitingForTry : State::waitingForLink;
}

void HeldLines::unschedule(const std::string &name)
{
    if (const Kept *held = m_lines.find(name); held != nullptr) {
        m_schedule.erase({held->due, name});
    }
}

void HeldLines::forgetOut(const std::string &name)
{
    if (const auto found = m_out.find(name); found != m_out.end()) {
        m_triesOut -= found->second.retry ? 1 : 0;
        m_out.erase(found);
    }
}

std::vector<HeldLines::Kept> HeldLines::takeAll(Clock::time_point now)
{
    m_schedule.clear();
    m_lines.dropExpired(now);
    return m_lines.takeAll();
}

std::vector<HeldLines::Kept> HeldLines::takeDue(Clock::time_point now)
{
    m_lines.dropExpired(now);
    const Clock::time_point by = now + m_shortestWait / 4;
    std::vector<Kept> due;
    // The first entry left is a line held for its try.
    for (skipGone(); !m_schedule.empty() && m_schedule.begin()->first <= by && m_tries.take(now);
         skipGone()) {
        const std::string name = m_schedule.begin()->second;
        m_schedule.erase(m_schedule.begin());
        if (std::optional<Kept> kept = m_lines.takeKept(name)) {
            due.push_back(std::move(*kept));
        }
    }
    return due;
}

std::optional<HeldLines::Clock::time_point> HeldLines::nextTry(Clock::time_point now) const
{
    for (const auto &[due, name] : m_schedule) {
        const Kept *held = m_lines.find(name);
        if (held == nullptr || held->due != due || held->wait <= std::chrono::milliseconds(0)) {
            continue;
        }
        return std::max(due, m_tries.nextAt(now));
    }
    return std::nullopt;
}

void HeldLines::skipGone()
{
    while (!m_schedule.empty()) {
        const auto &[due, name] = *m_schedule.begin();
        const Kept *held = m_lines.find(name);
        if (held != nullptr && held->due == due && held->wait > std::chrono::milliseconds(0)) {
            return;
        }
        m_schedule.erase(m_schedule.begin());
    }
}

} // namespace tolvo::backend
