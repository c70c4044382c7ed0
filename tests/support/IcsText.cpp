/*
 * Removes from iCalendar text every VEVENT block that holds a given UID line and, when a zone is
 * named, every VTIMEZONE block holding that TZID line, and returns the rest.
 */
#include "IcsText.h"

namespace tolvo::test {

QByteArray outsideEvent(
    QByteArray text, const QByteArray &uid, const QByteArray &lineEnd, const QByteArray &addedZone)
{
    const auto cut = [&](const QByteArray &kind, const QByteArray &line) {
        for (qsizetype from = 0;;) {
            const qsizetype begin = text.indexOf("BEGIN:" + kind + lineEnd, from);
            if (begin < 0)
                return;
            const QByteArray end = "END:" + kind + lineEnd;
            const qsizetype found = text.indexOf(end, begin);
            const qsizetype stop = found < 0 ? text.size() : found + end.size();
            // The whole line must match, with a line end on each side, so "UID:a" does not match
            // "UID:ab". The BEGIN line's own line end serves as the leading one. After a removal
            // `from` stays put, because the next block has moved into that place.
            if (text.sliced(begin, stop - begin).contains(lineEnd + line + lineEnd))
                text.remove(begin, stop - begin);
            else
                from = stop;
        }
    };
    cut("VEVENT", "UID:" + uid);
    if (!addedZone.isEmpty())
        cut("VTIMEZONE", "TZID:" + addedZone);
    return text;
}

} // namespace tolvo::test
