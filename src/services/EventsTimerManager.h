#pragma once

#include "core/GoogleCalendarEvent.h"
#include "core/Snooze.h"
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
    // the database with the reminder's mark until it comes, is withdrawn, or a list shows its
    // meeting ended or gone (never by the end it was stored with): when a later list or run arms
    // the event's reminder, or reviews the snoozes, it is armed again, and at once if its moment
    // has passed while the meeting is still on. When it comes, it is for the meeting as the
    // list that finds meetings holds it then (`findMeetingsWith`): the event, or the occurrence
    // that took its place; none, and it is over without a word. One of the `untilStart` kind
    // comes at the start the list holds then. Without a list it comes with the event as the last
    // arming of the event's reminder handed it.
    std::function<void(const GoogleCalendarEvent &, const QDateTime &, SnoozeKind, Handler)>
        createSnoozeWithEvent;
    // Where snoozes look their meeting up when they come (the meetings a list holds, by what the
    // snooze kept: the event's id and, for an occurrence, its names and its series' start as the
    // snoozed event carried them from its listing), and how one armed again by a review comes.
    // Empty functions: no list.
    using MeetingFinder = std::function<std::optional<GoogleCalendarEvent>(const SnoozedMeeting &)>;
    std::function<void(MeetingFinder, Handler)> findMeetingsWith;
    // The list has loaded: each snooze is looked up now. One whose meeting is gone or ended is
    // over; the others are armed (again), one of the `untilStart` kind at the start held now.
    std::function<void()> reviewSnoozes;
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
