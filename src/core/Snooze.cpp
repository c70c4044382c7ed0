#include "core/Snooze.h"

#include <QDebug>

#include <cstdlib>

namespace tolvo {

namespace {

// Where an occurrence stands in its series: the series' id and the start the rule gives it.
struct SeriesPlace
{
    QString seriesId;
    QDateTime start;
};

// Read from an occurrence id: the part after the last "_" is the rule's start, in UTC to the
// second or as a whole day. Any other id names no place.
std::optional<SeriesPlace> placeInId(const QString &id, const QTimeZone &zone)
{
    const qsizetype cut = id.lastIndexOf(QLatin1Char('_'));
    if (cut <= 0)
        return std::nullopt;
    const QString key = id.mid(cut + 1);
    QDateTime start;
    if (key.size() == 16 && key.endsWith(QLatin1Char('Z'))) {
        start = QDateTime::fromString(key.chopped(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
        start.setTimeZone(QTimeZone::utc());
    } else if (key.size() == 8) {
        const QDate day = QDate::fromString(key, QStringLiteral("yyyyMMdd"));
        if (day.isValid())
            start = day.startOfDay(zone);
    }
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

bool continuesSeries(const QString &candidateSeries, const QString &seriesId)
{
    return candidateSeries == seriesId
        || candidateSeries.startsWith(seriesId + QLatin1String("_R"));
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

std::optional<GoogleCalendarEvent> meetingInPlaceOf(
    const QString &snoozedId, const QList<GoogleCalendarEvent> &held, const QTimeZone &zone)
{
    for (const GoogleCalendarEvent &event : held) {
        if (event.id == snoozedId)
            return event;
    }
    const auto snoozed = placeInId(snoozedId, zone);
    if (!snoozed)
        return std::nullopt;
    // Half a day either way: a daily series moved by a few hours finds the same day's
    // occurrence, never the day before's, and one moved by a day or more finds none.
    constexpr qint64 reach = 12 * 3600;
    std::optional<GoogleCalendarEvent> nearest;
    qint64 nearestDistance = 0;
    QDateTime nearestStart;
    for (const GoogleCalendarEvent &event : held) {
        const auto place = placeOf(event, zone);
        if (!place || !continuesSeries(place->seriesId, snoozed->seriesId))
            continue;
        const qint64 distance = std::llabs(snoozed->start.secsTo(place->start));
        if (distance > reach)
            continue;
        if (nearest
            && (distance > nearestDistance
                || (distance == nearestDistance && place->start >= nearestStart)))
            continue;
        nearest = event;
        nearestDistance = distance;
        nearestStart = place->start;
    }
    return nearest;
}

} // namespace tolvo
