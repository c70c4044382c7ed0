/*
 * Checks the date helpers against fixed instants in named zones rather than the machine's own
 * zone. It covers settingHour reading typed times onto a day, resolveLocalTime and its
 * daylight-saving rules, dayStartingAt recovering a day from a stored start, parseIsoDateTime with
 * and without an offset, the system context keeping its zone, sha256Hex, and the locale-aware
 * formatter. Most checks are data-driven: each _data slot declares columns and adds rows, and its
 * partner slot fetches one row per run. Results are compared as UTC instants or converted back to
 * the zone, so the outcome does not depend on where the tests run.
 */
#include "core/DateHelpers.h"
#include "core/CalendarContext.h"
#include "support/TestMain.h"

#include <QScopeGuard>

#include <ctime>

using namespace tolvo;

namespace {
// Shared zone for most rows. It is built from its IANA id, so the expected offsets follow Berlin's
// rules: UTC+1 in winter and UTC+2 in summer.
const QTimeZone berlin("Europe/Berlin");

// Wall-clock time in Berlin with zero seconds, so a result can be compared minute for minute.
QDateTime berlinTime(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
}
} // namespace

class DateHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void settingHourReadsTypedTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "HH:mm" in Berlin, empty: no result
        QTest::newRow("hh:mm") << "09:30"
                               << "09:30";
        QTest::newRow("hour only") << "9"
                                   << "09:00";
        // With three pieces the row expects the first as hours and the last as minutes, so
        // 10:30:15 gives 10:15 and the middle piece is dropped.
        QTest::newRow("first and last pieces") << "10:30:15"
                                               << "10:15";
        // One leading plus is accepted; the double-sign row below shows that a second sign is not.
        QTest::newRow("plus sign") << "+9:05"
                                   << "09:05";
        QTest::newRow("last minute") << "23:59"
                                     << "23:59";
        QTest::newRow("midnight") << "0:00"
                                  << "00:00";
        // From here on each row must be refused. A colon needs digits on both sides, and no space,
        // letter or newline may stand next to the number.
        QTest::newRow("trailing colon") << "10:"
                                        << "";
        QTest::newRow("leading colon") << ":30"
                                       << "";
        QTest::newRow("leading space") << " 9"
                                       << "";
        QTest::newRow("letter") << "9h"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        // Hours run 0 to 23 and minutes 0 to 59. The 23:59 and 0:00 rows above accept the ends,
        // and these rows reject the values just outside them.
        QTest::newRow("hour 24") << "24"
                                 << "";
        QTest::newRow("negative hour") << "-1"
                                       << "";
        QTest::newRow("minute 60") << "9:60"
                                   << "";
        // Twenty digits exceed a 64-bit integer, and the row expects a refusal rather than a
        // wrapped hour.
        QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                        << "";
        // The row's name calls this a digit outside ASCII; it must be refused just like a letter.
        QTest::newRow("non-ascii digit") << QString::fromUtf8("\u0669") << "";
        QTest::newRow("trailing newline") << "9\n"
                                          << "";
        QTest::newRow("double sign") << "+-9"
                                     << "";
    }
    // The base moment is 15:45, so a result that kept the old hour or minutes fails the
    // comparison, and the seconds check catches any carried-over seconds.
    void settingHourReadsTypedTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QDateTime day = berlinTime(2025, 3, 3, 15, 45);
        const auto result = settingHour(day, text, berlin);
        // An empty expectation means the helper must return no value. The typed text goes into the
        // failure message so the failing row can be seen.
        if (expected.isEmpty()) {
            QVERIFY2(!result, qPrintable(text));
            return;
        }
        QVERIFY2(result, qPrintable(text));
        // The result is converted back to Berlin before comparing, because only its instant
        // matters. Its date must still be the base day.
        const QDateTime local = result->toTimeZone(berlin);
        QCOMPARE(local.date(), QDate(2025, 3, 3));
        QCOMPARE(local.time().toString(QStringLiteral("HH:mm")), expected);
        QCOMPARE(local.time().second(), 0);
    }

    void settingHourUsesTheDayInTheGivenZone()
    {
        // 23:30 UTC on 3 March is already 4 March in Berlin.
        const QDateTime day(QDate(2025, 3, 3), QTime(23, 30), Qt::UTC);
        const auto result = settingHour(day, QStringLiteral("08:00"), berlin);
        QVERIFY(result);
        // Only the date is compared; a result placed on the UTC date would fail here.
        QCOMPARE(result->toTimeZone(berlin).date(), QDate(2025, 3, 4));
    }

    void daylightSavingChanges_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expectedUtc");
        // Spring: 02:00-03:00 does not exist; the next existing time is 03:00 CEST.
        QTest::newRow("gap start")
            << QDate(2025, 3, 30) << "02:00" << QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC);
        // Every time inside the gap moves to the gap's end, 03:00 CEST, which is 01:00 UTC. So
        // 02:30 gives 01:00 UTC, not 01:30.
        QTest::newRow("inside gap")
            << QDate(2025, 3, 30) << "02:30" << QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC);
        QTest::newRow("after gap")
            << QDate(2025, 3, 30) << "03:00" << QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC);
        // Just before the gap Berlin is still UTC+1, so 01:59 minus one hour is 00:59 UTC.
        QTest::newRow("before gap") << QDate(2025, 3, 30) << "01:59"
                                    << QDateTime(QDate(2025, 3, 30), QTime(0, 59), Qt::UTC);
        // Autumn: 02:00-03:00 happens twice; the first (CEST, UTC+2) is taken.
        QTest::newRow("repeated hour") << QDate(2025, 10, 26) << "02:30"
                                       << QDateTime(QDate(2025, 10, 26), QTime(0, 30), Qt::UTC);
        // At the start of the repeated hour the clock still reads CEST, so 02:00 minus two hours
        // is 00:00 UTC.
        QTest::newRow("repeated start") << QDate(2025, 10, 26) << "02:00"
                                        << QDateTime(QDate(2025, 10, 26), QTime(0, 0), Qt::UTC);
        // After the repeat Berlin is on CET, UTC+1, so 03:00 is 02:00 UTC. Typed 02:00 and 03:00
        // therefore lie two real hours apart on this day.
        QTest::newRow("after repeat") << QDate(2025, 10, 26) << "03:00"
                                      << QDateTime(QDate(2025, 10, 26), QTime(2, 0), Qt::UTC);
    }
    void daylightSavingChanges()
    {
        QFETCH(QDate, day);
        QFETCH(QString, text);
        QFETCH(QDateTime, expectedUtc);
        // The base is noon, well clear of both changes, so only the typed time can fall in the gap
        // or the repeat.
        const auto result = settingHour(QDateTime(day, QTime(12, 0), berlin), text, berlin);
        QVERIFY(result);
        QCOMPARE(result->toUTC(), expectedUtc);
    }

    void resolveLocalTimeInOtherZones()
    {
        // New York springs forward at 02:00 on 9 March 2025.
        const QTimeZone newYork("America/New_York");
        // New York is UTC-5 before the change and UTC-4 after it. 02:15 falls in the gap, so it
        // moves to 03:00 EDT, which is 07:00 UTC.
        const auto gap = resolveLocalTime(QDate(2025, 3, 9), QTime(2, 15), newYork);
        QVERIFY(gap);
        QCOMPARE(gap->toUTC(), QDateTime(QDate(2025, 3, 9), QTime(7, 0), Qt::UTC));
        // UTC has no gaps, so the wall time comes back unchanged.
        const auto utc = resolveLocalTime(QDate(2025, 3, 9), QTime(2, 15), QTimeZone::utc());
        QCOMPARE(utc->toUTC(), QDateTime(QDate(2025, 3, 9), QTime(2, 15), Qt::UTC));
        // An invalid date yields no value rather than an invalid instant.
        QVERIFY(!resolveLocalTime(QDate(), QTime(2, 15), newYork));
    }

    // The day a stored start of a day is, read back without the zone it was written in: each
    // zone's midnight (or the end of a gap that skips it) names its own day, except where a day
    // starting then in one zone and the next in another cannot be told apart.
    void dayStartingAt_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDate>("day"); // invalid: none
        const QDate day(2026, 7, 15);
        // Each listed zone's start of the same date falls at a different UTC instant. For example,
        // Kolkata's midnight is 18:30 UTC the day before, so each instant must map back to that
        // one date.
        const auto startIn = [&day](const char *zone) { return day.startOfDay(QTimeZone(zone)); };
        for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                 "Asia/Kathmandu", "Australia/Eucla", "Pacific/Marquesas", "America/St_Johns",
                 "Asia/Tokyo", "America/Los_Angeles"})
            QTest::addRow("midnight in %s", zone) << startIn(zone) << day;
        // Santiago skips 00:00 on 6 September 2026: the day starts at 01:00 there.
        QTest::newRow("Santiago's midnight skipped by a gap")
            << QDate(2026, 9, 6).startOfDay(QTimeZone("America/Santiago")) << QDate(2026, 9, 6);
        // Cairo's midnight is also skipped on this day, so the instant is the end of the gap, and
        // it must still name the day.
        QTest::newRow("Cairo's midnight skipped by a gap")
            << QDate(2026, 4, 24).startOfDay(QTimeZone("Africa/Cairo")) << QDate(2026, 4, 24);
        // Ten to twelve UTC: a day in Hawaii or Samoa, or the next in Kiribati, Tonga, New Zealand
        // or the Chatham Islands.
        for (const char *zone : {"Pacific/Honolulu", "Pacific/Pago_Pago", "Pacific/Kiritimati",
                 "Pacific/Tongatapu", "Pacific/Auckland", "Pacific/Chatham"})
            QTest::addRow("midnight in %s: which day cannot be told", zone)
                << startIn(zone) << QDate();
        // 07:10 UTC is ten minutes after Los Angeles' summer midnight and matches no zone's start,
        // so no day is named.
        QTest::newRow("no zone's midnight") << QDateTime(day, QTime(7, 10), Qt::UTC) << QDate();
        // 22:00 UTC is a Berlin midnight in summer, but five milliseconds past it is refused, so
        // the match must be exact to the millisecond.
        QTest::newRow("not a whole second")
            << QDateTime(day, QTime(22, 0, 0, 5), Qt::UTC) << QDate();
        QTest::newRow("invalid") << QDateTime() << QDate();
    }
    void dayStartingAt()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QDate, day);
        // Rows with an invalid date expect an empty optional, so the comparison is against nullopt
        // rather than an invalid QDate.
        QCOMPARE(tolvo::dayStartingAt(instant), day.isValid() ? std::optional(day) : std::nullopt);
    }

    void parseIsoDateTimeNeverUsesTheMachinesZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expectedUtc"); // invalid: unreadable
        // Builds an expected UTC instant in the March test month; ms carries the fraction for the
        // row that has one.
        const auto utc = [](int d, int h, int min, int ms = 0) {
            return QDateTime(QDate(2025, 3, d), QTime(h, min, 0, ms), Qt::UTC);
        };
        QTest::newRow("Z") << "2025-03-03T08:00:00Z" << utc(3, 8, 0);
        // 09:00:00.250 at UTC+1 is 08:00:00.250 UTC, and the fraction must survive parsing.
        QTest::newRow("offset and fractions")
            << "2025-03-03T09:00:00.250+01:00" << utc(3, 8, 0, 250);
        // 23:00 at UTC-9 adds nine hours and crosses midnight to 08:00 UTC on the next day.
        QTest::newRow("negative offset") << "2025-03-02T23:00:00-09:00" << utc(3, 8, 0);
        // Without an offset the text is read as Berlin wall time, so 09:00 in winter is 08:00 UTC.
        QTest::newRow("no offset: Berlin wall time") << "2025-03-03T09:00:00" << utc(3, 8, 0);
        // Offset-less text follows the same gap rule as settingHour: 02:30 moves to 03:00 CEST,
        // which is 01:00 UTC.
        QTest::newRow("no offset, in the spring gap") << "2025-03-30T02:30:00" << utc(30, 1, 0);
        // In the repeated hour the first reading, CEST, is taken, so 02:30 minus two hours is
        // 00:30 UTC.
        QTest::newRow("no offset, repeated hour")
            << "2025-10-26T02:30:00" << QDateTime(QDate(2025, 10, 26), QTime(0, 30), Qt::UTC);
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("bad month") << "2025-13-03T09:00:00Z" << QDateTime();
    }

    // Offset-less text is read in the zone given, whatever TZ the process runs under.
    void parseIsoDateTimeNeverUsesTheMachinesZone()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expectedUtc);
        const QDateTime parsed = parseIsoDateTime(text, berlin);
        // Validity is compared first, so an unreadable row fails cleanly; the UTC value is
        // compared only when both sides are valid.
        QCOMPARE(parsed.isValid(), expectedUtc.isValid());
        if (expectedUtc.isValid())
            QCOMPARE(parsed.toUTC(), expectedUtc);
    }

    // The application reads the machine's zone once, when it makes its context: a change of
    // zone while it runs shows from its next start. Reminders are instants and come at the
    // same moment either way; only the days and times on screen keep the old zone.
    void theSystemContextKeepsTheZoneItWasMadeIn()
    {
        // TZ and tzset change state for the whole process. The old value is saved here, and the
        // guard restores it even if a check returns early.
        const QByteArray saved = qgetenv("TZ");
        const auto restore = qScopeGuard([&saved] {
            // A null saved value is treated as TZ having been unset, so the variable is removed
            // rather than set to empty.
            if (saved.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", saved);
            // tzset makes the C library reread TZ; without it the restored value would not reach
            // later time calls.
            tzset();
        });
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The context is made while TZ names Berlin, and the later switch to Kolkata must not
        // reach it.
        const CalendarContext started = CalendarContext::system();
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        const QDateTime instant(QDate(2025, 3, 3), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(started.zone.id(), QByteArray("Europe/Berlin"));
        // Berlin in winter is UTC+1, so noon UTC reads 13:00 in the stored zone; under Kolkata it
        // would read 17:30.
        QCOMPARE(instant.toTimeZone(started.zone).time(), QTime(13, 0));
        // A context made after the switch does see Kolkata, so system() reads the zone each time
        // it is called.
        QCOMPARE(CalendarContext::system().zone.id(), QByteArray("Asia/Kolkata"));
    }

    void sha256Hex_data()
    {
        QTest::addColumn<QString>("text");
        // Each row pairs text with the lowercase hex digest the helper must return. The row named
        // utf-8 is built from UTF-8 so that non-ASCII text is covered.
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty")
            << ""
            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << "abc"
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("utf-8") << QString::fromUtf8(
            "\u00e9") << "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c";
        QTest::newRow("calendar id")
            << "primary@group.calendar.google.com"
            << "e9d91fdda6bf1bdd7452bdf2a15cb5e979f8cd9323cf020cb194c59e47218b8a";
    }
    void sha256Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(tolvo::sha256Hex(text), digest);
    }

    // 13:05 UTC is 14:05 in Berlin in winter, while the date follows each formatter's locale.
    void formatterUsesLocaleAndZone()
    {
        const QDateTime moment(QDate(2025, 3, 3), QTime(13, 5), Qt::UTC);
        const AppDateFormatter english(QLocale(QLocale::English, QLocale::UnitedKingdom), berlin);
        QCOMPARE(english.time(moment), QStringLiteral("14:05"));
        QCOMPARE(english.date(moment), QStringLiteral("3 March 2025"));
        const AppDateFormatter german(QLocale(QLocale::German, QLocale::Germany), berlin);
        QCOMPARE(german.date(moment), QStringLiteral("3 M\u00e4rz 2025"));
        const AppDateFormatter newYork(
            QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("America/New_York"));
        // 04:00 UTC is 23:00 the evening before in New York at UTC-5. Even the US English
        // formatter gives 23:00, so times come out in 24-hour form whatever the locale.
        QCOMPARE(newYork.time(QDateTime(QDate(2025, 3, 3), QTime(4, 0), Qt::UTC)),
            QStringLiteral("23:00"));
    }
};

TOLVO_TEST_MAIN(DateHelpersTest)
#include "DateHelpersTest.moc"
