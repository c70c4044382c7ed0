#pragma once

#include "core/GoogleCalendarEvent.h"
#include "core/Requests.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <optional>

namespace tolvo {

// When a snoozed reminder comes back: a minute or five minutes after `now`, or at the event's
// start (`now` without one). Nothing when that moment would be after the start, or for
// `notDefined`, which no reminder reports and which is logged and ignored if it ever arrives.
std::optional<QDateTime> snoozeMoment(
    SnoozeTime choice, const GoogleCalendarEvent &event, const QDateTime &now);

// An occurrence of a series by the names Google gives it: its series' id (`recurringEventId`)
// and the place the series' rule gives it (`originalStartTime`, which stays its name when it
// alone is moved): a day for an all-day series, the same day in every zone, an instant
// otherwise; and the start its series had in the very listing it came from (none when that
// listing did not say).
struct OccurrenceNames
{
    QString seriesId;
    RuleStart originalStart;
    std::optional<RuleStart> seriesStart;

    bool isAllDay() const { return std::holds_alternative<QDate>(originalStart); }
    // Whether both name the very same occurrence: its series and its place in the rule.
    bool isSameOccurrence(const OccurrenceNames &other) const
    {
        return seriesId == other.seriesId && originalStart == other.originalStart;
    }

    // Nothing for an event that is no occurrence (or lacks either name).
    static std::optional<OccurrenceNames> of(const GoogleCalendarEvent &event);

    friend bool operator==(const OccurrenceNames &, const OccurrenceNames &) = default;
};

// What a snooze keeps to find its meeting again: the snoozed event's id and, for an
// occurrence, its names.
struct SnoozedMeeting
{
    QString eventId;
    std::optional<OccurrenceNames> occurrence;

    static SnoozedMeeting of(const GoogleCalendarEvent &event);
};

// The meeting that a snooze comes for, among `held` (the meetings the list holds at that
// moment, each occurrence with its series' start as its own listing gave it). A snooze of a
// single meeting (or one kept without names) comes for the event of its id. A snooze of an
// occurrence comes for the occurrence listed under the same series and original start (all day,
// the same day, whatever zone either was listed in), whatever the rest of the series did. Only
// when none is listed does its place move by its series' own shift (the series' start a held
// occurrence's listing gave against the one the snoozed occurrence's listing gave; by whole days
// all day, by wall time in the series' own zone otherwise): it comes for the occurrence whose
// original start is the moved place. Never for a cancelled one, nor anything read out of an id:
// an occurrence that went to another series (a part split off with "this and following") is
// nobody's, and without both starts, or with a series that changed between all day and timed,
// nothing moves.
std::optional<GoogleCalendarEvent> meetingInPlaceOf(
    const SnoozedMeeting &snoozed, const QList<GoogleCalendarEvent> &held);

} // namespace tolvo
