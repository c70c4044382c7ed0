#pragma once

#include "platform/IcsProperties.h"

#include <QStringList>

// Moving a series: where its start moved (its time, its day or its zone), its excluded and
// added dates, the end of its rules and its overrides' occurrences follow, as ExceptionShift
// decides.
namespace tolvo::ics {

// The form and zone a series' rules count in: its start's, or UTC for a zone only the file
// defines.
struct SeriesClock
{
    TimeForm form;
    QTimeZone zone;
};

// A save that moved a series' start: the start's wall clock before, on the clock its rules
// counted in, and after, on the clock they count in now (another, when the zone changed).
struct SeriesMove
{
    SeriesClock clock;
    SeriesClock newClock;
    bool allDay = false;
    QDateTime before;
    QDateTime after;
};

// A series' start as written, to read its wall clock from.
struct WrittenStart
{
    icaltimetype value;
    std::optional<QByteArray> tzid;
};

std::optional<WrittenStart> writtenStart(icalcomponent *event);

std::optional<SeriesMove> seriesMove(const Moment &before, const Moment &after,
    const std::optional<WrittenStart> &writtenBefore,
    const std::optional<WrittenStart> &writtenAfter, const TimeForm &form, const TimeForm &newForm,
    const QTimeZone &localZone);

// Moves the series' exceptions with its start, as ExceptionShift decides: excluded and added
// dates, the end of its rules and the occurrences its overrides replace (with those overrides
// that were not moved apart), no two onto the same occurrence. Only what the save kept as it
// was moves: rules and overrides the save wrote are as meant.
void shiftSeries(icalcomponent *root, icalcomponent *master, const QTimeZone &localZone,
    const SeriesMove &move, const QStringList &rulesBefore, bool rulesKept, bool overridesKept);

} // namespace tolvo::ics
