#include "core/Snooze.h"

#include <QDebug>

namespace tolvo {

namespace {

// `place` moved as far as `from` is from `to`: by whole days for an all-day series (a day keeps
// its start in `zone` across daylight-saving changes). A timed series keeps its wall time in its
// own zone (the one `to` carries) across those changes, so a move is a change of wall time there:
// moved a day across one, every place moves a day, 23 or 25 hours of UTC. Without a zone of its
// own, a move is a change of UTC to the second.
QDateTime shifted(const QDateTime &place, const QDateTime &from, const QDateTime &to, bool allDay,
    const QTimeZone &zone)
{
    if (allDay) {
        const qint64 days = from.toTimeZone(zone).date().daysTo(to.toTimeZone(zone).date());
        return place.toTimeZone(zone).date().addDays(days).startOfDay(zone);
    }
    if (to.timeSpec() != Qt::TimeZone || !to.timeZone().isValid())
        return place.addSecs(from.secsTo(to));
    const QTimeZone own = to.timeZone();
    const auto wall = [&own](const QDateTime &at) {
        const QDateTime there = at.toTimeZone(own);
        return QDateTime(there.date(), there.time(), Qt::UTC);
    };
    const QDateTime moved = wall(place).addSecs(wall(from).secsTo(wall(to)));
    return QDateTime(moved.date(), moved.time(), own);
}

// An all-day place is its day in `zone`, however the moment was written down.
bool samePlace(const QDateTime &a, const QDateTime &b, bool allDay, const QTimeZone &zone)
{
    return allDay ? a.toTimeZone(zone).date() == b.toTimeZone(zone).date() : a == b;
}

} // namespace

std::optional<OccurrenceNames> OccurrenceNames::of(const GoogleCalendarEvent &event)
{
    if (!event.recurringEventId || !event.originalStartTime || !event.originalStartTime->isValid())
        return std::nullopt;
    return OccurrenceNames {
        *event.recurringEventId, *event.originalStartTime, event.isAllDay, event.seriesStart};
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
    const SnoozedMeeting &snoozed, const QList<GoogleCalendarEvent> &held, const QTimeZone &zone)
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
        if (samePlace(names->originalStart, kept.originalStart, kept.allDay, zone))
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
        const QDateTime moved
            = shifted(kept.originalStart, *kept.seriesStart, *names.seriesStart, kept.allDay, zone);
        if (samePlace(names.originalStart, moved, kept.allDay, zone))
            return *event;
    }
    return std::nullopt;
}

} // namespace tolvo
