#pragma once

#include "core/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace tolvo {

// A place in a series' rule as Google writes it: a day for an all-day series (`date`), which is
// that day in every zone, or an instant (`dateTime`).
using RuleStart = std::variant<QDateTime, QDate>;

enum class GoogleCalendarEventStatus { confirmed, tentative, cancelled };

QString rawValue(GoogleCalendarEventStatus status);
// Exact, case-sensitive match of the raw text; anything else is no status.
std::optional<GoogleCalendarEventStatus> googleCalendarEventStatus(const QString &raw);

// Creation and update times as Google reports them: UTC, whole seconds, so that two of them
// compare as a whole (the added-or-modified classification depends on created == updated).
std::optional<QDateTime> dateComponents(const QDateTime &moment);

// One Google event as the application keeps it. `identifier` is new for every value made
// (default construction); copies keep it, and equality includes it.
struct GoogleCalendarEvent
{
    QUuid identifier = QUuid::createUuid();
    QString id;
    std::optional<QDateTime> created;
    std::optional<QDateTime> updated;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QString> summary;
    std::optional<GoogleCalendarEventStatus> status;
    std::optional<QString> iCalUID;
    std::optional<QString> description;
    std::optional<QString> hangoutLink;
    qint64 reminderMinutes = 30;
    std::optional<QString> location;
    bool isAllDay = false;
    bool isFavourite = false;
    // A series master carries its rules as iCalendar text lines (RRULE, EXDATE, RDATE); Google
    // lists it under the series' own id with its first occurrence's times.
    QStringList recurrence;
    // An instance names its series and the start it had in the series' rule (which stays its
    // key when the instance is moved).
    std::optional<QString> recurringEventId;
    std::optional<QDateTime> originalStartTime;
    // An instance of an all-day series: the day its rule gives it (`originalStartTime.date`).
    // The instant above is that day's start in the zone it was read in, which falls on another
    // day in another zone; the day is the same in all of them.
    std::optional<QDate> originalStartDate;
    // An all-day event: the day it starts on as Google wrote it (`start.date`).
    std::optional<QDate> startDate;
    // For an instance: the start of its series in the very listing the instance came from (its
    // master's: its day all day, else in the series' own zone), to tell later how far the series
    // moved since. Not Google's field: none when that listing did not say.
    std::optional<RuleStart> seriesStart;
    // The zone the start's wall time is kept in (Google's `start.timeZone`); a series repeats on
    // that wall time across daylight-saving changes.
    std::optional<QString> startTimeZone;
    // Google's version of the event as it was read: a conditional request with it acts only
    // while Google still holds that very version.
    std::optional<QString> etag;

    bool isSeriesMaster() const { return !recurrence.isEmpty(); }
    bool isInstance() const { return recurringEventId.has_value(); }

    // Seconds from `now` to the reminder moment (start minus reminderMinutes); 0 without a
    // start. Positive while the moment lies ahead.
    double timeToReminder(const QDateTime &now) const;
    std::optional<QDateTime> reminderMoment() const;

    QJsonObject toJson() const;
    static Result<GoogleCalendarEvent> fromJson(const QJsonObject &json);

    friend bool operator==(const GoogleCalendarEvent &, const GoogleCalendarEvent &) = default;
};

// The longest reminder lead Google allows: four weeks.
inline constexpr qint64 maxReminderMinutes = 40320;

// A reminder lead from outside (Google, a stored record) as whole minutes within what Google
// allows, 0 to 40,320; nothing for a value that is not a finite number.
std::optional<qint64> reminderMinutesFrom(double minutes);

} // namespace tolvo
