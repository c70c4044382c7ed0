#pragma once

#include "core/GoogleCalendarEvent.h"
#include "core/Timers.h"
#include "services/DatabaseClient.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace tolvo {

enum class EventTimerType { notification, end };

struct EventTimerPair
{
    TimerRef notificationTimer;
    TimerRef endTimer;
};

// Arms, re-arms and cancels each event's reminder and end timers (at most one of each per
// event, keyed by the Google event id), its snooze, and free-standing timers. Main thread only.
struct EventsTimerManager
{
    static constexpr const char *dependencyKey = "eventsTimerManager";

    using Handler = std::function<void(const GoogleCalendarEvent &)>;

    // Reminder at start minus reminderMinutes; nothing without a start. A moment that has
    // passed fires at once while the event has not started and the reminder for that moment
    // has not fired yet (marks kept in the database until the event ends, so also not in an
    // earlier run); otherwise nothing is armed. Re-arming replaces (and cancels) the event's
    // previous reminder timer.
    std::function<void(const GoogleCalendarEvent &, Handler)> createTimerWithEvent;
    // End timer at the event's end; nothing without an end or when it is not in the future.
    std::function<void(const GoogleCalendarEvent &, Handler)> createEndTimerWithEvent;
    // Cancels the slot's timer, then arms anew.
    std::function<void(const GoogleCalendarEvent &, EventTimerType, Handler)> modifyTimerWithEvent;
    // Snoozes the event's reminder (it has come) until the date, replacing the event's earlier
    // snooze; of the `untilStart` kind, the date is the event's start and moves with it. Kept in
    // the database with the reminder's mark until it comes, is removed or the event ends: when a
    // later list or run arms the event's reminder, the snooze is armed with it and comes through
    // that reminder's handler (at once if its moment has passed and the event has not ended).
    // Each arming of the reminder hands the snooze the event as it is then, so it shows the
    // meeting as the list holds it, not as it was when snoozed.
    std::function<void(const GoogleCalendarEvent &, const QDateTime &, SnoozeKind, Handler)>
        createSnoozeWithEvent;
    // Withdraws the event's snooze; for a series also those of its occurrences armed in this
    // run.
    std::function<void(const GoogleCalendarEvent &)> removeSnooze;
    // Cancels every timer; the stored marks and snoozes stay for the next list.
    std::function<void()> clearTimers;
    // Cancels every timer and forgets every mark and snooze, here and in the database: they were
    // the account's that signs out, and none may act for the next one.
    std::function<void()> forgetAll;
    // Cancels the event's reminder and end timers; its snooze stays.
    std::function<void(const GoogleCalendarEvent &)> removeTimer;
    std::function<void(const QDateTime &, const GoogleCalendarEvent &, Handler)>
        createTimerWithDate;

    // For tests and diagnostics: the number of timers alive in the service's list, and the
    // event's pair.
    std::function<std::size_t()> pendingTimerCount;
    std::function<std::optional<EventTimerPair>(const QString &eventId)> pair;

    // Timers run on the container's TimerScheduler (tests that want working timers use it over
    // a scheduler on a fake clock); the marks of reminders that came, and the snoozes, go to the
    // container's DatabaseClient as it is when the value is made (a test that keeps them apart
    // makes it with keepingMarksIn, or after setting its own database).
    static EventsTimerManager liveValue();
    static EventsTimerManager keepingMarksIn(DatabaseClient database);
    static EventsTimerManager testValue();
    static EventsTimerManager previewValue() { return liveValue(); }
};

} // namespace tolvo
