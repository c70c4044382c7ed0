#include "core/Snooze.h"

#include <QDebug>

namespace tolvo {

namespace {

// Where an occurrence stands in its series: the series' id and the start the rule gives it.
struct SeriesPlace
{
    QString seriesId;
    QDateTime start;
};

// A place as an occurrence id or a split's "_R" names it: a moment in UTC to the second
// ("20261216T093000Z" in an id, without the "Z" after "_R") or a whole day (its start in `zone`).
QDateTime placeInKey(const QString &key, bool endsWithZ, const QTimeZone &zone)
{
    QDateTime start;
    if (key.size() == (endsWithZ ? 16 : 15) && (!endsWithZ || key.endsWith(QLatin1Char('Z')))) {
        start = QDateTime::fromString(
            endsWithZ ? key.chopped(1) : key, QStringLiteral("yyyyMMdd'T'HHmmss"));
        start.setTimeZone(QTimeZone::utc());
    } else if (key.size() == 8) {
        const QDate day = QDate::fromString(key, QStringLiteral("yyyyMMdd"));
        if (day.isValid())
            start = day.startOfDay(zone);
    }
    return start;
}

bool isDayKey(const QString &key)
{
    return key.size() == 8;
}

// Read from an occurrence id: the part after the last "_" is the rule's place. Any other id
// names no place.
std::optional<SeriesPlace> placeInId(const QString &id, const QTimeZone &zone)
{
    const qsizetype cut = id.lastIndexOf(QLatin1Char('_'));
    if (cut <= 0)
        return std::nullopt;
    const QDateTime start = placeInKey(id.mid(cut + 1), true, zone);
    if (!start.isValid())
        return std::nullopt;
    return SeriesPlace {id.left(cut), start};
}

std::optional<SeriesPlace> placeOf(const GoogleCalendarEvent &event, const QTimeZone &zone)
{
    if (!event.recurringEventId)
        return std::nullopt;
    if (event.originalStartTime)
        return SeriesPlace {*event.recurringEventId, *event.originalStartTime};
    auto place = placeInId(event.id, zone);
    if (place)
        place->seriesId = *event.recurringEventId;
    return place;
}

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

// The part of `series` that holds `place` now, with the place it has there: the part split off
// last at or before it ("<series>_R<split place>"), and the same in that part's own parts.
SeriesPlace partHolding(SeriesPlace at, bool allDay, const SeriesStarts &now, const QTimeZone &zone)
{
    const QString prefix = at.seriesId + QLatin1String("_R");
    QString part;
    QDateTime split;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString key = it.key().mid(prefix.size());
        if (key.contains(QLatin1Char('_')))
            continue; // a part of a part
        const QDateTime from = placeInKey(key, false, zone);
        if (!from.isValid() || from > at.start || (split.isValid() && from <= split))
            continue;
        part = it.key();
        split = from;
    }
    if (part.isEmpty())
        return at;
    return partHolding(SeriesPlace {part, shifted(at.start, split, now.value(part), allDay, zone)},
        allDay, now, zone);
}

} // namespace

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

std::optional<GoogleCalendarEvent> meetingInPlaceOf(const SnoozedMeeting &snoozed,
    const QList<GoogleCalendarEvent> &held, const SeriesStarts &now, const QTimeZone &zone)
{
    const auto isOn = [](const GoogleCalendarEvent &event) {
        return event.status != GoogleCalendarEventStatus::cancelled;
    };
    const auto snoozedPlace = placeInId(snoozed.eventId, zone);
    if (!snoozedPlace) {
        for (const GoogleCalendarEvent &event : held) {
            if (event.id == snoozed.eventId && isOn(event))
                return event;
        }
        return std::nullopt;
    }
    // The id alone does not say it is the same occurrence: a series moved by a whole number of
    // its periods gives the snoozed place to another one.
    const bool allDay = isDayKey(snoozed.eventId.mid(snoozed.eventId.lastIndexOf('_') + 1));
    SeriesPlace place = *snoozedPlace;
    const auto startNow = now.constFind(place.seriesId);
    if (snoozed.seriesStart && startNow != now.cend())
        place.start = shifted(place.start, *snoozed.seriesStart, *startNow, allDay, zone);
    const SeriesPlace holding = partHolding(place, allDay, now, zone);
    for (const GoogleCalendarEvent &event : held) {
        const auto its = placeOf(event, zone);
        if (its && its->seriesId == holding.seriesId && its->start == holding.start && isOn(event))
            return event;
    }
    return std::nullopt;
}

} // namespace tolvo
