#include "platform/ExceptionShift.h"

#include "platform/RecurrenceWalk.h"

#include <libical/ical.h>

#include <algorithm>
#include <limits>

namespace tolvo::ics {

namespace {
// How far a series' rules are followed, in steps of each rule (its frequency times its
// interval; libical takes 2 to 5 us a step), for each of its two forms, before and after the
// move: a daily rule for 27 years, an hourly one for 13 months, a minutely one for 7 days,
// whether it matches or not. Exceptions beyond move by the change of the time of day alone.
constexpr int seriesSteps = 10'000;
// How many occurrences of each rule show its pattern when the two series are compared: every
// weekday of a year's weeks, and a yearly rule's leap days over centuries.
constexpr int comparedOccurrences = 400;

// A wall clock as seconds, the form the series are compared in.
qint64 keyOf(const QDateTime &wall)
{
    return wall.toSecsSinceEpoch();
}

qint64 keyOf(const icaltimetype &value)
{
    return wallSeconds(value);
}

icaltimetype valueOf(const QDateTime &wall, bool allDay)
{
    icaltimetype value = allDay ? icaltime_null_date() : icaltime_null_time();
    value.year = wall.date().year();
    value.month = wall.date().month();
    value.day = wall.date().day();
    // A null date's clock is -1, which libical's recurrence steps would count with.
    value.hour = allDay ? 0 : wall.time().hour();
    value.minute = allDay ? 0 : wall.time().minute();
    value.second = allDay ? 0 : wall.time().second();
    return value;
}

struct Expansion
{
    std::vector<qint64> occurrences; // ascending, the start among them
    qint64 known = std::numeric_limits<qint64>::max(); // how far they are all there
};

// The occurrences the series' rules make from its start up to `until`, and at least `atLeast`
// of each rule, the ends of the rules aside: the caller moves those, and the series' pattern
// is what is compared. Followed as far as `seriesSteps` allow.
Expansion expand(const ExceptionShift::Series &series, bool allDay, qint64 until, int atLeast)
{
    Expansion result {{keyOf(series.start)}};
    const icaltimetype start = valueOf(series.start, allDay);
    RecurrenceWalk::Budget budget {seriesSteps};
    for (const QString &line : series.rules) {
        icalproperty *property = icalproperty_new_from_string(line.trimmed().toUtf8().constData());
        if (!property)
            continue;
        if (icalproperty_isa(property) == ICAL_RRULE_PROPERTY) {
            icalrecurrencetype rule = icalproperty_get_rrule(property);
            rule.until = icaltime_null_time();
            rule.count = 0;
            RecurrenceWalk walk(rule, start, budget);
            for (int made = 0;; ++made) {
                const auto next = walk.next();
                if (!next) {
                    if (walk.spent())
                        result.known = std::min(result.known, keyOf(walk.reached()));
                    break;
                }
                const qint64 key = keyOf(*next);
                if (key > until && made >= atLeast) {
                    result.known = std::min(result.known, key - 1);
                    break;
                }
                result.occurrences.push_back(key);
            }
        }
        icalproperty_free(property);
    }
    std::sort(result.occurrences.begin(), result.occurrences.end());
    result.occurrences.erase(std::unique(result.occurrences.begin(), result.occurrences.end()),
        result.occurrences.end());
    return result;
}

// The occurrences in [from, to].
std::vector<qint64> between(const std::vector<qint64> &occurrences, qint64 from, qint64 to)
{
    return std::vector<qint64>(std::lower_bound(occurrences.begin(), occurrences.end(), from),
        std::upper_bound(occurrences.begin(), occurrences.end(), to));
}
} // namespace

ExceptionShift::ExceptionShift(
    const Series &before, const Series &after, bool allDay, const QDateTime &horizon)
    : m_seconds(keyOf(after.start) - keyOf(before.start))
    , m_clockSeconds(allDay ? 0 : before.start.time().secsTo(after.start.time()))
{
    // The series before the move, as far as its exceptions go: what they can name.
    Expansion old = expand(before, allDay, keyOf(horizon), comparedOccurrences);
    m_known = old.known;
    // Compared with the series after the move over its first occurrences: the same pattern
    // moved as far as the start, or not. A series that cannot be followed as far as its
    // exceptions go is not known to carry them all along.
    if (m_known >= keyOf(horizon)) {
        const qsizetype shown = std::min<qsizetype>(comparedOccurrences, old.occurrences.size());
        const qint64 from = keyOf(after.start);
        const qint64 to = std::min(old.occurrences[shown - 1], old.known) + m_seconds;
        const Expansion saved = expand(after, allDay, to, 0);
        const qint64 end = std::min(to, saved.known);
        std::vector<qint64> moved = between(old.occurrences, from - m_seconds, end - m_seconds);
        for (qint64 &occurrence : moved)
            occurrence += m_seconds;
        m_carries = moved == between(saved.occurrences, from, end);
    }

    m_occurrences = std::move(old.occurrences);
    for (const QDateTime &added : before.added)
        m_occurrences.push_back(keyOf(added));
    std::sort(m_occurrences.begin(), m_occurrences.end());
}

std::optional<qint64> ExceptionShift::secondsFor(const QDateTime &at) const
{
    const qint64 seconds = seriesSeconds();
    const qint64 key = keyOf(at);
    // Beyond where the series could be followed, an exception is taken to name an occurrence.
    if (seconds == 0
        || (key <= m_known && !std::binary_search(m_occurrences.begin(), m_occurrences.end(), key)))
        return std::nullopt;
    return seconds;
}

} // namespace tolvo::ics
