/*
 * Converts event statuses to and from Google's raw text, normalises creation times and reminder
 * leads, finds the reminder moment, and writes and reads the event's stored JSON record.
 * `fromJson` reads field by field through the json helpers and fails the whole record on the first
 * malformed one. `toJson` writes the same keys, leaving out the series fields and `etag` when they
 * are empty or absent, which `fromJson` reads back as a single event.
 */
#include "core/GoogleCalendarEvent.h"

#include "core/JsonFields.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace tolvo {

QString rawValue(GoogleCalendarEventStatus status)
{
    switch (status) {
    case GoogleCalendarEventStatus::confirmed: return QStringLiteral("confirmed");
    case GoogleCalendarEventStatus::tentative: return QStringLiteral("tentative");
    case GoogleCalendarEventStatus::cancelled: return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the three enumerators; it matches no raw text.
    return {};
}

std::optional<GoogleCalendarEventStatus> googleCalendarEventStatus(const QString &raw)
{
    // Matching through `rawValue` keeps both directions of the mapping in step.
    for (const auto status : {GoogleCalendarEventStatus::confirmed,
             GoogleCalendarEventStatus::tentative, GoogleCalendarEventStatus::cancelled}) {
        if (raw == rawValue(status))
            return status;
    }
    return std::nullopt;
}

std::optional<QDateTime> dateComponents(const QDateTime &moment)
{
    if (!moment.isValid())
        return std::nullopt;
    // Drops the milliseconds (09:00:00.750 becomes 09:00:00) and gives UTC whatever the input's
    // zone, so equal instants compare equal.
    const qint64 wholeSeconds = moment.toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(wholeSeconds, Qt::UTC);
}

std::optional<qint64> reminderMinutesFrom(double minutes)
{
    // NaN or an infinity gives nothing; a finite value is clamped, then truncated: 12.9 gives 12,
    // -5 gives 0, 50000 gives 40320.
    if (!std::isfinite(minutes))
        return std::nullopt;
    // Clamped as a double first: converting a double beyond qint64 is undefined.
    return static_cast<qint64>(std::clamp(minutes, 0.0, double(maxReminderMinutes)));
}

std::optional<QDateTime> GoogleCalendarEvent::reminderMoment() const
{
    if (!start || !start->isValid())
        return std::nullopt;
    // Clamped again because the field can be set directly: a start of 10:00 with 30 gives 09:30,
    // and a negative lead gives the start itself.
    return start->addSecs(-60 * std::clamp(reminderMinutes, qint64(0), maxReminderMinutes));
}

double GoogleCalendarEvent::timeToReminder(const QDateTime &now) const
{
    const auto moment = reminderMoment();
    // With no start the result is 0, the same as a reminder due right now.
    if (!moment || !moment->isValid())
        return 0;
    // Milliseconds to seconds; negative once the moment has passed.
    return static_cast<double>(now.msecsTo(*moment)) / 1000.0;
}

QJsonObject GoogleCalendarEvent::toJson() const
{
    QJsonObject json;
    json::insertIdentity(json, *this);
    json.insert(QStringLiteral("created"), json::fromOptionalDate(created));
    json.insert(QStringLiteral("updated"), json::fromOptionalDate(updated));
    json.insert(QStringLiteral("start"), json::fromOptionalDate(start));
    json.insert(QStringLiteral("end"), json::fromOptionalDate(end));
    json.insert(QStringLiteral("summary"), json::fromOptional(summary));
    // No status is written as JSON null.
    json.insert(QStringLiteral("status"),
        status ? QJsonValue(rawValue(*status)) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("iCalUID"), json::fromOptional(iCalUID));
    json.insert(QStringLiteral("description"), json::fromOptional(description));
    json.insert(QStringLiteral("hangoutLink"), json::fromOptional(hangoutLink));
    // Stored as a JSON number, a double, and read back with `requiredDouble`.
    json.insert(QStringLiteral("reminderMinutes"), static_cast<double>(reminderMinutes));
    json.insert(QStringLiteral("location"), json::fromOptional(location));
    json.insert(QStringLiteral("isAllDay"), isAllDay);
    json.insert(QStringLiteral("isFavourite"), isFavourite);
    // An empty rule list is left out, so a single event carries no `recurrence` key.
    if (!recurrence.isEmpty())
        json.insert(QStringLiteral("recurrence"), QJsonArray::fromStringList(recurrence));
    if (recurringEventId)
        json.insert(QStringLiteral("recurringEventId"), *recurringEventId);
    if (originalStartTime)
        json.insert(QStringLiteral("originalStartTime"), json::fromDate(*originalStartTime));
    // Days are written as ISO "yyyy-MM-dd" text.
    if (originalStartDate)
        json.insert(QStringLiteral("originalStartDate"), originalStartDate->toString(Qt::ISODate));
    if (startDate)
        json.insert(QStringLiteral("startDate"), startDate->toString(Qt::ISODate));
    if (startTimeZone)
        json.insert(QStringLiteral("startTimeZone"), *startTimeZone);
    if (etag)
        json.insert(QStringLiteral("etag"), *etag);
    return json;
}

Result<GoogleCalendarEvent> GoogleCalendarEvent::fromJson(const QJsonObject &json)
{
    GoogleCalendarEvent event;
    TRY(json::readIdentity(json, event));
    TRY_ASSIGN(event.created, json::optionalDate(json, "created"));
    TRY_ASSIGN(event.updated, json::optionalDate(json, "updated"));
    TRY_ASSIGN(event.start, json::optionalDate(json, "start"));
    TRY_ASSIGN(event.end, json::optionalDate(json, "end"));
    TRY_ASSIGN(event.summary, json::optionalString(json, "summary"));
    // A status text that is not one of the three raw values fails the record instead of being
    // dropped.
    TRY_ASSIGN(const auto statusText, json::optionalString(json, "status"));
    if (statusText) {
        event.status = googleCalendarEventStatus(*statusText);
        if (!event.status)
            return failure(json::missing("status"));
    }
    TRY_ASSIGN(event.iCalUID, json::optionalString(json, "iCalUID"));
    TRY_ASSIGN(event.description, json::optionalString(json, "description"));
    TRY_ASSIGN(event.hangoutLink, json::optionalString(json, "hangoutLink"));
    // The lead is required, but a value out of range is clamped rather than rejected, so 50000
    // reads as 40320.
    TRY_ASSIGN(const double minutes, json::requiredDouble(json, "reminderMinutes"));
    const auto reminderMinutes = reminderMinutesFrom(minutes);
    if (!reminderMinutes)
        return failure(json::missing("reminderMinutes"));
    event.reminderMinutes = *reminderMinutes;
    TRY_ASSIGN(event.location, json::optionalString(json, "location"));
    TRY_ASSIGN(event.isAllDay, json::requiredBool(json, "isAllDay"));
    TRY_ASSIGN(event.isFavourite, json::requiredBool(json, "isFavourite"));
    // The series fields came later: a record stored without them is a single event.
    const QJsonValue recurrence = json.value(QStringLiteral("recurrence"));
    // Undefined and null both mean no series; anything else must be an array of strings, or the
    // record fails.
    if (!recurrence.isUndefined() && !recurrence.isNull()) {
        if (!recurrence.isArray())
            return failure(json::missing("recurrence"));
        for (const QJsonValue &line : recurrence.toArray()) {
            if (!line.isString())
                return failure(json::missing("recurrence"));
            event.recurrence.append(line.toString());
        }
    }
    TRY_ASSIGN(event.recurringEventId, json::optionalString(json, "recurringEventId"));
    TRY_ASSIGN(event.originalStartTime, json::optionalDate(json, "originalStartTime"));
    TRY_ASSIGN(event.originalStartDate, json::optionalDay(json, "originalStartDate"));
    TRY_ASSIGN(event.startDate, json::optionalDay(json, "startDate"));
    TRY_ASSIGN(event.startTimeZone, json::optionalString(json, "startTimeZone"));
    TRY_ASSIGN(event.etag, json::optionalString(json, "etag"));
    return event;
}

} // namespace tolvo
