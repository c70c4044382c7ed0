/*
 * Exercises reading iCalendar text into LocalEvent values with ics::readEvents, and writing one
 * edited event back into the same text with ics::writeEvent or taking it out with
 * ics::withoutEvent. Each test builds or loads a calendar and picks an event by UID through
 * eventOf. It changes the event through edit or directly, writes it, compares the output bytes
 * with expected text, and reads the output again to check that the change came through. Every read
 * and write shares savedAt as the save moment and m_newYork as the zone handed in, where floating
 * and all-day values land. Data rows and generated series cover folding, parameters, line ends,
 * file layouts and the exceptions of moved series. libical is also called directly to recompute
 * occurrences from what a save wrote.
 */
#include "platform/IcsEvent.h"
#include "support/IcsText.h"
#include "support/TestMain.h"

#include <QDir>
#include <QRandomGenerator>

#include <libical/ical.h>

using namespace tolvo;

namespace {
// The save moment given to every write; one test finds it written back as
// CREATED:20260102T120000Z, and the expected round-trip files depend on it staying fixed.
const QDateTime savedAt(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC);

// Locates a fixture under the test data folder beside the source; a file that cannot be opened
// yields an empty array, which callers catch with an isEmpty check or a failed comparison.
QByteArray roundTripFile(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/ics/round-trip/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The one edit a round trip makes, by name.
void edit(LocalEvent &event, const QString &how)
{
    // Moving start and end by the same amount keeps the event's length, so a reread can compare
    // both with the edited values.
    if (how == QLatin1String("a day later")) {
        event.start = event.start.addDays(1);
        event.end = event.end.addDays(1);
    } else if (how == QLatin1String("half an hour later")) {
        // 1800 seconds, so 15:00 to 16:00 becomes 15:30 to 16:30, as the row with moved start and
        // end expects.
        event.start = event.start.addSecs(1800);
        event.end = event.end.addSecs(1800);
    } else if (how == QLatin1String("retitled")) {
        // The comma in this title must come back escaped with a backslash in SUMMARY, as several
        // expected lines spell out, and its ê must come back as UTF-8.
        event.title = QStringLiteral("Fête nationale, au bord de l'eau");
    } else if (how.startsWith(QLatin1String("retitled \""))) {
        // Takes the text between the quotes: sliced(10) drops the ten characters of retitled, its
        // space and the opening quote, and chopped(1) drops the closing quote, so retitled "abc"
        // sets the title abc.
        event.title = how.sliced(10).chopped(1);
    } else if (how == QLatin1String("new notes")) {
        event.notes = QStringLiteral("Bring chairs");
    } else if (how == QLatin1String("to New York")) {
        // Only the zone name changes; start and end keep their instants, which the test of a
        // series moved to another zone at the same moment relies on.
        event.timeZone = QStringLiteral("America/New_York");
    } else if (how == QLatin1String("its second occurrence changed")) {
        // Adds an override for the occurrence one day after the start, titled Review, whose start
        // and end lie an hour after that occurrence's own; with a daily series it names the
        // series' second occurrence.
        const QDateTime second = event.start.addDays(1);
        event.overrides.append(LocalOccurrence {second, QStringLiteral("Review"),
            second.addSecs(3600), event.end.addDays(1).addSecs(3600), {}, {}});
    } else if (how != QLatin1String("none")) {
        qFatal("no such edit: %s", qPrintable(how));
    }
}

// A calendar of one event, "meeting", with these lines besides its UID and DTSTAMP.
QByteArray meetingWith(const QByteArray &lines)
{
    // Each given line must carry its own CRLF, since the text is joined as is; the UID meeting and
    // the DTSTAMP are fixed so tests find the event by that UID.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\n"
           "UID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
        + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Yields nothing both when the text as a whole fails to read and when no event carries the UID;
// the first event with a matching identifier wins. The zone is the one a read uses for values
// without a zone of their own.
std::optional<LocalEvent> eventOf(const QByteArray &text, const QString &uid, const QTimeZone &zone)
{
    const auto events = ics::readEvents(text, zone);
    if (!events)
        return std::nullopt;
    for (const LocalEvent &event : *events) {
        if (event.identifier == uid)
            return event;
    }
    return std::nullopt;
}

} // namespace

// Qt Test cases for the ics module; each _data slot fills rows for the slot of the same name
// without the suffix, and that slot reads them back with QFETCH. Every read and write passes
// m_newYork, and every write passes savedAt.
class IcsEventTest : public QObject
{
    Q_OBJECT

private:
    // Zone given to every read and write; floating times and all-day dates in these tests land in
    // it, so a floating 2025-03-09 02:30 reads as 07:30 UTC.
    const QTimeZone m_newYork {QByteArrayLiteral("America/New_York")};

    // The whole text, byte for byte. A mismatch leaves what was written beside the test run,
    // to compare or to take as the new expected file.
    void compareWithExpected(const QByteArray &written, const QString &expectedName)
    {
        // A missing expected file reads as empty, so the comparison fails and the written text is
        // still left beside the run.
        const QByteArray expected = roundTripFile(expectedName);
        if (written == expected)
            return;
        // Named after the expected file with .actual added, and placed in the working directory
        // rather than in the test data folder.
        const QString actualPath = QDir::current().absoluteFilePath(expectedName + ".actual");
        QFile actual(actualPath);
        if (actual.open(QIODevice::WriteOnly))
            actual.write(written);
        // QFAIL returns only from this helper, so a caller that goes on afterwards must check
        // QTest::currentTestFailed itself.
        QFAIL(qPrintable(QStringLiteral("%1 differs (written text in %2):\n%3")
                             .arg(expectedName, actualPath, QString::fromUtf8(written))));
    }

private slots:
    // Files of other programs, saved unchanged and with one edit: what is not edited stays as
    // written and the edit reads back.
    void aRoundTripWritesTheExpectedText_data()
    {
        QTest::addColumn<QString>("name"); // the file another program wrote
        QTest::addColumn<QString>("uid"); // the event saved
        // The name of an edit that edit() knows.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected"); // <expected>.saved.ics, <expected>.edited.ics

        // A rule that pins the weekday: its excluded day and override stay on Wednesdays.
        QTest::newRow("weekly series moved")
            << QStringLiteral("weekly-series") << QStringLiteral("weekly-review@example.com")
            << QStringLiteral("a day later") << QStringLiteral("weekly-series");
        // The retitle brings in a comma and a non-ASCII letter, so the written SUMMARY needs
        // escaping and multi-byte UTF-8.
        QTest::newRow("all-day event retitled")
            << QStringLiteral("all-day-texts") << QStringLiteral("holiday-1")
            << QStringLiteral("retitled") << QStringLiteral("all-day-texts");
        // One event of the file is saved; the other and the to-do stay as they were.
        QTest::newRow("UTC event, new notes")
            << QStringLiteral("floating-and-others") << QStringLiteral("call")
            << QStringLiteral("new notes") << QStringLiteral("floating-and-others.call");
        // Same input file as the row above but saving its other event, so each row has its own
        // expected files, named after the UID.
        QTest::newRow("floating event moved")
            << QStringLiteral("floating-and-others") << QStringLiteral("dentist")
            << QStringLiteral("half an hour later")
            << QStringLiteral("floating-and-others.dentist");
        // What libical does not model: X- components and properties, RFC 9073 components,
        // properties and parameters it has no name for, in the calendar, the event and its
        // alarm, each as the other program wrote it.
        QTest::newRow("other programs' content")
            << QStringLiteral("other-programs") << QStringLiteral("offsite@example.com")
            << QStringLiteral("retitled") << QStringLiteral("other-programs");
    }

    // Writes the event twice against the same input: once as read, which must reproduce the
    // expected .saved.ics, and once edited, which must match .edited.ics and read back with the
    // edit.
    void aRoundTripWritesTheExpectedText()
    {
        QFETCH(QString, name);
        QFETCH(QString, uid);
        QFETCH(QString, change);
        QFETCH(QString, expected);

        const QByteArray input = roundTripFile(name + ".ics");
        // An empty input means the fixture was not found; going on would only fail later with a
        // less clear message.
        QVERIFY(!input.isEmpty());
        const auto event = eventOf(input, uid, m_newYork);
        QVERIFY(event);

        // Saved without a change, the output shows what a save alone rewrites, apart from any
        // edit.
        const auto unchanged = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(unchanged, unchanged ? "" : qPrintable(unchanged.error().describe()));
        compareWithExpected(*unchanged, expected + ".saved.ics");
        // Stops here so one mismatch is reported alone, without a second failure from the edited
        // comparison stacked on it.
        if (QTest::currentTestFailed())
            return;

        // A copy, so event keeps the values as read.
        LocalEvent edited = *event;
        edit(edited, change);
        const auto written = ics::writeEvent(edited, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        compareWithExpected(*written, expected + ".edited.ics");
        // Reading the written text again shows the edit survives a reader, not only that the bytes
        // match.
        const auto reread = eventOf(*written, uid, m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->title, edited.title);
        QCOMPARE(reread->notes, edited.notes);
        QCOMPARE(reread->start, edited.start);
        QCOMPARE(reread->end, edited.end);
    }

    // What other programs say about a value (its language, their own parameters) stays when
    // a save writes the property again; what only described the old value goes with it.
    void rewrittenPropertiesKeepTheirParameters_data()
    {
        QTest::addColumn<QByteArray>("lines"); // the event's properties besides UID
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<QByteArrayList>("absent");

        // A UTC start and end, so rows that do not move the event still have a readable time span.
        const QByteArray times = "DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n";
        // Not edited, so the summary line must come back with its LANGUAGE unchanged.
        QTest::newRow("unchanged title")
            << times + "SUMMARY;LANGUAGE=en-US:Standup\r\n"
            << QStringLiteral("none") << QByteArrayList {"SUMMARY;LANGUAGE=en-US:Standup"}
            << QByteArrayList {};
        // A new value keeps both LANGUAGE and the other program's X-ORIGIN; the comma of the new
        // title is escaped.
        QTest::newRow("changed title")
            << times + "SUMMARY;LANGUAGE=fr-FR;X-ORIGIN=import:Point\r\n"
            << QStringLiteral("retitled")
            << QByteArrayList {"SUMMARY;LANGUAGE=fr-FR;X-ORIGIN=import:Fête nationale\\, au "
                               "bord de l'eau"}
            << QByteArrayList {};
        // ALTREP pointed at another form of the old notes, so it goes with them, while LANGUAGE
        // stays.
        QTest::newRow("changed notes drop the old text's other form")
            << times + "DESCRIPTION;ALTREP=\"cid:old@example.com\";LANGUAGE=en:Old notes\r\n"
            << QStringLiteral("new notes")
            << QByteArrayList {"DESCRIPTION;LANGUAGE=en:Bring chairs"}
            << QByteArrayList {"ALTREP", "Old notes"};
        // The unquoted comma in X-ROOMS must survive the rewrite, neither ending the parameter nor
        // being changed.
        QTest::newRow("changed title with a list in a parameter")
            << times + "SUMMARY;X-ROOMS=north,south:Point\r\n"
            << QStringLiteral("retitled")
            << QByteArrayList {"SUMMARY;X-ROOMS=north,south:Fête nationale\\, au bord de l'eau"}
            << QByteArrayList {"Point"};
        // Written again with its parameter as the text has it, the line is folded anew.
        const QString fitting(47, QLatin1Char('a'));
        // SUMMARY;X-ROOMS=north,south: is 28 octets, so 28 plus 47 letters is exactly 75 and the
        // line must stay whole; the expected text ends in CRLF, so it is searched for as folded.
        QTest::newRow("changed title with a list in a parameter, of exactly 75 octets")
            << times + "SUMMARY;X-ROOMS=north,south:Point\r\n"
            << QStringLiteral("retitled \"%1\"").arg(fitting)
            << QByteArrayList {"SUMMARY;X-ROOMS=north,south:" + fitting.toUtf8() + "\r\n"}
            << QByteArrayList {"Point"};
        // With 46 letters the line is 74 octets, and é takes two octets in UTF-8, which would make
        // 76, so the fold comes before é and the continuation holds a space, é and another 46
        // letters.
        QTest::newRow("changed title with a list in a parameter, a character across the fold")
            << times + "SUMMARY;X-ROOMS=north,south:Point\r\n"
            << QStringLiteral("retitled \"%1é%1\"").arg(fitting.first(46))
            << QByteArrayList {"SUMMARY;X-ROOMS=north,south:" + fitting.first(46).toUtf8()
                   + "\r\n é" + fitting.first(46).toUtf8() + "\r\n"}
            << QByteArrayList {"Point"};
        // Each line a fold continues holds 75 octets with its leading space.
        const QString tooLong(130, QLatin1Char('a'));
        // 130 letters split as 47 after the 28-octet head, then 74 after a space, 75 with it, then
        // the last 9 after another space.
        QTest::newRow("changed title with a list in a parameter, folded twice")
            << times + "SUMMARY;X-ROOMS=north,south:Point\r\n"
            << QStringLiteral("retitled \"%1\"").arg(tooLong)
            << QByteArrayList {"SUMMARY;X-ROOMS=north,south:" + tooLong.first(47).toUtf8() + "\r\n "
                   + tooLong.sliced(47, 74).toUtf8() + "\r\n " + tooLong.sliced(121).toUtf8()
                   + "\r\n"}
            << QByteArrayList {"Point"};
        // A parameter name in lower case is written back in lower case.
        QTest::newRow("changed title with a list in a lower-case parameter")
            << times + "SUMMARY;x-rooms=north,south:Point\r\n"
            << QStringLiteral("retitled")
            << QByteArrayList {"SUMMARY;x-rooms=north,south:Fête nationale\\, au bord de l'eau"}
            << QByteArrayList {"Point"};
        // Parameters come out with TZID first and the others after it, as both expected lines
        // show, while the times move from 15:00 and 16:00 to 15:30 and 16:30.
        QTest::newRow("moved start and end")
            << QByteArray("DTSTART;X-ORIGIN=import;TZID=America/New_York:20250303T150000\r\n"
                          "DTEND;TZID=America/New_York;X-ORIGIN=import:20250303T160000\r\n")
            << QStringLiteral("half an hour later")
            << QByteArrayList {"DTSTART;TZID=America/New_York;X-ORIGIN=import:20250303T153000",
                   "DTEND;TZID=America/New_York;X-ORIGIN=import:20250303T163000"}
            << QByteArrayList {};
    }

    // Builds a one-event calendar, edits it and writes it, then checks folding, the expected and
    // absent texts, and that title and start read back.
    void rewrittenPropertiesKeepTheirParameters()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, change);
        QFETCH(QByteArrayList, expected);
        QFETCH(QByteArrayList, absent);

        const QByteArray input = meetingWith(lines);
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        edit(*event, change);
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // Folded at 75 octets, never inside a character: a line that fits is written whole.
        for (const QByteArray &line : written->split('\n')) {
            QVERIFY2(line.size() <= 76, line.constData()); // with its CR
            // A continuation line begins with a space; the byte after it must not match 10xxxxxx,
            // a UTF-8 continuation byte, which would mean the fold split a character.
            QVERIFY2(!line.startsWith(' ') || line.size() < 2 || (uchar(line.at(1)) & 0xC0) != 0x80,
                written->constData());
        }
        // Removes each CRLF followed by a space, the fold marker, so parameters and values can be
        // searched for whole.
        const QByteArray unfolded = QByteArray(*written).replace("\r\n ", "");
        // A line given with its line end is looked for as folded.
        for (const QByteArray &line : expected) {
            // A line given without a line end is matched in the unfolded text followed by CRLF, so
            // it must end there; one given with its line end is matched after a CRLF in the folded
            // text, so its folds are checked too.
            QVERIFY2(line.endsWith("\r\n") ? written->contains("\r\n" + line)
                                           : unfolded.contains(line + "\r\n"),
                qPrintable(line + "\n" + *written));
        }
        // Absent texts are sought in the unfolded text so that a fold cannot hide one.
        for (const QByteArray &text : absent)
            QVERIFY2(!unfolded.contains(text), qPrintable(text + "\n" + unfolded));
        const auto reread = eventOf(*written, QStringLiteral("meeting"), m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->title, event->title);
        QCOMPARE(reread->start, event->start);
    }

    // What libical cannot read in an event (a value it refuses or reads in part, a line it cannot
    // split, a component whose name begins with one it knows) comes back as written when another
    // event of the file is saved.
    void whatLibicalCannotReadStaysAsWritten_data()
    {
        QTest::addColumn<QByteArray>("lines"); // of the event beside the one saved

        // VALARMS begins with the name VALARM but is a component of its own.
        QTest::newRow("a component named like a known one")
            << QByteArray("BEGIN:VALARMS\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARMS\r\n");
        QTest::newRow("a priority in words") << QByteArray("PRIORITY:high\r\n");
        QTest::newRow("a sequence with letters") << QByteArray("SEQUENCE:5x\r\n");
        QTest::newRow("a position in words") << QByteArray("GEO:abc\r\n");
        // PT1H30 lacks the unit after its 30.
        QTest::newRow("a duration cut short") << QByteArray("DURATION:PT1H30\r\n");
        // No colon, so the line has no value at all.
        QTest::newRow("a line without a value") << QByteArray("DESCRIPTION;LANGUAGE=en\r\n");
        // CATEGORIES has no colon, and WORK stands on a line of its own.
        QTest::newRow("a name alone") << QByteArray("CATEGORIES\r\nWORK\r\n");
        // A bare CR in the middle of the value.
        QTest::newRow("a carriage return inside the end")
            << QByteArray("DTEND:20250303T10\r0000Z\r\n");
        // X-PLANNER-ROTA is a rule part that no standard defines.
        QTest::newRow("a rule with a part of its own")
            << QByteArray("RRULE:FREQ=WEEKLY;X-PLANNER-ROTA=2\r\n");
        // DELEGATED-TO holds two quoted values separated by a comma.
        QTest::newRow("a parameter of several quoted values")
            << QByteArray("ATTENDEE;DELEGATED-TO=\"mailto:ana@example.com\",\"mailto:bo@example.com"
                          "\":mailto:cy@example.com\r\n");
        // The opening quote is never closed, so the colon lies inside it.
        QTest::newRow("an unterminated quoted parameter")
            << QByteArray("ATTENDEE;ROLE=\"CHAIR:mailto:cy@example.com\r\n");
    }

    // The event beside the saved one holds the row's lines; after the meeting is retitled, those
    // bytes must appear in the output unchanged.
    void whatLibicalCannotReadStaysAsWritten()
    {
        QFETCH(QByteArray, lines);

        // Built on its own so the same bytes can be searched for in the output; it has a UID, a
        // DTSTAMP and a start, and the row supplies the rest.
        const QByteArray other = "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20250301T080000Z\r\n"
                                 "DTSTART:20250303T090000Z\r\n"
            + lines + "END:VEVENT\r\n";
        const QByteArray input = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
                                 "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                 "DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n"
                                 "SUMMARY:Standup\r\nEND:VEVENT\r\n"
            + other + "END:VCALENDAR\r\n";
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        edit(*event, QStringLiteral("retitled"));
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // The other event is checked as bytes rather than by reading it again, so anything a
        // reader would drop still counts.
        QVERIFY2(written->contains(other), written->constData());
        // libical marks what it cannot parse with X-LIC-ERROR properties; none may find its way
        // into the file.
        QVERIFY2(!written->contains("X-LIC-ERROR"), written->constData());
        QCOMPARE(eventOf(*written, QStringLiteral("meeting"), m_newYork)->title, event->title);
    }

    // Saving one event of a file changes that event alone: every other component (events of
    // every form libical reads otherwise than written, zones, other programs' components, the
    // calendar's own properties) comes back byte for byte.
    void theRestOfTheFileStaysByteForByte()
    {
        // The head holds an X- calendar property with a list in its parameter, a zone with an
        // offset of +2400, and an event with a quoted list parameter, a DURATION without its final
        // unit, words where numbers belong, a PERIOD RDATE, an escaped comma in CATEGORIES and a
        // property name folded in two.
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
                                "X-WR-CALNAME;X-ROOMS=north,south:Team\r\n"
                                "BEGIN:VTIMEZONE\r\nTZID:Custom/Far\r\nBEGIN:STANDARD\r\n"
                                "DTSTART:19700101T000000\r\nTZOFFSETFROM:+2400\r\n"
                                "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                                "BEGIN:VEVENT\r\nUID:first\r\nDTSTAMP:20250301T080000Z\r\n"
                                "DTSTART;TZID=Europe/Berlin;X-A=\"a\",\"b\":20250310T090000\r\n"
                                "DURATION;VALUE=DURATION:PT1H30\r\n"
                                "PRIORITY;VALUE=INTEGER:high\r\nSEQUENCE;VALUE=INTEGER:5x\r\n"
                                "RDATE;VALUE=PERIOD:20250320T090000Z/20250320T103000Z\r\n"
                                "SUMMARY;X-ROOMS=north,south:Planning\r\n"
                                "CATEGORIES:Sales\\, Marketing,Internal\r\n"
                                "DESCRI\r\n PTION:Folded in its name\r\nEND:VEVENT\r\n";
        // The one event saved, between head and tail, so a save must leave the bytes on both sides
        // intact.
        const QByteArray saved = "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                 "DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n"
                                 "SUMMARY:Standup\r\nEND:VEVENT\r\n";
        // The tail holds an event whose DTEND has day 60 and a five-digit time, an oversized
        // PRIORITY, an X- component with an empty line inside, and a to-do with the same odd
        // values.
        const QByteArray tail = "BEGIN:VEVENT\r\nUID:third\r\nDTSTAMP:20250301T080000Z\r\n"
                                "DTSTART:20250311T090000Z\r\nDTEND:20250360T15300Z\r\n"
                                "PRIORITY:99999999999\r\nEND:VEVENT\r\n"
                                "BEGIN:X-OTHER-PROGRAM\r\nX-DATA:1\r\n\r\nX-DATA:2\r\n"
                                "END:X-OTHER-PROGRAM\r\n"
                                "BEGIN:VTODO\r\nUID:todo\r\nDTSTAMP:20250301T080000Z\r\n"
                                "PRIORITY:99999999999\r\nDUE;VALUE=DATE-TIME:20250360T15300Z\r\n"
                                "END:VTODO\r\nEND:VCALENDAR\r\n";
        const QByteArray input = head + saved + tail;
        // Reading must still succeed for the file as a whole, despite all these values.
        QVERIFY2(ics::readEvents(input, m_newYork), "every event of the file reads");
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        edit(*event, QStringLiteral("retitled"));
        // Two edits on the same event, retitled and then moved half an hour, before one save.
        edit(*event, QStringLiteral("half an hour later"));
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // The head and tail are compared as prefix and suffix, so even their unreadable values and
        // empty lines must survive byte for byte.
        QVERIFY2(written->startsWith(head), written->constData());
        QVERIFY2(written->endsWith(tail), written->constData());
        const auto reread = eventOf(*written, QStringLiteral("meeting"), m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->title, event->title);
        QCOMPARE(reread->start, event->start);
        const auto first = eventOf(*written, QStringLiteral("first"), m_newYork);
        QVERIFY(first);
        // The file has no VTIMEZONE for Europe/Berlin, yet 09:00 on 10 March 2025 reads as 08:00
        // UTC, the winter offset of one hour.
        QCOMPARE(first->start, QDateTime(QDate(2025, 3, 10), QTime(8, 0), Qt::UTC));

        // Removing the meeting must leave exactly the head followed by the tail, with no blank
        // line or other bytes between them.
        const auto rest = ics::withoutEvent(input, QStringLiteral("meeting"));
        QVERIFY(rest);
        QCOMPARE(*rest, head + tail);
    }

    // Saving one event of a file, or deleting it, changes the bytes of that event and nothing
    // else, however the file orders its components and ends its lines. The event beside it
    // holds values libical reads otherwise than written.
    void aSaveChangesOnlyItsEventInEveryLayout_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("lineEnd");
        // The input as every save keeps it outside the event saved: components written bare
        // stand in a calendar, and the last line has its line end.
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QStringList>("saves"); // "<uid>:<edit>", one after the other

        // A full Berlin VTIMEZONE with a summer and a winter rule.
        const QByteArray berlin = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                                  "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
                                  "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                                  "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
                                  "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                                  "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                                  "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
                                  "END:VTIMEZONE\r\n";
        // Tokyo's zone has a single STANDARD part, a different shape from Berlin's.
        const QByteArray tokyo = "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\n"
                                 "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0900\r\n"
                                 "TZOFFSETTO:+0900\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        // The event the saves work on: five daily occurrences in the given zone.
        const auto meeting = [](const QByteArray &zone) {
            return "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                   "DTSTART;TZID="
                + zone + ":20250310T090000\r\nDTEND;TZID=" + zone
                + ":20250310T100000\r\nRRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Standup\r\n"
                  "END:VEVENT\r\n";
        };
        // The event beside it: a quoted list parameter, DURATION without its final unit, PRIORITY
        // in words, a PERIOD RDATE, an escaped comma, a summary with trailing spaces and an X-
        // component with an empty line inside.
        const auto other = [](const QByteArray &zone) {
            return "BEGIN:VEVENT\r\nUID:other\r\nDTSTAMP:20250301T080000Z\r\n"
                   "DTSTART;TZID="
                + zone
                + ";X-A=\"a\",\"b\":20250311T090000\r\nDURATION;VALUE=DURATION:PT1H30\r\n"
                  "PRIORITY;VALUE=INTEGER:high\r\n"
                  "RDATE;VALUE=PERIOD:20250320T090000Z/20250320T103000Z\r\n"
                  "CATEGORIES:Sales\\, Marketing,Internal\r\nSUMMARY:Trailing spaces   \r\n"
                  "BEGIN:X-NOTES\r\nX-A:1\r\n\r\nX-B:2\r\nEND:X-NOTES\r\nEND:VEVENT\r\n";
        };
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
        // The ordinary layout: calendar, zone, then both events.
        const QByteArray usual = head + berlin + meeting("Europe/Berlin") + other("Europe/Berlin")
            + "END:VCALENDAR\r\n";
        // Both events without a calendar, their TZID parameters removed so they are floating,
        // since no zone comes with them.
        const QByteArray bare = QByteArray(meeting("Europe/Berlin") + other("Europe/Berlin"))
                                    .replace(";TZID=Europe/Berlin", "");
        // What a save keeps around bare events: a calendar with a VERSION and a PRODID of its own.
        const QByteArray wrapped = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                   "PRODID:-//Tolvo//Tolvo//EN\r\n"
            + bare + "END:VCALENDAR\r\n";
        // Written otherwise than libical writes it: its bytes stay.
        const QByteArray todo = "BEGIN:VTODO\r\nUID:todo\r\nDTSTAMP:20250301T080000Z\r\n"
                                "summary:Call back\r\nEND:VTODO\r\n";
        // {layout, input, kept}, in CRLF lines.
        const QList<std::tuple<const char *, QByteArray, QByteArray>> layouts {
            {"a zone after the events",
                head + meeting("Europe/Berlin") + other("Europe/Berlin") + berlin
                    + "END:VCALENDAR\r\n",
                {}},
            {"two zones of different shapes",
                head + berlin + tokyo + meeting("Europe/Berlin") + other("Asia/Tokyo")
                    + "END:VCALENDAR\r\n",
                {}},
            {"bare events", bare, wrapped},
            {"a calendar", usual, {}},
            {"bare events without a last line end", bare.chopped(2), wrapped},
            // In CRLF lines, the last line end cut after its CR.
            {"a calendar whose last line end lost its last character", usual.chopped(1), usual},
            {"a calendar then a bare component without a last line end", usual + todo.chopped(2),
                QByteArray(usual).replace("END:VCALENDAR", todo + "END:VCALENDAR")},
        };
        const QList<std::pair<const char *, QByteArray>> lineEnds {
            {"CRLF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
        const QList<std::pair<const char *, QStringList>> saves {
            {"retitled", {QStringLiteral("meeting:retitled")}},
            {"moved", {QStringLiteral("meeting:half an hour later")}},
            {"its second occurrence changed",
                {QStringLiteral("meeting:its second occurrence changed")}},
            {"given a zone, then it and the other retitled",
                {QStringLiteral("meeting:to New York"), QStringLiteral("meeting:retitled"),
                    QStringLiteral("other:retitled")}},
            {"deleted", {QStringLiteral("meeting:deleted")}},
        };
        // 85 rows in all: five layouts take all three line ends and the other two take only CRLF,
        // making 17 combinations, each with five saves.
        for (const auto &[layout, text, kept] : layouts) {
            // The usual calendar and the layouts a save rewrites in each kind of line end.
            const bool everyEnd = !kept.isEmpty() || text == usual;
            for (const auto &[endName, lineEnd] : lineEnds) {
                // The layout with the zone after the events and the one with two zones are tried
                // with CRLF alone.
                if (!everyEnd && lineEnd != "\r\n")
                    continue;
                // Converts text written with CRLF into the row's line end; a lone CR or LF already
                // in the text is left as is.
                const auto ended = [&](const QByteArray &crlf) {
                    return QByteArray(crlf).replace("\r\n", lineEnd);
                };
                for (const auto &[save, steps] : saves) {
                    // kept falls back to the input itself for layouts where a save leaves
                    // everything outside the event exactly as it was.
                    QTest::addRow("%s, %s, %s", layout, endName, save)
                        << ended(text) << lineEnd << ended(kept.isEmpty() ? text : kept) << steps;
                }
            }
        }
    }

    // Runs the saves in order, each on the previous output. After each it checks that everything
    // outside the saved or deleted event equals what came before, that no line end differs from
    // the file's, and that the event reads back as edited or is gone.
    void aSaveChangesOnlyItsEventInEveryLayout()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, lineEnd);
        QFETCH(QByteArray, kept);
        QFETCH(QStringList, saves);

        QByteArray text = input;
        for (const QString &step : std::as_const(saves)) {
            // Splits at the first colon: meeting:half an hour later gives the UID meeting and the
            // edit half an hour later.
            const QString uid = step.section(QLatin1Char(':'), 0, 0);
            const QString change = step.section(QLatin1Char(':'), 1);
            auto event = eventOf(text, uid, m_newYork);
            // Each step's UID must still be found in the text so far, including other after the
            // meeting was given a new zone.
            QVERIFY2(event, text.constData());
            // Starts as an empty text so that either branch can assign to it.
            Result<QByteArray> written = QByteArray();
            // edit() has no deleted name; removal goes through withoutEvent instead.
            if (change == QLatin1String("deleted")) {
                written = ics::withoutEvent(text, uid);
            } else {
                edit(*event, change);
                written = ics::writeEvent(*event, text, savedAt, m_newYork);
            }
            QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
            // The fourth argument is given only while the text so far names no America/New_York,
            // that is, on the step that first brings that zone into the file.
            const QByteArray rest = test::outsideEvent(*written, uid.toUtf8(), lineEnd,
                text.contains("America/New_York") ? QByteArray() : "America/New_York");
            // The first step compares against kept, the input as a save leaves it outside the
            // event; later steps compare against the previous output.
            QCOMPARE(rest, test::outsideEvent(text == input ? kept : text, uid.toUtf8(), lineEnd));
            // With every expected line end removed, no CR or LF may remain, so no line ends
            // otherwise than the file's lines do.
            QVERIFY2(!QByteArray(*written).replace(lineEnd, "").contains('\r')
                    && !QByteArray(*written).replace(lineEnd, "").contains('\n'),
                "every line ends as the file's lines do");
            const auto reread = eventOf(*written, uid, m_newYork);
            if (change == QLatin1String("deleted")) {
                QVERIFY(!reread);
            } else {
                QVERIFY2(reread, written->constData());
                QCOMPARE(reread->title, event->title);
                QCOMPARE(reread->start, event->start);
                QCOMPARE(reread->end, event->end);
                // Overrides are compared with storedForm of the edited event rather than with the
                // edited event itself.
                QCOMPARE(reread->overrides, ics::storedForm(*event).overrides);
            }
            // The next step works on this output, so a later save must also keep what an earlier
            // one wrote.
            text = *written;
        }
    }

    // Within the event saved, only the lines the save writes change: an end it did not change
    // stays as written, even one it cannot read, and a name folded across lines is still the
    // name of the line the save replaces.
    void theSavedEventChangesOnlyWhatTheSaveWrites_data()
    {
        QTest::addColumn<QByteArray>("lines"); // the event's properties besides UID and DTSTAMP
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArrayList>("expected"); // lines written, each once
        QTest::addColumn<QByteArrayList>("absent");

        // PT1H30 lacks its final unit, so the end cannot be read; retitling must keep the DURATION
        // as written and add no DTEND.
        QTest::newRow("an end it cannot read, retitled")
            << QByteArray("DTSTART:20250303T200000Z\r\nDURATION:PT1H30\r\nSUMMARY:Standup\r\n")
            << QStringLiteral("retitled")
            << QByteArrayList {"DTSTART:20250303T200000Z", "DURATION:PT1H30"}
            << QByteArrayList {"DTEND"};
        // The folded name unfolds to DURATION; after the move the expected DTEND equals the new
        // start, 20:30, and the DURATION line is gone.
        QTest::newRow("an end in a folded name, moved")
            << QByteArray("DTSTART:20250303T200000Z\r\nDURA\r\n TION:PT1H30\r\n")
            << QStringLiteral("half an hour later")
            << QByteArrayList {"DTSTART:20250303T203000Z", "DTEND:20250303T203000Z"}
            << QByteArrayList {"DURA"};
        // The folded SEQUENCE is read as 5 and, after the move, written unfolded as 6.
        QTest::newRow("a sequence in a folded name, moved")
            << QByteArray(
                   "DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\nSEQ\r\n UENCE:5\r\n")
            << QStringLiteral("half an hour later") << QByteArrayList {"SEQUENCE:6"}
            << QByteArrayList {"SEQ\r\n"};
        // A move writes none of these lines, so each stays as is, including a fold whose
        // continuation keeps a space of its own, while DTSTART goes from 3 to 4 March.
        QTest::newRow("lines it does not write, moved")
            << QByteArray("DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n"
                          "CATEGORIES:Sales\\, Marketing,Internal\r\n"
                          "LOCATION;X-ROOMS=north,south:Room 1\r\n"
                          "PRIORITY;VALUE=INTEGER:high\r\nCOMMENT:a\r\n  long line folded\r\n"
                          "BEGIN:X-NOTES\r\nX-A:1\r\n\r\nX-B:2\r\nEND:X-NOTES\r\n")
            << QStringLiteral("a day later")
            << QByteArrayList {"CATEGORIES:Sales\\, Marketing,Internal",
                   "LOCATION;X-ROOMS=north,south:Room 1", "PRIORITY;VALUE=INTEGER:high",
                   "COMMENT:a\r\n  long line folded",
                   "BEGIN:X-NOTES\r\nX-A:1\r\n\r\nX-B:2\r\nEND:X-NOTES", "DTSTART:20250304T200000Z"}
            << QByteArrayList {"X-LIC-ERROR"};
        // Told apart by their order alone: each keeps its own lines.
        QTest::newRow("two alarms without UID, retitled")
            << QByteArray("DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n"
                          "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                          "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n")
            << QStringLiteral("retitled")
            << QByteArrayList {"BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM",
                   "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1H\r\nEND:VALARM"}
            << QByteArrayList {};
        // The property the save writes comes out in upper case; the lower-case start and end it
        // does not change stay as written.
        QTest::newRow("names in lower case, retitled")
            << QByteArray("dtstart:20250303T200000Z\r\ndtend:20250303T210000Z\r\n"
                          "summary:Standup\r\n")
            << QStringLiteral("retitled")
            << QByteArrayList {"SUMMARY:Fête nationale\\, au bord de l'eau",
                   "dtstart:20250303T200000Z", "dtend:20250303T210000Z"}
            << QByteArrayList {"summary", "Standup"};
        // A DESCRIPTION without a value reads as empty notes, and the retitle leaves its line
        // alone.
        QTest::newRow("notes it cannot read, which it leaves empty, retitled")
            << QByteArray("DTSTART:20250303T200000Z\r\nDTEND:20250303T210000Z\r\n"
                          "DESCRIPTION;LANGUAGE=en\r\n")
            << QStringLiteral("retitled") << QByteArrayList {"DESCRIPTION;LANGUAGE=en"}
            << QByteArrayList {};
        // A retitle does not change the start, so its line with the quoted list stays byte for
        // byte.
        QTest::newRow("a start with a list of quoted values in a parameter, retitled")
            << QByteArray("DTSTART;TZID=Europe/Berlin;X-A=\"a\",\"b\":20250310T090000\r\n"
                          "DTEND;TZID=Europe/Berlin:20250310T100000\r\n")
            << QStringLiteral("retitled")
            << QByteArrayList {"DTSTART;TZID=Europe/Berlin;X-A=\"a\",\"b\":20250310T090000"}
            << QByteArrayList {};
    }

    // Checks the raw output: each expected line must occur exactly once as a whole line, so a save
    // neither drops nor duplicates it.
    void theSavedEventChangesOnlyWhatTheSaveWrites()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, change);
        QFETCH(QByteArrayList, expected);
        QFETCH(QByteArrayList, absent);

        const QByteArray input = meetingWith(lines);
        const auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        LocalEvent edited = *event;
        edit(edited, change);
        const auto written = ics::writeEvent(edited, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // The CRLFs on both sides make each match a whole line, or a whole block for the two
        // alarms and the X-NOTES component.
        for (const QByteArray &line : expected)
            QVERIFY2(
                written->count("\r\n" + line + "\r\n") == 1, qPrintable(line + "\n" + *written));
        for (const QByteArray &text : absent)
            QVERIFY2(!written->contains(text), qPrintable(text + "\n" + *written));
        const auto reread = eventOf(*written, QStringLiteral("meeting"), m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->title, edited.title);
        QCOMPARE(reread->start, edited.start);
        QCOMPARE(reread->end, edited.end);
    }

    // A series given another zone at the same moment: its rules now count on the new zone's
    // clock, and its exceptions go to the occurrences of that clock, read on their own zone.
    // 2 March 2026, 9:00 in Berlin is 3:00 in New York; from 8 March New York is on summer
    // time, Berlin from 29 March. An override that names no occurrence stays, and keeps the
    // occurrence that falls at its moment on the new clock: the one moved there stays too.
    void aSeriesGivenAnotherZoneKeepsItsExceptions_data()
    {
        QTest::addColumn<QByteArray>("beside"); // an override that stays
        QTest::addColumn<QByteArrayList>("expected");

        // 2 March 09:00 Berlin is 08:00 UTC, 03:00 in New York. 23 March 09:00 Berlin is 08:00
        // UTC, but the new series gives 23 March 03:00 New York, on summer time by then, 07:00
        // UTC, that is 08:00 Berlin: the EXDATE keeps its zone and moves an hour. 6 April 09:00
        // Berlin and 03:00 New York are both 07:00 UTC, so that EXDATE stays.
        const QByteArrayList moved {"DTSTART;TZID=America/New_York:20260302T030000",
            "EXDATE;TZID=Europe/Berlin:20260323T080000", "EXDATE:20260406T070000Z"};
        // Alone, the override of 16 March 09:00 Berlin follows its occurrence to 03:00 New York,
        // which is 08:00 Berlin, and its start, equal to it, moves with it.
        QTest::newRow("alone") << QByteArray()
                               << moved
                + QByteArrayList {"RECURRENCE-ID;TZID=Europe/Berlin:20260316T080000",
                    "DTSTART;TZID=Europe/Berlin:20260316T080000"};
        // An override already names 16 March 08:00 Berlin, the new place; it stays, and the other
        // keeps 09:00, which names no occurrence of the new series.
        QTest::newRow("beside an override at its new place")
            << QByteArray("BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                          "RECURRENCE-ID;TZID=Europe/Berlin:20260316T080000\r\n"
                          "DTSTART;TZID=Europe/Berlin:20260316T120000\r\nSUMMARY:Stays\r\n"
                          "END:VEVENT\r\n")
            << moved
                + QByteArrayList {"RECURRENCE-ID;TZID=Europe/Berlin:20260316T090000",
                    "RECURRENCE-ID;TZID=Europe/Berlin:20260316T080000",
                    "DTSTART;TZID=Europe/Berlin:20260316T090000"};
    }

    // Changes only the series' zone and writes it, then requires each expected line exactly once
    // and reads back the start and the number of overrides.
    void aSeriesGivenAnotherZoneKeepsItsExceptions()
    {
        QFETCH(QByteArray, beside);
        QFETCH(QByteArrayList, expected);

        // Six weekly occurrences from 2 March, with one excluded in Berlin time and one in UTC,
        // and an override of 16 March placed after the row's override, if the row has one.
        const QByteArray input
            = meetingWith(
                "DTSTART;TZID=Europe/Berlin:20260302T090000\r\n"
                "DTEND;TZID=Europe/Berlin:20260302T093000\r\n"
                "RRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE;TZID=Europe/Berlin:20260323T090000\r\n"
                "EXDATE:20260406T070000Z\r\n")
                  .replace("END:VCALENDAR",
                      beside
                          + "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                            "RECURRENCE-ID;TZID=Europe/Berlin:20260316T090000\r\n"
                            "DTSTART;TZID=Europe/Berlin:20260316T090000\r\n"
                            "DTEND;TZID=Europe/Berlin:20260316T093000\r\nSUMMARY:Renamed once\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR");
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        event->timeZone = QStringLiteral("America/New_York");
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        for (const QByteArray &line : expected)
            QVERIFY2(
                written->count("\r\n" + line + "\r\n") == 1, qPrintable(line + "\n" + *written));
        const auto reread = eventOf(*written, QStringLiteral("meeting"), m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->start, event->start);
        // With the row's override, both overrides read back; alone, only the moved one.
        QCOMPARE(reread->overrides.size(), beside.isEmpty() ? 1 : 2);
        if (beside.isEmpty()) {
            // 16 March 08:00 Berlin, the RECURRENCE-ID written, is 07:00 UTC.
            QCOMPARE(reread->overrides.first().recurrenceId,
                QDateTime(QDate(2026, 3, 16), QTime(7, 0), Qt::UTC));
        }
    }

    // Generated moves of generated series, each with three excluded occurrences and a changed
    // one: after the save every excluded date and the changed occurrence's RECURRENCE-ID name
    // an occurrence of the moved series as libical makes it (or stay as they were, where their
    // occurrence has no place), none is dropped, no two are the same, and a move that carries
    // every occurrence along moves each as far.
    void generatedMovesKeepEachExceptionOnAnOccurrence()
    {
        // Fixed seeds give the same series and moves on every run.
        QRandomGenerator random(20261212);
        QRandomGenerator gapDraws(49);
        const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
        // Picks one entry uniformly with the main generator.
        const auto pick = [&](const QList<QByteArray> &from) {
            return from.at(random.bounded(int(from.size())));
        };
        int cases = 0;
        int carried = 0;
        int stayed = 0;
        int gaps = 0;
        // At most 2000 attempts to collect 200 usable series; a series with too few occurrences is
        // dropped and the loop draws again.
        for (int attempt = 0; cases < 200 && attempt < 2000; ++attempt) {
            enum Form { utc, zoned, floating, allDay };
            // utc, zoned, floating or all-day, one in four each.
            const Form form = Form(random.bounded(4));
            const bool timed = form != allDay;
            QByteArrayList frequencies {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
            // HOURLY only for timed series, since all-day values carry no hour.
            if (timed)
                frequencies.append("HOURLY");
            const QByteArray frequency = pick(frequencies);
            // RSCALE=GREGORIAN in one draw of five, so rules with and without it both occur.
            QByteArray rule = QByteArray(random.bounded(5) == 0 ? "RSCALE=GREGORIAN;" : "")
                + "FREQ=" + frequency;
            // bounded(2, 4) excludes 4, so INTERVAL is 2 or 3.
            if (random.bounded(3) == 0)
                rule += ";INTERVAL=" + QByteArray::number(random.bounded(2, 4));
            // Monthly and yearly rules may take ordinal weekdays such as 1MO or -1FR and negative
            // month days.
            const bool wide = frequency == "MONTHLY" || frequency == "YEARLY";
            if (random.bounded(3) == 0)
                rule += ";BYDAY="
                    + (wide ? pick({"1MO", "-1FR", "2TU,4TH", "MO,WE", "SA,SU"})
                            : pick({"MO", "MO,WE", "TU,TH,SA", "MO,TU,WE,TH,FR"}));
            // Days counted from the end of the month and days of a month that must also be
            // given weekdays, which libical searches for long where they rarely or never match.
            if (random.bounded(4) == 0 && frequency != "WEEKLY" && !rule.contains("BYDAY"))
                rule += ";BYMONTHDAY="
                    + (wide ? pick({"1", "15", "-1", "-2", "28,29", "10,20"})
                            : pick({"1", "15", "28,29", "10,20"}));
            if (random.bounded(4) == 0)
                rule += ";BYMONTH=" + pick({"3", "1,7", "2,5,11", "6,12"});
            // BYSETPOS only where some BY part was drawn for it to select from.
            if (wide && rule.contains("BY") && random.bounded(3) == 0)
                rule += ";BYSETPOS=" + pick({"1", "-1"});
            // BYHOUR only for timed rules shorter than monthly.
            if (timed && frequency != "MONTHLY" && frequency != "YEARLY" && random.bounded(3) == 0)
                rule += ";BYHOUR=" + pick({"9", "9,14", "11,15"});
            if (timed && random.bounded(6) == 0)
                rule += ";BYSECOND=" + pick({"0", "0,30"});

            // A start between 5 January and 5 March 2026, since bounded(60) gives 0 to 59 days.
            QDate day = QDate(2026, 1, 5).addDays(random.bounded(60));
            // 08:00 to 11:30, on the hour or the half hour; all-day series start at midnight.
            QTime clock
                = timed ? QTime(random.bounded(8, 12), random.bounded(2) * 30) : QTime(0, 0);
            // Some zoned and floating series start at a wall time their zone skips (drawn apart,
            // so that the other cases stay as they were).
            const bool inGap = (form == zoned || form == floating) && gapDraws.bounded(5) == 0;
            if (inGap) {
                // 02:30 on 29 March 2026 is skipped in Berlin, and 02:30 on 8 March 2026 in New
                // York, where floating times are read.
                day = form == zoned ? QDate(2026, 3, 29) : QDate(2026, 3, 8);
                clock = QTime(2, 30);
            }
            // A wall-clock value kept in UTC only to carry its fields; it is not the event's
            // instant.
            const QDateTime wall(day, clock, Qt::UTC);
            // The old occurrences as libical makes them, on the start's wall clock.
            const auto occurrences = [](const QByteArray &line, const QDateTime &from, bool dates,
                                         int days) {
                // A date value for all-day series, so the iterator yields dates.
                icaltimetype start = dates ? icaltime_null_date() : icaltime_null_time();
                start.year = from.date().year();
                start.month = from.date().month();
                start.day = from.date().day();
                start.hour = dates ? 0 : from.time().hour();
                start.minute = dates ? 0 : from.time().minute();
                start.second = 0;
                const icalrecurrencetype parts = icalrecurrencetype_from_string(line.constData());
                icalrecur_iterator *iterator = icalrecur_iterator_new(parts, start);
                QList<QDateTime> result;
                const QDateTime end = from.addDays(days);
                while (iterator && result.size() < 4000) {
                    const icaltimetype next = icalrecur_iterator_next(iterator);
                    const QDateTime at(QDate(next.year, next.month, next.day),
                        QTime(next.hour, next.minute, next.second), Qt::UTC);
                    // A null time means the rule has run out, as with a COUNT.
                    if (icaltime_is_null_time(next) || at > end)
                        break;
                    result.append(at);
                }
                if (iterator)
                    icalrecur_iterator_free(iterator);
                icalmemory_free_buffer(parts.rscale); // libical made it for us
                return result;
            };
            // Within the reach the walk follows an hourly rule.
            QList<QDateTime> old = occurrences(rule, wall, !timed, 200);
            // The start itself never becomes an exception.
            old.removeAll(wall);
            // Series with fewer than six later occurrences are skipped without counting as a case.
            if (old.size() < 6)
                continue;
            ++cases;
            gaps += inGap;
            QList<QDateTime> excluded;
            // Four distinct occurrences among the first 40: the first three become EXDATEs, the
            // last the RECURRENCE-ID of an override.
            while (excluded.size() < 4) { // three excluded, one changed
                const QDateTime at
                    = old.at(random.bounded(int(std::min<qsizetype>(old.size(), 40))));
                if (!excluded.contains(at))
                    excluded.append(at);
            }
            // Floating series are read in New York, so New York is their old zone.
            const QTimeZone oldZone = form == zoned ? berlin
                : form == utc                       ? QTimeZone::utc()
                                                    : m_newYork;
            // Writes a property in the series' form: UTC with Z, zoned with TZID, floating bare,
            // or all-day with VALUE=DATE.
            const auto written = [&](const QByteArray &name, const QDateTime &at) {
                const QByteArray fields
                    = at.toString(timed ? "yyyyMMdd'T'HHmmss" : "yyyyMMdd").toLatin1();
                switch (form) {
                case utc: return name + ":" + fields + "Z\r\n";
                case zoned: return name + ";TZID=Europe/Berlin:" + fields + "\r\n";
                case floating: return name + ":" + fields + "\r\n";
                case allDay: return name + ";VALUE=DATE:" + fields + "\r\n";
                }
                return QByteArray();
            };
            QByteArray lines = written("DTSTART", wall) + "RRULE:" + rule + "\r\n";
            for (const QDateTime &at : excluded.first(3))
                lines += written("EXDATE", at);
            // Timed series last 30 minutes; all-day ones have neither DURATION nor DTEND.
            if (timed)
                lines += "DURATION:PT30M\r\n";
            // The override names its occurrence and starts there, so only its title differs from
            // it.
            const QByteArray input = QByteArray(meetingWith(lines))
                                         .replace("END:VCALENDAR",
                                             "BEGIN:VEVENT\r\nUID:meeting\r\n"
                                                 + written("RECURRENCE-ID", excluded.last())
                                                 + written("DTSTART", excluded.last())
                                                 + "SUMMARY:Changed once\r\nEND:VEVENT\r\n"
                                                   "END:VCALENDAR");
            auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
            QVERIFY2(event, input.constData());

            // The move: by time, by days, or (zoned) to New York at the same moment.
            const int how = random.bounded(form == zoned ? 3 : 2);
            QTimeZone newZone = oldZone;
            if (how == 2) {
                event->timeZone = QStringLiteral("America/New_York");
                newZone = m_newYork;
            } else {
                // Untimed series and choice 1 move by whole days; -5400 moves an hour and a half
                // earlier.
                const qint64 seconds = how == 0 && timed
                    ? pick({"-5400", "-3600", "1800", "3600", "7200"}).toLongLong()
                    : 86400 * pick({"-2", "-1", "1", "2", "7", "31"}).toLongLong();
                event->start = event->start.addSecs(seconds);
                event->end = event->end.addSecs(seconds);
            }
            const auto saved = ics::writeEvent(*event, input, savedAt, m_newYork);
            QVERIFY2(saved, qPrintable(rule));

            // What the save wrote: the new start and the excluded dates, as instants.
            icalcomponent *root = icalparser_parse_string(saved->constData());
            QVERIFY(root);
            // The master is the first VEVENT, as meetingWith writes it; the override follows it.
            icalcomponent *master = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
            // Turns a written value into an instant: dates at the start of their day in New York,
            // Z values as UTC, TZID values in that zone and floating values in New York.
            const auto instantOf = [&](icalproperty *property, const icaltimetype &value) {
                const QDate date(value.year, value.month, value.day);
                if (value.is_date)
                    return date.startOfDay(m_newYork);
                const QTime time(value.hour, value.minute, value.second);
                if (icaltime_is_utc(value))
                    return QDateTime(date, time, Qt::UTC);
                const char *tzid = icalproperty_get_parameter_as_string(property, "TZID");
                return QDateTime(date, time, tzid ? QTimeZone(tzid) : m_newYork);
            };
            icalproperty *start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
            const icaltimetype startValue = icalproperty_get_dtstart(start);
            // The new start's wall-clock fields, tagged UTC like wall, so both can feed the same
            // iterator.
            const QDateTime newWall(QDate(startValue.year, startValue.month, startValue.day),
                QTime(startValue.is_date ? 0 : startValue.hour,
                    startValue.is_date ? 0 : startValue.minute),
                Qt::UTC);
            // Three EXDATE instants, then the override's RECURRENCE-ID.
            QList<QDateTime> places;
            for (icalproperty *property
                 = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY);
                 property; property = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY))
                places.append(instantOf(property, icalproperty_get_exdate(property)));
            icalcomponent *changed = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT);
            QVERIFY(changed);
            icalproperty *replaced
                = icalcomponent_get_first_property(changed, ICAL_RECURRENCEID_PROPERTY);
            icalproperty *changedStart
                = icalcomponent_get_first_property(changed, ICAL_DTSTART_PROPERTY);
            places.append(instantOf(replaced, icalproperty_get_recurrenceid(replaced)));
            const QDateTime changedAt
                = instantOf(changedStart, icalproperty_get_dtstart(changedStart));
            icalcomponent_free(root);

            // Places a wall-clock occurrence in a zone, or an all-day one at the start of its day
            // in New York.
            const auto at = [&](const QDateTime &wallClock, const QTimeZone &zone) {
                return timed ? QDateTime(wallClock.date(), wallClock.time(), zone)
                             : wallClock.date().startOfDay(m_newYork);
            };
            // The moved series' occurrences as instants, over 400 days from its new start.
            QList<QDateTime> now;
            for (const QDateTime &occurrence : occurrences(rule, newWall, !timed, 400))
                now.append(at(occurrence, newZone));
            // The shift in wall-clock seconds; a zone change keeps the instant but changes the
            // fields, so 09:00 Berlin to 03:00 New York gives -21600.
            const qint64 delta = wall.secsTo(newWall);
            // The old occurrences moved by that shift and read in the new zone: what a move that
            // carries every occurrence along would give.
            QList<QDateTime> shifted;
            for (const QDateTime &occurrence : occurrences(rule, wall, !timed, 400))
                shifted.append(at(occurrence.addSecs(delta), newZone));
            // Both lists are cut at the earlier of their last entries, so a different reach does
            // not count as a difference.
            const QDateTime until = std::min(shifted.last(), now.last());
            const auto upTo = [&](QList<QDateTime> list) {
                list.removeIf([&](const QDateTime &moment) { return moment > until; });
                return list;
            };
            // True when, over that span, the moved series is exactly the old one shifted by delta.
            const bool carries = upTo(shifted) == upTo(now);
            carried += carries;

            const QString what = QStringLiteral("%1, moved to %2\n%3")
                                     .arg(QString::fromLatin1(input), newWall.toString(Qt::ISODate),
                                         QString::fromLatin1(*saved));
            // Exactly four exceptions: none dropped, none added.
            QVERIFY2(places.size() == 4, qPrintable(what));
            // The three EXDATEs are three distinct instants.
            QVERIFY2(
                QSet<QDateTime>(places.cbegin(), places.cend() - 1).size() == 3, qPrintable(what));
            // The changed occurrence was in its place, and stays there.
            QVERIFY2(changedAt == places.last(), qPrintable(what));
            // Where the series is carried along, each exception moves by delta; otherwise one that
            // lands on no new occurrence must stay where it was.
            for (qsizetype index = 0; index < 4; ++index) {
                const QDateTime before = at(excluded.at(index), oldZone);
                const QDateTime place = places.at(index);
                if (carries)
                    QVERIFY2(
                        place == at(excluded.at(index).addSecs(delta), newZone), qPrintable(what));
                else if (!now.contains(place))
                    QVERIFY2(place == before, qPrintable(what));
                // Counts exceptions that lie on no new occurrence, for the summary.
                stayed += !now.contains(place);
            }
        }
        // Fails if 2000 attempts did not yield 200 usable series.
        QCOMPARE(cases, 200);
        qInfo("%d moves (%d from a spring-forward gap), %d carrying the series along, %d "
              "exceptions left where no occurrence took their place",
            cases, gaps, carried, stayed);
    }

    // A wall time that a zone skips reads with the offset before the gap, as other readers do.
    void aStartInASpringForwardGapIsRead_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QDateTime>("expected");

        // 02:30 on 30 March 2025 does not exist in Berlin; with the winter offset of one hour it
        // reads as 01:30 UTC.
        QTest::newRow("Berlin") << QByteArray("DTSTART;TZID=Europe/Berlin:20250330T023000")
                                << QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC);
        // A floating 02:30 on 9 March 2025 is read in New York with the winter offset of five
        // hours, giving 07:30 UTC.
        QTest::newRow("floating, in New York") << QByteArray(
            "DTSTART:20250309T023000") << QDateTime(QDate(2025, 3, 9), QTime(7, 30), Qt::UTC);
    }

    void aStartInASpringForwardGapIsRead()
    {
        QFETCH(QByteArray, start);
        QFETCH(QDateTime, expected);

        // A DURATION of an hour, so the end must lie exactly 3600 seconds after the start read
        // from the gap.
        const QByteArray input = meetingWith(start + "\r\nDURATION:PT1H\r\n");
        const auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        QCOMPARE(event->start, expected);
        QCOMPARE(event->end, expected.addSecs(3600));
    }

    // Exceptions whose occurrences the move sends to one occurrence: one of them goes there (the
    // one there already), the others stay, and no two name the same occurrence. Monthly on the
    // 28th, moved to the 29th, with 29 March added: 28 and 29 March both become 29 March. Three
    // meet there when another program wrote the 28th twice; copies of the 28th alone go there
    // together, as they named one occurrence before.
    void exceptionsSentToOneOccurrence_data()
    {
        QTest::addColumn<QByteArrayList>("exceptions"); // in the order written
        QTest::addColumn<QByteArray>("name"); // EXDATE, or RECURRENCE-ID of an override
        QTest::addColumn<int>("onThe29th"); // how many name 29 March after the move; the others
                                            // stay on the 28th

        const QByteArray the28th = "20260328T090000";
        const QByteArray the29th = "20260329T090000";
        // Each ordering once as EXDATE lines and once as override components, ten rows in all.
        for (const QByteArray name : {"EXDATE", "RECURRENCE-ID"}) {
            QTest::addRow("%s, the 28th first", name.constData())
                << QByteArrayList {the28th, the29th} << name << 1;
            QTest::addRow("%s, the 29th first", name.constData())
                << QByteArrayList {the29th, the28th} << name << 1;
            QTest::addRow("%s, the 28th twice, then the 29th", name.constData())
                << QByteArrayList {the28th, the28th, the29th} << name << 1;
            QTest::addRow("%s, the 28th, the 29th, the 28th", name.constData())
                << QByteArrayList {the28th, the29th, the28th} << name << 1;
            // Both copies named one occurrence before the move, so both go to 29 March together.
            QTest::addRow("%s, the 28th twice", name.constData())
                << QByteArrayList {the28th, the28th} << name << 2;
        }
    }

    void exceptionsSentToOneOccurrence()
    {
        QFETCH(QByteArrayList, exceptions);
        QFETCH(QByteArray, name);
        QFETCH(int, onThe29th);

        // Monthly on the 28th from January, six occurrences, plus an RDATE on 29 March, all at
        // 09:00 Berlin.
        QByteArray lines = "DTSTART;TZID=Europe/Berlin:20260128T090000\r\nDURATION:PT30M\r\n"
                           "RRULE:FREQ=MONTHLY;COUNT=6\r\n"
                           "RDATE;TZID=Europe/Berlin:20260329T090000\r\n";
        QByteArray overrides;
        // EXDATEs go into the series; RECURRENCE-IDs become override components that start at
        // their own occurrence.
        for (const QByteArray &at : exceptions) {
            if (name == "EXDATE")
                lines += "EXDATE;TZID=Europe/Berlin:" + at + "\r\n";
            else
                overrides += "BEGIN:VEVENT\r\nUID:meeting\r\nRECURRENCE-ID;TZID=Europe/Berlin:" + at
                    + "\r\nDTSTART;TZID=Europe/Berlin:" + at + "\r\nSUMMARY:Changed once\r\n"
                    + "END:VEVENT\r\n";
        }
        const QByteArray input
            = meetingWith(lines).replace("END:VCALENDAR", overrides + "END:VCALENDAR");
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        // A day later moves the 28th of each month to the 29th.
        event->start = event->start.addDays(1);
        event->end = event->end.addDays(1);
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // Counted with a CRLF on each side, so only whole values of this property name match.
        const QByteArray prefix = "\r\n" + name + ";TZID=Europe/Berlin:";
        // The 29 March count is the row's number, and every other exception is still on 28 March,
        // so none is lost.
        QVERIFY2(written->count(prefix + "20260329T090000\r\n") == onThe29th
                && written->count(prefix + "20260328T090000\r\n") == exceptions.size() - onThe29th,
            written->constData());
        // The written file must still read.
        QVERIFY(ics::readEvents(*written, m_newYork));
    }

    // Another program wrote two overrides of one occurrence (after one the store cannot read):
    // an edit of either is written to that one, a removal takes that one, and the others stay
    // as written.
    void anEditOfOneOfTwoOverridesOfAnOccurrenceIsWrittenToIt_data()
    {
        QTest::addColumn<int>("edited"); // -1: none
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<bool>("unreadable"); // one it cannot read stands before them

        // Each of five cases once plainly and once with an unreadable override first, ten rows in
        // all.
        for (const bool unreadable : {false, true}) {
            const char *after = unreadable ? ", after one it cannot read" : "";
            QTest::addRow("the first edited%s", after) << 0 << QList<int> {} << unreadable;
            QTest::addRow("the second edited%s", after) << 1 << QList<int> {} << unreadable;
            QTest::addRow("the first removed%s", after) << -1 << QList<int> {0} << unreadable;
            QTest::addRow("the second removed%s", after) << -1 << QList<int> {1} << unreadable;
            QTest::addRow("both removed%s", after) << -1 << QList<int> {0, 1} << unreadable;
        }
    }

    void anEditOfOneOfTwoOverridesOfAnOccurrenceIsWrittenToIt()
    {
        QFETCH(int, edited);
        QFETCH(QList<int>, removed);
        QFETCH(bool, unreadable);

        // Two overrides of the occurrence at 4 March 09:00 UTC, alike but for their titles.
        QByteArrayList overrides;
        for (const char *title : {"First copy", "Second copy"}) {
            overrides += QByteArray("BEGIN:VEVENT\r\nUID:meeting\r\n"
                                    "RECURRENCE-ID:20250304T090000Z\r\nDTSTART:20250304T100000Z\r\n"
                                    "DTEND:20250304T110000Z\r\nSUMMARY:")
                + title + "\r\nEND:VEVENT\r\n";
        }
        // Its start lies beyond what the store holds.
        const QByteArray unread
            = "BEGIN:VEVENT\r\nUID:meeting\r\nRECURRENCE-ID:20250304T090000Z\r\n"
              "DTSTART:99990304T100000Z\r\nSUMMARY:Unread\r\nEND:VEVENT\r\n";
        // A daily series of five from 3 March; the unreadable override, when the row has it, comes
        // before the two copies.
        const QByteArray input
            = meetingWith("DTSTART:20250303T090000Z\r\nDTEND:20250303T100000Z\r\n"
                          "RRULE:FREQ=DAILY;COUNT=5\r\n")
                  .replace("END:VCALENDAR",
                      (unreadable ? unread : QByteArray()) + overrides.join() + "END:VCALENDAR");
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        // Only the two copies are read; the override dated in the year 9999 is not among them.
        QCOMPARE(event->overrides.size(), 2);
        // The first copy reads first, so an index into overrides matches the same index into the
        // written copies below.
        QCOMPARE(event->overrides.at(0).title, QStringLiteral("First copy"));
        if (edited >= 0)
            event->overrides[edited].title = QStringLiteral("Edited");
        // Removes from the highest index down so the lower indexes stay valid: {0, 1} removes 1,
        // then 0.
        for (qsizetype index = removed.size() - 1; index >= 0; --index)
            event->overrides.removeAt(removed.at(index));
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // A copy's bytes remain exactly when it was neither edited nor removed.
        for (int index = 0; index < 2; ++index) {
            QVERIFY2(written->contains(overrides.at(index))
                    == (index != edited && !removed.contains(index)),
                written->constData());
        }
        // The unreadable override stays as written, whatever happens to the copies.
        QVERIFY2(written->contains(unread) == unreadable, written->constData());
        const auto reread = eventOf(*written, QStringLiteral("meeting"), m_newYork);
        QVERIFY(reread);
        QCOMPARE(reread->overrides, event->overrides);
    }

    // A series that starts at a wall time its zone skips counts its occurrences from that wall
    // time, as every reader does: moved, its excluded and changed occurrences go to those of
    // the moved series, as libical makes them from what the save wrote.
    void aSeriesStartingInASpringForwardGapKeepsItsExceptions_data()
    {
        QTest::addColumn<QByteArray>("tzid"); // empty: floating, in New York
        QTest::addColumn<QDate>("gapDay");
        QTest::addColumn<int>("seconds"); // the move

        // Berlin skips 02:30 on 29 March 2026 and New York, where floating times are read, skips
        // it on 8 March 2026; three moves each make six rows.
        for (const auto &[name, tzid, day] :
            {std::tuple {"zoned", QByteArray("Europe/Berlin"), QDate(2026, 3, 29)},
                std::tuple {"floating", QByteArray(), QDate(2026, 3, 8)}}) {
            QTest::addRow("%s, an hour later", name) << tzid << day << 3600;
            QTest::addRow("%s, a day later", name) << tzid << day << 86400;
            QTest::addRow("%s, half an hour earlier", name) << tzid << day << -1800;
        }
    }

    void aSeriesStartingInASpringForwardGapKeepsItsExceptions()
    {
        QFETCH(QByteArray, tzid);
        QFETCH(QDate, gapDay);
        QFETCH(int, seconds);

        // Empty for floating, so the lines carry no TZID.
        const QByteArray parameter = tzid.isEmpty() ? QByteArray() : ";TZID=" + tzid;
        // Writes a property on the gap day plus the given number of weeks, at the given wall
        // clock.
        const auto at = [&](const QByteArray &name, int week, const char *clock) {
            return name + parameter + ":"
                + gapDay.addDays(7 * week).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T"
                + clock + "\r\n";
        };
        // Weekly from 02:30 on the gap day, six times; the second occurrence is excluded and the
        // third has an override starting at 09:00.
        const QByteArray input
            = meetingWith(at("DTSTART", 0, "023000") + "DURATION:PT30M\r\n"
                + "RRULE:FREQ=WEEKLY;COUNT=6\r\n" + at("EXDATE", 1, "023000"))
                  .replace("END:VCALENDAR",
                      "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                          + at("RECURRENCE-ID", 2, "023000") + at("DTSTART", 2, "090000")
                          + "SUMMARY:Moved once\r\nEND:VEVENT\r\nEND:VCALENDAR");
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        event->start = event->start.addSecs(seconds);
        event->end = event->end.addSecs(seconds);
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));

        icalcomponent *root = icalparser_parse_string(written->constData());
        QVERIFY(root);
        // Drops the zone so the string holds only wall-clock fields, with no trailing Z or zone.
        const auto wall = [](icaltimetype value) {
            value.zone = nullptr;
            return QByteArray(icaltime_as_ical_string(value));
        };
        QByteArrayList occurrences;
        QByteArray excluded;
        QByteArray changed;
        // The override gives changed; the master gives excluded and the occurrences its rule makes
        // from the written start.
        for (icalcomponent *vevent = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
             vevent; vevent = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
            if (icalproperty *replaced
                = icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY)) {
                changed = wall(icalproperty_get_recurrenceid(replaced));
                continue;
            }
            const icaltimetype start = icalproperty_get_dtstart(
                icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY));
            excluded = wall(icalproperty_get_exdate(
                icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY)));
            icalrecur_iterator *iterator = icalrecur_iterator_new(
                icalproperty_get_rrule(
                    icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)),
                start);
            for (icaltimetype next = icalrecur_iterator_next(iterator);
                 !icaltime_is_null_time(next); next = icalrecur_iterator_next(iterator))
                occurrences.append(wall(next));
            icalrecur_iterator_free(iterator);
        }
        icalcomponent_free(root);
        const QString what = QString::fromLatin1(*written);
        // COUNT=6 must still give six occurrences.
        QVERIFY2(occurrences.size() == 6, qPrintable(what));
        // The exceptions written were the second and third occurrences, and they must name the
        // second and third of the moved series as libical counts them.
        QVERIFY2(excluded == occurrences.at(1), qPrintable(what));
        QVERIFY2(changed == occurrences.at(2), qPrintable(what));
    }

    // In the event saved, a property the save writes takes the place of one libical could not
    // read; one it does not write stays as written.
    void anUnreadablePropertyOfTheSavedEvent()
    {
        // CREATED, SEQUENCE and PRIORITY hold words, and DTEND has a bare CR inside its value.
        const QByteArray input = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
                                 "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20250301T080000Z\r\n"
                                 "CREATED:yesterday\r\nSEQUENCE:two\r\nPRIORITY:high\r\n"
                                 "DTSTART:20250303T200000Z\r\nDTEND:20250303T21\r0000Z\r\n"
                                 "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        auto event = eventOf(input, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        // An hour after 20:00 gives 21:00.
        event->end = event->start.addSecs(3600);
        const auto written = ics::writeEvent(*event, input, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // Each name once, so the unreadable line was replaced rather than kept beside the new one.
        for (const char *name : {"DTEND", "CREATED", "SEQUENCE", "PRIORITY"})
            QVERIFY2(written->count("\r\n" + QByteArray(name)) == 1, written->constData());
        // CREATED takes the save moment, SEQUENCE is written as 1, and PRIORITY, which the save
        // does not write, stays in words.
        for (const char *line : {"\r\nDTEND:20250303T210000Z\r\n",
                 "\r\nCREATED:20260102T120000Z\r\n", "\r\nSEQUENCE:1\r\n", "\r\nPRIORITY:high\r\n"})
            QVERIFY2(written->contains(line), written->constData());
        QCOMPARE(eventOf(*written, QStringLiteral("meeting"), m_newYork)->end, event->end);
    }

    // Lines that end in CR alone are lines too, however long: libical would cut a long one.
    void aFileOfCarriageReturnsReadsWhole()
    {
        // 19 characters repeated eight times and trimmed to 151, so the SUMMARY line runs to 159
        // octets, far past 75.
        const QString title = QStringLiteral("Quarterly planning ").repeated(8).trimmed();
        // Every line ends in a bare CR, the last one included.
        const QByteArray text = "BEGIN:VCALENDAR\rVERSION:2.0\rPRODID:-//Other//EN\rBEGIN:VEVENT\r"
                                "UID:meeting\rDTSTAMP:20250301T080000Z\rDTSTART:20250303T090000Z\r"
                                "DTEND:20250303T100000Z\rSUMMARY:"
            + title.toUtf8() + "\rEND:VEVENT\rEND:VCALENDAR\r";
        const auto event = eventOf(text, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        QCOMPARE(event->title, title);
        const auto written = ics::writeEvent(*event, text, savedAt, m_newYork);
        QVERIFY(written);
        QVERIFY2(!written->contains("X-LIC-ERROR"), written->constData());
        // The long title reads back whole after the save as well.
        QCOMPARE(eventOf(*written, QStringLiteral("meeting"), m_newYork)->title, title);
    }

    // Some programs write events without a calendar around them. What is written back is one
    // calendar that every reader takes, holding all the events.
    void bareEventsAreWrittenBackInACalendar_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("events");

        // One event with the given UID, in CRLF lines.
        const auto event = [](const char *uid) {
            return "BEGIN:VEVENT\r\nUID:" + QByteArray(uid)
                + "\r\nDTSTAMP:20250301T080000Z\r\nDTSTART:20250303T090000Z\r\n"
                  "DTEND:20250303T100000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
        };
        QTest::newRow("one event") << event("meeting") << 1;
        QTest::newRow("two events") << event("meeting") + event("other") << 2;
        // The three bytes are the UTF-8 byte order mark.
        QTest::newRow("two events after a byte order mark")
            << "\xEF\xBB\xBF" + event("meeting") + event("other") << 2;
        // The meeting follows the calendar rather than standing inside it.
        QTest::newRow("an event beside a calendar")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n" + event("other")
                + "END:VCALENDAR\r\n" + event("meeting")
            << 2;
    }

    void bareEventsAreWrittenBackInACalendar()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, events);

        auto event = eventOf(text, QStringLiteral("meeting"), m_newYork);
        QVERIFY(event);
        edit(*event, QStringLiteral("half an hour later"));
        const auto written = ics::writeEvent(*event, text, savedAt, m_newYork);
        QVERIFY2(written, written ? "" : qPrintable(written.error().describe()));
        // The written text and, with two events, the text without the meeting must each be a
        // single calendar.
        QList<QByteArray> texts {*written};
        if (events > 1) {
            const auto rest = ics::withoutEvent(text, QStringLiteral("meeting"));
            QVERIFY(rest);
            texts.append(*rest);
        }
        // A byte order mark stays where it was, before the calendar.
        const QByteArray mark = text.startsWith("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
        for (QByteArray output : std::as_const(texts)) {
            // mark.size() / 3 is 1 with a mark and 0 without, so the mark appears once at the
            // start or not at all.
            QVERIFY2(output.startsWith(mark) && output.count("\xEF\xBB\xBF") == mark.size() / 3,
                output.constData());
            output.remove(0, mark.size());
            // One calendar from start to end, with VERSION and PRODID, ending in CRLF, and no
            // XROOT anywhere.
            QVERIFY2(output.startsWith("BEGIN:VCALENDAR\r\n")
                    && output.count("BEGIN:VCALENDAR") == 1 && output.endsWith("END:VCALENDAR\r\n")
                    && output.contains("\r\nVERSION:2.0\r\n") && output.contains("\r\nPRODID:")
                    && !output.contains("XROOT"),
                output.constData());
        }
        const auto reread = ics::readEvents(*written, m_newYork);
        QVERIFY(reread);
        // Every event of the input reads back from that one calendar.
        QCOMPARE(reread->size(), events);
        QCOMPARE(eventOf(*written, QStringLiteral("meeting"), m_newYork)->start, event->start);
    }
};

TOLVO_TEST_MAIN(IcsEventTest)
#include "IcsEventTest.moc"
