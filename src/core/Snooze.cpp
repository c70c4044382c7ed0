#include "core/Snooze.h"

#include <QDebug>

namespace tolvo {

namespace {

// `place` moved as far as `from` is from `to`: by whole days for an all-day series, whose days
// are days in every zone. A timed series keeps its wall time in its own zone (the one `to`
// carries) across daylight-saving changes, so a move is a change of wall time there: moved a
// day across one, every place moves a day, 23 or 25 hours of UTC. Without a zone of its own, a
// move is a change of UTC to the second. None when the series changed between all day and timed:
// no shift accounts for that.
std::optional<RuleStart> shifted(const RuleStart &place, const RuleStart &from, const RuleStart &to)
{
    if (const QDate *day = std::get_if<QDate>(&place)) {
        const QDate *fromDay = std::get_if<QDate>(&from);
        const QDate *toDay = std::get_if<QDate>(&to);
        if (!fromDay || !toDay)
            return std::nullopt;
        return day->addDays(fromDay->daysTo(*toDay));
    }
    const QDateTime *moment = std::get_if<QDateTime>(&place);
    const QDateTime *fromMoment = std::get_if<QDateTime>(&from);
    const QDateTime *toMoment = std::get_if<QDateTime>(&to);
    if (!moment || !fromMoment || !toMoment)
        return std::nullopt;
    if (toMoment->timeSpec() != Qt::TimeZone || !toMoment->timeZone().isValid())
        return moment->addSecs(fromMoment->secsTo(*toMoment));
    const QTimeZone own = toMoment->timeZone();
    const auto wall = [&own](const QDateTime &at) {
        const QDateTime there = at.toTimeZone(own);
        return QDateTime(there.date(), there.time(), Qt::UTC);
    };
    const QDateTime moved = wall(*moment).addSecs(wall(*fromMoment).secsTo(wall(*toMoment)));
    return QDateTime(moved.date(), moved.time(), own);
}

} // namespace

std::optional<OccurrenceNames> OccurrenceNames::of(const GoogleCalendarEvent &event)
{
    if (!event.recurringEventId)
        return std::nullopt;
    // Google names an all-day series' occurrence by its day: the instant it was read as is that
    // day's start in one zone only.
    if (event.originalStartDate && event.originalStartDate->isValid())
        return OccurrenceNames {
            *event.recurringEventId, *event.originalStartDate, event.seriesStart};
    if (!event.originalStartTime || !event.originalStartTime->isValid())
        return std::nullopt;
    return OccurrenceNames {*event.recurringEventId, *event.originalStartTime, event.seriesStart};
}

SnoozedMeeting SnoozedMeeting::of(const GoogleCalendarEvent &event)
{
    return {event.id, OccurrenceNames::of(event)};
}

std::optional<QDateTime> snoozeMoment(
    SnoozeTime choice, const GoogleCalendarEvent &event, const QDateTime &now)
{
    const QDateTime start = event.start.value_or(now);
    QDateTime moment;
    switch (choice) {
    case SnoozeTime::minute: moment = now.addSecs(60); break;
    case SnoozeTime::fiveMinutes: moment = now.addSecs(300); break;
    case SnoozeTime::untilEvent: moment = start; break;
    case SnoozeTime::notDefined:
        qWarning("Ignored a snooze without a chosen time.");
        return std::nullopt;
    }
    if (start < moment)
        return std::nullopt;
    return moment;
}

std::optional<GoogleCalendarEvent> meetingInPlaceOf(
    const SnoozedMeeting &snoozed, const QList<GoogleCalendarEvent> &held)
{
    const auto isOn = [](const GoogleCalendarEvent &event) {
        return event.status != GoogleCalendarEventStatus::cancelled;
    };
    if (!snoozed.occurrence) {
        for (const GoogleCalendarEvent &event : held) {
            if (event.id == snoozed.eventId && isOn(event))
                return event;
        }
        return std::nullopt;
    }
    const OccurrenceNames &kept = *snoozed.occurrence;
    // The same occurrence while its series lists it, under whatever id and at whatever time.
    QList<std::pair<const GoogleCalendarEvent *, OccurrenceNames>> ofSeries;
    for (const GoogleCalendarEvent &event : held) {
        const auto names = OccurrenceNames::of(event);
        if (!names || names->seriesId != kept.seriesId || !isOn(event))
            continue;
        if (names->isSameOccurrence(kept))
            return event;
        ofSeries.append({&event, *names});
    }
    if (!kept.seriesStart)
        return std::nullopt;
    // Gone from its place: the series itself moved, and every place with it. Each held
    // occurrence is measured with the series' start its own listing gave.
    for (const auto &[event, names] : std::as_const(ofSeries)) {
        if (!names.seriesStart)
            continue;
        const auto moved = shifted(kept.originalStart, *kept.seriesStart, *names.seriesStart);
        if (moved && names.originalStart == *moved)
            return *event;
    }
    return std::nullopt;
}

} // namespace tolvo
