#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "core/Snooze.h"
#include "core/SyncRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tolvo {

class AppDatabase;

// A reminder that has come (shown, dismissed or dropped): its event, the moment it was for,
// and until when it matters (the event's end).
struct ReminderMark
{
    QString eventId;
    QDateTime reminderAt;
    QDateTime keepUntil;
};

// What a snooze waits for: a moment of its own (a minute or five minutes on), or its meeting's
// start, wherever the meeting moves meanwhile.
enum class SnoozeKind { fixedMoment, untilStart };

// A snoozed reminder: its event comes again at `until` (or at its start, for `untilStart`). It
// is kept with the mark of the reminder it snoozed (`reminderAt`) and goes with it once the
// event has ended.
struct StoredSnooze
{
    QString eventId;
    QDateTime until;
    QDateTime keepUntil;
    QDateTime reminderAt;
    SnoozeKind kind = SnoozeKind::fixedMoment;
    // The snoozed occurrence's names; none for a single meeting, and for a snooze kept before
    // they were (it finds its event by id).
    std::optional<OccurrenceNames> occurrence;

    friend bool operator==(const StoredSnooze &, const StoredSnooze &) = default;
};

// The SQLite store of push channels and event mappings. Every operation is synchronous and
// one transaction; errors of SQLite (busy, full disk, a UNIQUE violation) reach the caller
// unchanged, and a failed write leaves the database as it was.
struct DatabaseClient
{
    static constexpr const char *dependencyKey = "databaseClient";

    // Updates the row with the channel's calendar id, or inserts one.
    std::function<VoidResult(const CalendarChannel &)> storeCalendarChannel;
    std::function<Result<QList<CalendarChannel>>()> calendarChannels;
    // Deleting a calendar id that has no row is fine.
    std::function<VoidResult(const QString &calendarId)> deleteCalendarChannelByCalendarId;
    // Points the Google event's row at the local event (keeping its id), or inserts one;
    // dated now.
    std::function<VoidResult(const QString &ekEventIdentifier, const QString &googleEventId)>
        saveEventMapping;
    // As saveEventMapping, and records the Google calendar the event came from.
    std::function<VoidResult(const QString &ekEventIdentifier, const QString &googleEventId,
        const QString &googleCalendarId)>
        saveCalendarEventMapping;
    // The mappings recorded for a Google calendar (rows saved without one are not listed).
    std::function<Result<QList<EventMapping>>(const QString &googleCalendarId)>
        eventMappingsOfCalendar;
    std::function<VoidResult(const QString &googleEventId)> deleteEventMapping;
    std::function<Result<std::optional<EventMapping>>(const QString &googleEventId)>
        retrieveEventMapping;

    // Each calendar's incremental position at Google; none when the calendar was never
    // listed (or its position was cleared).
    std::function<Result<std::optional<QString>>(const QString &calendarId)> syncToken;
    std::function<VoidResult(const QString &calendarId, const QString &token)> storeSyncToken;
    std::function<VoidResult(const QString &calendarId)> deleteSyncToken;
    std::function<VoidResult()> deleteAllSyncTokens;

    // The journal of failed copies, one entry per Google event (a newer failure replaces it).
    std::function<VoidResult(const PendingCopy &)> storePendingCopy;
    std::function<Result<QList<PendingCopy>>()> pendingCopies;
    std::function<VoidResult(const QString &googleEventId)> deletePendingCopy;
    // Empties the journal, leaving none of its event texts in the file.
    std::function<VoidResult()> deleteAllPendingCopies;

    // The reminders that have come, across restarts. Storing one also forgets every mark kept
    // only until a moment before `now`.
    std::function<VoidResult(const ReminderMark &, const QDateTime &now)> storeReminderMark;
    std::function<Result<bool>(const QString &eventId, const QDateTime &reminderAt)>
        hasReminderMark;
    // Keeps the mark with a snooze until `until` (with its names, for an occurrence); an event
    // has one snooze, so any earlier one of the event goes. Forgets what ended before `now`, as
    // storing a mark does.
    std::function<VoidResult(const ReminderMark &, const QDateTime &until, SnoozeKind,
        const std::optional<OccurrenceNames> &occurrence, const QDateTime &now)>
        storeSnooze;
    // The event's snooze is over (it came, or was withdrawn); its marks stay.
    std::function<VoidResult(const QString &eventId)> deleteSnooze;
    // The snoozes of events that had not ended by `now`.
    std::function<Result<QList<StoredSnooze>>(const QDateTime &now)> snoozes;
    // Forgets every mark and snooze: they were the account's that signs out.
    std::function<VoidResult()> deleteAllReminderMarks;

    static DatabaseClient over(std::shared_ptr<AppDatabase> database, Clock clock = systemClock());

    // The process's database file; a file that cannot be opened stops the process.
    static DatabaseClient liveValue();
    // A real database file in a temporary folder of this process, so test runs never share
    // or keep rows.
    static DatabaseClient testValue();
    static DatabaseClient previewValue() { return liveValue(); }
};

} // namespace tolvo
