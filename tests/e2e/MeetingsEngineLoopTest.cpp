#include "LiveSyncFixture.h"
#include "core/OneShot.h"
#include "modules/Main/MainViewModel.h"
#include "modules/Meetings/MeetingsListViewModel.h"
#include "platform/SqliteConnection.h"
#include "support/ClockedScope.h"
#include "support/TestMain.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>

using namespace tolvo;
using test::LiveSyncFixture;

namespace {
const QString team = QStringLiteral("team@group.calendar.google.com");

QJsonObject timed(const QDateTime &start, int minutes)
{
    return {{"start", QJsonObject {{"dateTime", start.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"dateTime", start.addSecs(60 * minutes).toString(Qt::ISODate)}}}};
}
// A change "elsewhere" stamped later than the event's creation, so that Google's times tell it
// from an addition however fast the test runs.
QJsonObject changed(QJsonObject changes, const QDateTime &now)
{
    changes.insert("updated", now.addSecs(60).toString(Qt::ISODate));
    return changes;
}

// The list's own fetches of the days `covers` names, held until `gate` opens, then refused or
// answered by the fake (the live sync's listings go their own way).
struct ListFetches
{
    std::function<bool(const QDateTime &from, const QDateTime &to)> covers;
    bool fail = true;
    int held = 0;
    OneShot gate;
};
QCoro::Task<Result<QList<GoogleCalendarEvent>>> heldFetch(QPointer<OneShot> gate, bool fail,
    GoogleCalendarClient real, QDateTime from, QDateTime to, QString calendarId)
{
    if (gate && !gate->hasFired())
        co_await qCoro(gate.data(), &OneShot::fired);
    if (fail)
        co_return failure(Error::http(503, QStringLiteral("backendError")));
    auto answer = co_await real.fetchEventsForDate(from, to, calendarId);
    co_return answer;
}
// An occurrence's key in its id: its place in the series' rule, in UTC.
QString occurrenceKey(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}
// Four hourly meetings of a quarter of an hour from `first`, each reminded ten minutes ahead.
QJsonObject hourly(const QDateTime &first, const QString &summary, int count = 4)
{
    QJsonObject series = timed(first, 15);
    series.insert("summary", summary);
    series.insert("reminders",
        QJsonObject {{"useDefault", false},
            {"overrides", QJsonArray {QJsonObject {{"method", "popup"}, {"minutes", 10}}}}});
    series.insert("recurrence", QJsonArray {"RRULE:FREQ=HOURLY;COUNT=" + QString::number(count)});
    return series;
}

// How a series changes after one of its occurrences was snoozed.
enum class SeriesChange {
    hourlyLater40,
    dailyEarlier13h,
    excluded,
    deletedWhileClosed,
    split90,
    laterAfterRestart40,
    ownZoneAcrossChange
};

// What the reminder a snooze is chosen on showed: the occurrence as the list last loaded it, or
// as it was before its series moved, or after the displayed days alone were listed again, or
// the snooze of it that came, or beside another followed calendar's series (its masters
// answered, or refused).
enum class ChosenOn {
    fresh,
    stale,
    displayedAgain,
    cameBack,
    othersSeriesToo,
    othersMastersRefused
};

// A sign-out whose keychain round trip lasts until `gate` opens (at once without one).
QCoro::Task<VoidResult> signOutAfter(QPointer<OneShot> gate)
{
    if (gate && !gate->hasFired())
        co_await qCoro(gate.data(), &OneShot::fired);
    co_return VoidResult();
}
int deletes(const test::FakeGoogleCalendar &google)
{
    const auto &requests = google.requests();
    return int(std::count_if(requests.cbegin(), requests.cend(),
        [](const test::FakeGoogleCalendar::LoggedRequest &request) {
            return request.method == u"DELETE";
        }));
}
} // namespace

// The two view models over the real services on loopback: the Calendar fake, the relay in
// process, the engine, the database and local store in a temporary folder. Only the clock of
// the reminders is fake (it starts at the real now, which the fake's event times follow).
class MeetingsEngineLoopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LiveSyncFixture> m_loop;
    std::unique_ptr<test::ClockedScope> m_time;
    std::unique_ptr<ListFetches> m_fetches;
    EventsTimerManager m_timers;
    QStringList m_notifications;
    bool m_deleteOnEnded = false;
    int m_signOuts = 0;
    // The upcoming weeks' masters listings: refused while set (503), or for the calendars named,
    // and counted.
    bool m_mastersFail = false;
    QStringList m_mastersRefusedFor;
    int m_mastersAsked = 0;
    int m_mastersAnswered = 0;
    QPointer<OneShot> m_signOutGate;
    // The real sign-in service, for a test that needs its keychain (else a fake one).
    std::optional<GoogleClient> m_signIn;
    // The zone of the user's machine at the next start: the list's dates and Google's all-day
    // days are read in it.
    QTimeZone m_zone = QTimeZone::utc();

    // The services of a start over the loop's folder. The reminder timers keep their marks and
    // snoozes in the loop's own database, which a restart opens again: never in the process's
    // shared test database, where one test function's marks would reach the next.
    void openScope()
    {
        DependencyScope &scope = m_time->open();
        m_timers = EventsTimerManager::keepingMarksIn(m_loop->database);
        const QUrl relay(QStringLiteral("http://127.0.0.1:%1").arg(m_loop->backend.port()));
        GoogleClient google = GoogleClient::testValue();
        google.authSession = test::storedLiveSession;
        google.signOut = [this]() -> QCoro::Task<VoidResult> {
            ++m_signOuts;
            return signOutAfter(m_signOutGate);
        };
        if (m_signIn)
            google = *m_signIn;
        UserDefaultsClient defaults = UserDefaultsClient::testValue();
        defaults.boolValue = [this](const QString &key) {
            return key == QLatin1String(UserDefaultsClient::deleteEventOnEndedKey)
                && m_deleteOnEnded;
        };
        AppUpdater updater = AppUpdater::testValue();
        updater.startUpdater = [] {};
        const GoogleCalendarClient real = GoogleCalendarClient::make(
            {m_loop->google.apiRoot(), relay, test::signedInAs(QStringLiteral("live")),
                LoggerClient::recording(m_loop->log), m_zone});
        GoogleCalendarClient calendar = real;
        calendar.fetchSeriesForDate
            = [this, real](const QDateTime &from, const QDateTime &to, const QString &calendarId) {
                  ++m_mastersAsked;
                  if (m_mastersFail || m_mastersRefusedFor.contains(calendarId)) {
                      return readyTask<Result<QList<GoogleCalendarEvent>>>(
                          failure(Error::http(503, QStringLiteral("backendError"))));
                  }
                  ++m_mastersAnswered;
                  return real.fetchSeriesForDate(from, to, calendarId);
              };
        calendar.fetchEventsForDate = [real, fetches = m_fetches.get()](const QDateTime &from,
                                          const QDateTime &to, const QString &calendarId) {
            if (!fetches->covers || !fetches->covers(from, to))
                return real.fetchEventsForDate(from, to, calendarId);
            ++fetches->held;
            return heldFetch(&fetches->gate, fetches->fail, real, from, to, calendarId);
        };
        scope.set(CalendarContext {m_zone, QLocale::c(), Qt::Monday, m_time->clock.clock()})
            .set(m_timers)
            .set(CacheManager::liveValue())
            .set(DateManager::liveValue())
            .set(SyncBus::liveValue())
            .set(google)
            .set(calendar)
            .set(m_loop->database)
            .set(m_loop->client)
            .set(defaults)
            .set(updater)
            .set(LoggerClient::recording(m_loop->log))
            .set(AnalyticsManager::recording(std::make_shared<AnalyticsRecorder>()))
            .set(NotificationHandler {
                [this](const QString &title, const QString &, const QString &subtitle) {
                    m_notifications.append(title + ": " + subtitle);
                }});
    }

    // Tolvo quits (the list and the main screen go, the engine winds down) and starts again
    // over the same folder after `closed` has passed, during which `whileClosed` happens.
    void restart(std::unique_ptr<MainViewModel> &main, std::unique_ptr<MeetingsListViewModel> &list,
        std::chrono::seconds closed, const std::function<void()> &whileClosed = {})
    {
        list.reset();
        main.reset();
        m_time->close();
        QVERIFY(m_loop->stop());
        if (whileClosed)
            whileClosed();
        m_time->advanceTo(m_time->now().addSecs(closed.count()));
        QVERIFY(m_loop->start());
        openScope();
        main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        QTRY_COMPARE(main->appState(), AppState::configured);
        list = std::make_unique<MeetingsListViewModel>();
        QTRY_COMPARE(list->currentHandleCalendars().size(), 1);
        QTRY_VERIFY(!list->isLoading());
    }

    // The list shows the month of the fake clock: meetings a few hours ahead stay in it when
    // the test starts well before midnight, so the clock is moved to a morning when it is late.
    void awayFromMidnight()
    {
        const QDateTime now = m_time->now();
        if (now.time().hour() >= 18)
            m_time->advanceTo(QDateTime(now.date().addDays(1), QTime(6, 0), Qt::UTC));
    }

    // Adds a meeting "elsewhere" and answers its id.
    QString addMeeting(const QDateTime &start, int minutes)
    {
        return m_loop->google.addEvent(team, timed(start, minutes)).value("id").toString();
    }

    // "This and following" at the occurrence of `at`, as Google does it: the series of `first`
    // ends before it, and its later part, "Hourly, later" from `laterFirst`, is a series of its
    // own. Answers the later part's id.
    QString splitHourly(const QString &series, const QDateTime &first, const QDateTime &at,
        const QDateTime &laterFirst)
    {
        const QString laterPart
            = series + "_R" + at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
        m_loop->google.modifyEvent(team, series,
            changed(
                {{"recurrence", QJsonArray {"RRULE:FREQ=HOURLY;UNTIL=" + occurrenceKey(first)}}},
                m_time->now()));
        QJsonObject later = hourly(laterFirst, "Hourly, later", 3);
        later.insert("id", laterPart);
        m_loop->google.addEvent(team, later);
        return laterPart;
    }

    // The real sign-in service over `secrets` (holding the live account's item) and `settings`
    // takes the place of the fake one; answers how a later start makes its own.
    std::function<GoogleClient()> signedInOver(
        std::shared_ptr<InMemorySecrets> secrets, UserDefaultsClient settings)
    {
        secrets->setItem(QString::fromLatin1(GoogleClient::keychainAccount),
            test::sessionWithToken(QStringLiteral("live"))->toJson());
        const auto launch = [this, secrets, settings] {
            GoogleClient::Environment environment;
            environment.secrets = SecretStore::inMemory(secrets);
            environment.current = std::make_shared<CurrentAuthSession>();
            environment.settings = settings;
            environment.logger = LoggerClient::recording(m_loop->log);
            return GoogleClient::make(environment);
        };
        m_signIn = launch();
        m_time->close();
        openScope();
        return launch;
    }

    // When the event's end timer fires; invalid without one.
    QDateTime endTimerOf(const QString &id) const
    {
        const auto pair = m_timers.pair(id);
        return pair && pair->endTimer ? pair->endTimer->fireDate() : QDateTime();
    }

    // Another reader of the loop's database file, as another process would be.
    std::unique_ptr<SqliteConnection> databaseReader() const
    {
        auto reader = SqliteConnection::open(
            QDir(m_loop->folder.path()).filePath("db.sqlite"), SqliteConnection::Mode::readOnly, 0);
        return reader ? std::move(*reader) : nullptr;
    }

    // The rows of reminder marks (with their snoozes) the database holds; -1 when unreadable.
    int reminderRows() const
    {
        const auto reader = databaseReader();
        if (!reader)
            return -1;
        const auto rows = reader->query("SELECT count(*) AS n FROM \"reminderMark\"");
        return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
    }

    // Adds a meeting "Review" starting in forty minutes and moves the clock to its reminder,
    // which shows. Answers its id and start (the test has failed when the id is empty).
    QString remindedMeeting(MeetingsListViewModel &list, QDateTime &start)
    {
        start = m_time->now().addSecs(40 * 60);
        QJsonObject review = timed(start, 30);
        review.insert("summary", "Review");
        const QString id = m_loop->google.addEvent(team, review).value("id").toString();
        if (!QTest::qWaitFor([&] { return isListed(list, id); }, 5000))
            return {};
        m_time->advanceTo(start.addSecs(-30 * 60));
        (void)QTest::qWaitFor([&list] { return !list.notificationStatus().isIdle(); }, 5000);
        const auto &shown = list.notificationStatus().event;
        return shown && shown->id == id ? id : QString();
    }

    // The id of the occurrence of `series` listed with the original start `place`; empty for
    // none.
    static QString listedAt(
        const MeetingsListViewModel &list, const QString &series, const QDateTime &place)
    {
        for (const EventModelPtr &model : list.eventsModel()) {
            const GoogleCalendarEvent &event = model->event();
            if (event.recurringEventId == series && event.originalStartTime == place)
                return event.id;
        }
        return {};
    }
    // The day of an all-day occurrence: its original start was read as that day's start in the
    // zone of the start that listed it.
    std::optional<QDate> dayOf(const GoogleCalendarEvent &event) const
    {
        if (!event.originalStartTime)
            return std::nullopt;
        return event.originalStartTime->toTimeZone(m_zone).date();
    }
    // The id of the occurrence of the all-day series `series` listed on `day`; empty for none.
    QString listedOn(
        const MeetingsListViewModel &list, const QString &series, const QDate &day) const
    {
        for (const EventModelPtr &model : list.eventsModel()) {
            const GoogleCalendarEvent &event = model->event();
            if (event.recurringEventId == series && dayOf(event) == day)
                return event.id;
        }
        return {};
    }
    static bool isListedAs(const MeetingsListViewModel &list, const QString &series,
        const QDateTime &place, const QString &summary)
    {
        return std::any_of(list.eventsModel().cbegin(), list.eventsModel().cend(),
            [&](const EventModelPtr &model) {
                const GoogleCalendarEvent &event = model->event();
                return event.recurringEventId == series && event.originalStartTime == place
                    && event.summary == summary;
            });
    }

    static bool isListed(const MeetingsListViewModel &list, const QString &id)
    {
        return std::any_of(list.eventsModel().cbegin(), list.eventsModel().cend(),
            [&id](const EventModelPtr &model) { return model->event().id == id; });
    }

    // A toggle publishes a new list of calendars: the one walked here is a copy.
    static void toggle(MainViewModel &main, const QString &calendarId)
    {
        const QList<GoogleCalendar> calendars = main.calendars();
        for (const GoogleCalendar &calendar : calendars) {
            if (calendar.id == calendarId)
                main.toggleCalendar(calendar);
        }
    }

    // Starts the main screen, makes the list as the screen does once configured, and follows
    // the team calendar.
    void follow(MainViewModel &main, MeetingsListViewModel &list)
    {
        QTRY_COMPARE(main.appState(), AppState::configured);
        QTRY_VERIFY(!list.isLoading());
        toggle(main, team);
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(1));
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(list.currentHandleCalendars().size(), 1);
    }

private slots:
    void init()
    {
        m_loop = std::make_unique<LiveSyncFixture>();
        QVERIFY(m_loop->ready);
        m_loop->google.addCalendar(team, QStringLiteral("Team"), QStringLiteral("#ac725e"));
        m_notifications.clear();
        m_deleteOnEnded = false;
        m_signOuts = 0;
        m_mastersFail = false;
        m_mastersRefusedFor.clear();
        m_mastersAsked = 0;
        m_mastersAnswered = 0;
        m_signIn.reset();
        m_zone = QTimeZone::utc();
        m_fetches = std::make_unique<ListFetches>();
        m_time = std::make_unique<test::ClockedScope>();
        openScope();
    }

    void cleanup()
    {
        // A fetch still held would never end.
        m_fetches->gate.fire();
        QCoreApplication::processEvents();
        if (m_loop->ready)
            QCoro::waitFor(m_loop->client.cleanUpAll());
        m_time.reset();
        m_loop.reset();
    }

    void aFollowedCalendarsChangesReachTheListAndItsReminders()
    {
        MainViewModel main;
        main.startIfNeeded();
        QTRY_COMPARE(main.appState(), AppState::configured);
        QCOMPARE(main.calendars().size(), 1);
        QVERIFY(!main.calendars().first().isSelected);

        // The screen shows the list once configured; then the user follows the calendar.
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime start = m_time->now().addSecs(90 * 60);
        QJsonObject planning = timed(start, 30);
        planning.insert("summary", "Planning");
        const QString id = m_loop->google.addEvent(team, planning).value("id").toString();
        QTRY_COMPARE(list.eventsModel().size(), 1);
        const EventModelPtr listed = list.eventsModel().first();
        QCOMPARE(listed->event().id, id);
        QCOMPARE(listed->calendarId(), team);
        QCOMPARE(listed->calendarColor(), QStringLiteral("#ac725e"));
        QCOMPARE(m_notifications, QStringList {"New event added: Planning"});

        // Thirty minutes before the start the reminder shows.
        m_time->advanceTo(start.addSecs(-30 * 60 - 1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(start.addSecs(-30 * 60));
        QVERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, id);
        list.setNotificationStatus(NotificationStatus::idle());
        // Its mark is in this test's own database.
        QCOMPARE(m_loop->database.hasReminderMark(id, start.addSecs(-30 * 60)), Result<bool>(true));

        // Moved by an hour elsewhere: the reminder moves with it.
        const QDateTime moved = start.addSecs(3600);
        m_loop->google.modifyEvent(team, id, timed(moved, 30));
        QTRY_COMPARE(m_notifications.size(), 2);
        // Within the second of its creation Google's times cannot tell a change from a
        // creation, so it may be announced as either; the listed entry is replaced both ways.
        QVERIFY(m_notifications.last().endsWith(": Planning"));
        QTRY_COMPARE(*list.eventsModel().first()->event().start, moved);
        QCOMPARE(m_timers.pair(id)->notificationTimer->fireDate(), moved.addSecs(-30 * 60));

        // Deleted elsewhere: it leaves the list and is not reminded.
        m_loop->google.deleteEvent(team, id);
        QTRY_VERIFY(list.eventsModel().isEmpty());
        // A cancelled event comes back from Google without its title.
        QCOMPARE(m_notifications.last(), "Event deleted: ");
        QVERIFY(!m_timers.pair(id).has_value());
        m_time->advanceTo(moved.addSecs(-30 * 60));
        QVERIFY(list.notificationStatus().isIdle());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    void anEndedMeetingIsDeletedOnGoogleOnce()
    {
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime start = m_time->now().addSecs(5 * 60);
        QJsonObject standUp = timed(start, 10);
        standUp.insert("summary", "Stand-up");
        const QString id = m_loop->google.addEvent(team, standUp).value("id").toString();
        QTRY_COMPARE(list.eventsModel().size(), 1);

        m_time->advanceTo(start.addSecs(10 * 60));
        QVERIFY(list.eventsModel().isEmpty());
        // Google's deletion comes back as a pushed change, which finds nothing left to remove.
        QTRY_COMPARE(m_notifications.last(), "Event deleted: ");
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(m_loop->google.requestsTo("DELETE", id).size(), 1);
        QVERIFY(!list.alertType()->isSet());
        QVERIFY(list.eventsModel().isEmpty());
    }

    void aRecurringSeriesIsNeverDeletedWhenAnOccurrenceEnds()
    {
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        // Made elsewhere: the change feed brings the master, under the series' id with its
        // first occurrence's times.
        const QDateTime first = m_time->now().addSecs(5 * 60);
        QJsonObject weekly = timed(first, 10);
        weekly.insert("summary", "Weekly sync");
        weekly.insert("recurrence", QJsonArray {"RRULE:FREQ=WEEKLY;COUNT=3"});
        const QString series = m_loop->google.addEvent(team, weekly).value("id").toString();
        const QString firstId
            = series + "_" + first.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QTRY_COMPARE(m_notifications.size(), 1);
        QTRY_VERIFY(list.eventsModel().size() >= 1);
        QTRY_VERIFY(!list.isLoading());
        for (const EventModelPtr &model : list.eventsModel()) {
            QCOMPARE(model->event().recurringEventId, std::optional<QString>(series));
            QVERIFY(!model->event().isSeriesMaster());
        }
        QVERIFY(!m_timers.pair(series).has_value());
        QVERIFY(m_timers.pair(firstId).has_value());

        // The first occurrence ends: the series stays whole; what goes is that occurrence alone.
        m_time->advanceTo(first.addSecs(10 * 60));
        QTRY_COMPARE(m_loop->google.requestsTo("DELETE", firstId).size(), 1);
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(m_loop->google.requestsTo("DELETE", series).isEmpty());
        QCOMPARE(deletes(m_loop->google), 1);
        QCOMPARE(m_loop->google.event(team, series).value("status").toString(), "confirmed");
        QCOMPARE(m_loop->google
                     .event(team,
                         series + "_"
                             + first.addDays(7).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")))
                     .value("status")
                     .toString(),
            "confirmed");

        // A single meeting beside it still goes once it ends.
        const QDateTime start = m_time->now().addSecs(5 * 60);
        const QString single = addMeeting(start, 10);
        QTRY_VERIFY(m_timers.pair(single).has_value());
        m_time->advanceTo(start.addSecs(10 * 60));
        QTRY_COMPARE(m_loop->google.requestsTo("DELETE", single).size(), 1);
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(deletes(m_loop->google), 2);
        QVERIFY(!list.alertType()->isSet());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    void aMeetingTurnedIntoASeriesIsNeverDeletedAsOne()
    {
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        // A meeting under way, listed and due to end in ten minutes.
        const QDateTime end = m_time->now().addSecs(10 * 60);
        const QString id = addMeeting(end.addSecs(-15 * 60), 15);
        QTRY_COMPARE(list.eventsModel().size(), 1);
        QVERIFY(m_timers.pair(id)->endTimer);

        // Someone makes it a weekly series; the reload that follows is slow, then fails.
        m_fetches->covers = [](const QDateTime &, const QDateTime &) { return true; };
        m_loop->google.modifyEvent(
            team, id, {{"recurrence", QJsonArray {"RRULE:FREQ=WEEKLY;COUNT=3"}}});
        QTRY_COMPARE(m_notifications.size(), 2);
        QTRY_VERIFY(m_fetches->held > 0);
        QVERIFY(!m_timers.pair(id).has_value());
        m_fetches->gate.fire();
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(list.alertType()->isSet());
        QVERIFY(list.eventsModel().isEmpty());

        // The meeting ends: nothing is armed to delete it, and the series stays whole.
        QCOMPARE(m_timers.pendingTimerCount(), std::size_t(0));
        m_time->advanceTo(end);
        QCoreApplication::processEvents();
        QCOMPARE(deletes(m_loop->google), 0);
        QCOMPARE(m_loop->google.event(team, id).value("status").toString(), "confirmed");
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    void signingOutWhileTheCalendarListLoadsLeavesNothingOfTheAccount()
    {
        // Followed in an earlier run: the start will follow it again.
        auto earlier = m_loop->open({team});
        QTRY_COMPARE(m_loop->rows().size(), 1);
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(1));

        m_loop->google.hold(QStringLiteral("calendarList"));
        MainViewModel main;
        QSignalSpy startEnded(&main, &MainViewModel::startEnded);
        main.startIfNeeded();
        QTRY_COMPARE(m_loop->google.heldCount(), 1);
        QSignalSpy finished(&main, &MainViewModel::logoutFinished);
        main.logout();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_signOuts, 1);
        QVERIFY(m_loop->rows().isEmpty());

        m_loop->google.clearLog();
        m_loop->google.releaseHeld();
        QTRY_COMPARE(m_loop->google.heldCount(), 0);
        // The outdated start has taken the list's arrival to its end.
        QTRY_COMPARE(startEnded.size(), 1);
        QVERIFY(!main.isSyncing());
        QVERIFY(!m_loop->session->isListening(team));
        QVERIFY(!m_loop->session->renewalTimer(team));
        QCOMPARE(m_loop->session->pendingTimerCount(), std::size_t(0));
        QVERIFY(m_loop->rows().isEmpty());
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));
        QVERIFY(m_loop->google.requestsTo("POST", "watch").isEmpty());
        QVERIFY(main.calendars().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A meeting moved and extended on Google while another month is shown: its timers follow
    // the pushed times at once, so its old end deletes nothing, whether the reload that the
    // change causes fails or is still out; its reminder comes at the new time.
    void anExtendedMeetingIsNeverEndedAtItsOldEnd_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::newRow("reload failing") << true;
        QTest::newRow("reload held") << false;
    }
    void anExtendedMeetingIsNeverEndedAtItsOldEnd()
    {
        QFETCH(bool, reloadFails);
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime start = m_time->now().addSecs(40 * 60);
        const QString id = addMeeting(start, 30);
        QTRY_COMPARE(endTimerOf(id), start.addSecs(30 * 60));
        list.pickDate(m_time->now().addDays(62));
        QTRY_COMPARE(list.selectedDate().date(), m_time->now().addDays(62).date());
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(!isListed(list, id));

        // From now on the fetch of the upcoming weeks (the one that would bring the meeting
        // back) fails or waits; the shown month still loads.
        const QDate today = m_time->now().date();
        m_fetches->covers = [today](const QDateTime &from, const QDateTime &to) {
            return from.date() <= today && today <= to.date();
        };
        m_fetches->fail = reloadFails;
        const QDateTime newStart = start.addSecs(20 * 60);
        m_loop->google.modifyEvent(team, id, changed(timed(newStart, 60), m_time->now()));
        QTRY_VERIFY(m_notifications.last().startsWith("Event updated"));
        QTRY_COMPARE(endTimerOf(id), newStart.addSecs(60 * 60));
        QTRY_VERIFY(m_fetches->held > 0);

        m_time->advanceTo(start.addSecs(-30 * 60));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(newStart.addSecs(-30 * 60));
        QCOMPARE(list.notificationStatus().event->id, id);
        list.setNotificationStatus(NotificationStatus::idle());
        m_time->advanceTo(start.addSecs(30 * 60 + 60));
        QCoreApplication::processEvents();
        QCOMPARE(deletes(m_loop->google), 0);
        QVERIFY(!list.alertType()->isSet());
        QCOMPARE(m_loop->google.event(team, id).value("status").toString(), "confirmed");

        // At its new end the version Google holds goes, as the setting asks.
        const QString etag = m_loop->google.event(team, id).value("etag").toString();
        m_time->advanceTo(newStart.addSecs(60 * 60));
        QTRY_COMPARE(m_loop->google.event(team, id).value("status").toString(), "cancelled");
        QCOMPARE(m_loop->google.requestsTo("DELETE", id).size(), 1);
        QCOMPARE(m_loop->google.requestsTo("DELETE", id).first().ifMatch, etag.toUtf8());
        QVERIFY(!list.alertType()->isSet());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // Changed on Google after its end timer fired and before the deletion arrived: Google
    // refuses (412), nothing is deleted, nothing is said, and the list takes Google's copy.
    void aMeetingChangedOnGoogleBeforeItsDeletionStays()
    {
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime end = m_time->now().addSecs(10 * 60);
        const QString id = addMeeting(end.addSecs(-15 * 60), 15);
        QTRY_VERIFY(isListed(list, id));
        const QString ended = m_loop->google.event(team, id).value("etag").toString();

        // Extended elsewhere in the very turn the old end comes: the deletion names the
        // version that ended.
        m_loop->google.modifyEvent(team, id, changed(timed(end.addSecs(-15 * 60), 45), end));
        m_time->advanceTo(end);
        QTRY_COMPARE(m_loop->google.requestsTo("DELETE", id).size(), 1);
        QCOMPARE(m_loop->google.requestsTo("DELETE", id).first().ifMatch, ended.toUtf8());
        QTRY_VERIFY(isListed(list, id));
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(m_loop->google.event(team, id).value("status").toString(), "confirmed");
        QVERIFY(!list.alertType()->isSet());
        QTRY_COMPARE(endTimerOf(id), end.addSecs(30 * 60));
        QCOMPARE(deletes(m_loop->google), 1);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A single meeting made a series, then single again, while the last reload fails: the
    // occurrence the list still holds ends under an id Google no longer has. Nothing is
    // deleted, and the only alert is the failed reload's.
    void aMeetingMadeASeriesAndSingleAgainIsNotDeletedAsAnOccurrence()
    {
        m_deleteOnEnded = true;
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime start = m_time->now().addSecs(-5 * 60);
        const QString id = addMeeting(start, 15);
        QTRY_VERIFY(isListed(list, id));
        m_loop->google.modifyEvent(team, id,
            changed({{"recurrence", QJsonArray {"RRULE:FREQ=WEEKLY;COUNT=3"}}}, m_time->now()));
        const QString occurrence
            = id + "_" + start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QTRY_VERIFY(isListed(list, occurrence));
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(endTimerOf(occurrence), start.addSecs(15 * 60));

        m_fetches->covers = [](const QDateTime &, const QDateTime &) { return true; };
        m_fetches->gate.fire();
        m_loop->google.modifyEvent(
            team, id, changed({{"recurrence", QJsonValue::Null}}, m_time->now().addSecs(60)));
        QTRY_COMPARE(m_notifications.size(), 3);
        QTRY_VERIFY(m_fetches->held > 0);
        QTRY_VERIFY(!list.isLoading());

        m_time->advanceTo(start.addSecs(15 * 60));
        QTRY_COMPARE(m_loop->google.requestsTo("DELETE", occurrence).size(), 1);
        QTRY_VERIFY(!list.isLoading());
        QCOMPARE(deletes(m_loop->google), 1);
        QCOMPARE(m_loop->google.event(team, id).value("status").toString(), "confirmed");
        QVERIFY(list.alertType()->isSet());
        QCOMPARE(list.alertType()->value()->carriedError()->code, 503);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // "This and following" splits a series: the later part is a series of its own whose id
    // begins with the first part's. Deleting the first part leaves the later part listed and
    // reminded.
    void aSplitSeriesKeepsItsLaterPart()
    {
        awayFromMidnight();
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const auto key = occurrenceKey;
        const QDateTime first = m_time->now().addSecs(20 * 60);
        const QString series
            = m_loop->google.addEvent(team, hourly(first, "Hourly")).value("id").toString();
        QTRY_VERIFY(isListed(list, series + "_" + key(first.addSecs(3600))));
        QTRY_VERIFY(!list.isLoading());

        // Split at the second occurrence, as Google does it.
        const QDateTime second = first.addSecs(3600);
        const QString laterPart = splitHourly(series, first, second, second);
        const QString laterOccurrence = laterPart + "_" + key(second);
        QTRY_VERIFY(isListed(list, laterOccurrence));
        QTRY_VERIFY(!isListed(list, series + "_" + key(second)));
        QTRY_VERIFY(!list.isLoading());

        // The first part is deleted: its occurrence goes, the later part stays.
        const int told = int(m_notifications.size());
        m_loop->google.deleteEvent(team, series);
        QTRY_COMPARE(int(m_notifications.size()), told + 1);
        QTRY_VERIFY(!isListed(list, series + "_" + key(first)));
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(isListed(list, laterOccurrence));
        QVERIFY(isListed(list, laterPart + "_" + key(second.addSecs(3600))));
        QVERIFY(m_timers.pair(laterOccurrence)->notificationTimer);

        m_time->advanceTo(second.addSecs(-10 * 60));
        QVERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, laterOccurrence);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A snoozed reminder outlives a restart: over the same database it comes at its snoozed
    // moment, or at once when that passed while Tolvo was closed and the meeting is still to
    // come.
    void aSnoozeOutlivesARestart_data()
    {
        QTest::addColumn<int>("closedMinutes");
        QTest::addColumn<int>("comesAfterMinutes"); // after the start
        QTest::newRow("back before its moment") << 1 << 4;
        QTest::newRow("moment passed while closed") << 10 << 0;
    }
    void aSnoozeOutlivesARestart()
    {
        QFETCH(int, closedMinutes);
        QFETCH(int, comesAfterMinutes);
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);

        const QDateTime start = m_time->now().addSecs(40 * 60);
        QJsonObject review = timed(start, 30);
        review.insert("summary", "Review");
        const QString id = m_loop->google.addEvent(team, review).value("id").toString();
        QTRY_VERIFY(isListed(*list, id));
        m_time->advanceTo(start.addSecs(-30 * 60));
        QCOMPARE(list->notificationStatus().event->id, id);
        list->snooze(SnoozeTime::fiveMinutes, *list->notificationStatus().event);
        QVERIFY(list->notificationStatus().isIdle());

        restart(main, list, std::chrono::minutes(closedMinutes));
        QTRY_VERIFY(isListed(*list, id));
        if (comesAfterMinutes > 0) {
            QVERIFY(list->notificationStatus().isIdle());
            m_time->advanceTo(m_time->now().addSecs(60 * comesAfterMinutes - 1));
            QVERIFY(list->notificationStatus().isIdle());
            m_time->advanceTo(m_time->now().addSecs(1));
        }
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(list->notificationStatus().event->id, id);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A snoozed meeting is moved on Google before its snooze comes: the reminder shows it as the
    // list holds it. Five minutes keep their moment; "until the event" waits for the new start.
    void aSnoozeShowsTheMeetingAsItIsNow_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("five minutes") << int(SnoozeTime::fiveMinutes);
        QTest::newRow("until the event") << int(SnoozeTime::untilEvent);
    }
    void aSnoozeShowsTheMeetingAsItIsNow()
    {
        QFETCH(int, choice);
        awayFromMidnight();
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        QDateTime start;
        const QString id = remindedMeeting(list, start);
        QVERIFY(!id.isEmpty());
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime(choice), *list.notificationStatus().event);

        const QDateTime moved = start.addSecs(2 * 3600);
        m_loop->google.modifyEvent(team, id, changed(timed(moved, 30), m_time->now()));
        QTRY_COMPARE(list.eventsModel().first()->event().start, std::optional(moved));
        const QDateTime comes
            = SnoozeTime(choice) == SnoozeTime::untilEvent ? moved : snoozedAt.addSecs(5 * 60);
        if (SnoozeTime(choice) == SnoozeTime::untilEvent) {
            // Nothing at the old start; the moved meeting is reminded anew before its start.
            m_time->advanceTo(start);
            QVERIFY(list.notificationStatus().isIdle());
            m_time->advanceTo(moved.addSecs(-30 * 60));
            QCOMPARE(list.notificationStatus().event->start, std::optional(moved));
            list.setNotificationStatus(NotificationStatus::idle());
        }
        m_time->advanceTo(comes.addSecs(-1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(comes);
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, id);
        QCOMPARE(list.notificationStatus().event->start, std::optional(moved));
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // Signed out with a snooze and the marks of reminders that came: nothing of them is left,
    // in memory or in the database. The next account, invited to the same meeting, gets its own
    // reminder of it (its moment has passed, the meeting is still to come) and never the first
    // account's snooze.
    void aSignedOutAccountsRemindersNeverReachTheNext()
    {
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);
        QDateTime start;
        const QString id = remindedMeeting(*list, start);
        QVERIFY(!id.isEmpty());
        list->snooze(SnoozeTime::fiveMinutes, *list->notificationStatus().event);
        QCOMPARE(reminderRows(), 1);

        QSignalSpy finished(main.get(), &MainViewModel::logoutFinished);
        main->logout();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_timers.pendingTimerCount(), std::size_t(0));
        QCOMPARE(reminderRows(), 0);
        // The window goes back to onboarding.
        list.reset();
        main.reset();
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));

        main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);
        QTRY_VERIFY(isListed(*list, id));
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(list->notificationStatus().event->id, id);
        list->setNotificationStatus(NotificationStatus::idle());
        m_time->advanceTo(start.addSecs(-20 * 60));
        QVERIFY(list->notificationStatus().isIdle());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // Unfollowing the calendar withdraws the snooze of its meeting with its reminders.
    void anUnfollowedCalendarsSnoozeNeverComes()
    {
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        QDateTime start;
        const QString id = remindedMeeting(list, start);
        QVERIFY(!id.isEmpty());
        list.snooze(SnoozeTime::fiveMinutes, *list.notificationStatus().event);

        main.toggleCalendar(main.calendars().first());
        QTRY_VERIFY(list.currentHandleCalendars().isEmpty());
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(!isListed(list, id));
        QVERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        m_time->advanceTo(start.addSecs(-20 * 60));
        QVERIFY(list.notificationStatus().isIdle());
        QCOMPARE(m_timers.pendingTimerCount(), std::size_t(0));
    }

    // A sign-out whose journal of failed copies cannot be emptied (another process holds a read
    // transaction, so the log cannot be truncated) fails before it stops anything: the user stays
    // signed in, nothing is said, and live sync goes on.
    void aSignOutThatCannotEmptyTheJournalKeepsLiveSync()
    {
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        const QString first = addMeeting(m_time->now().addSecs(3 * 3600), 30);
        QTRY_VERIFY(isListed(list, first));
        // Its last copy failed and waits in the journal.
        const PendingCopy pending {first, team, list.eventsModel().first()->event().toJson(), 1,
            m_time->now().addSecs(3600)};
        QVERIFY(m_loop->database.storePendingCopy(pending));
        const auto reader = databaseReader();
        QVERIFY(reader);
        QVERIFY(reader->execute("BEGIN"));
        QVERIFY(reader->query("SELECT * FROM \"copyJournal\""));

        QSignalSpy finished(&main, &MainViewModel::logoutFinished);
        main.logout();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(reader->execute("COMMIT"));
        QCOMPARE(m_signOuts, 0);
        QVERIFY(main.isSyncing());
        QVERIFY(!main.alertType()->isSet());
        QCOMPARE(m_loop->rows().size(), 1);
        QCOMPARE(m_loop->database.pendingCopies().value().size(), 1);
        QVERIFY(m_loop->session->isListening(team));

        // A meeting added elsewhere afterwards still reaches the list.
        const QString later = addMeeting(m_time->now().addSecs(4 * 3600), 30);
        QTRY_VERIFY(isListed(list, later));
        QVERIFY(!list.alertType()->isSet());
    }

    // A snoozed meeting is moved on Google while Tolvo is closed, and Tolvo comes back after the
    // meeting's old end: the snooze still comes, for the meeting as it is now. Five minutes,
    // whose moment passed meanwhile, come at once; "until the event" comes at the new start,
    // after the moved meeting's own reminder.
    void aSnoozeOfAMeetingMovedWhileClosedStillComes_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("five minutes") << int(SnoozeTime::fiveMinutes);
        QTest::newRow("until the event") << int(SnoozeTime::untilEvent);
    }
    void aSnoozeOfAMeetingMovedWhileClosedStillComes()
    {
        QFETCH(int, choice);
        awayFromMidnight();
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);
        QDateTime start;
        const QString id = remindedMeeting(*list, start);
        QVERIFY(!id.isEmpty());
        list->snooze(SnoozeTime(choice), *list->notificationStatus().event);

        const QDateTime moved = start.addSecs(2 * 3600);
        restart(main, list, std::chrono::minutes(70), [&] {
            QJsonObject later = changed(timed(moved, 30), m_time->now());
            later.insert("summary", "Review, later");
            m_loop->google.modifyEvent(team, id, later);
        });
        QVERIFY(m_time->now() > start.addSecs(30 * 60));
        QTRY_COMPARE(list->eventsModel().first()->event().start, std::optional(moved));
        if (SnoozeTime(choice) == SnoozeTime::untilEvent) {
            QVERIFY(list->notificationStatus().isIdle());
            m_time->advanceTo(moved.addSecs(-30 * 60));
            QCOMPARE(list->notificationStatus().event->id, id);
            list->setNotificationStatus(NotificationStatus::idle());
            m_time->advanceTo(moved.addSecs(-1));
            QVERIFY(list->notificationStatus().isIdle());
            m_time->advanceTo(moved);
        }
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(list->notificationStatus().event->id, id);
        QCOMPARE(list->notificationStatus().event->start, std::optional(moved));
        QCOMPARE(
            list->notificationStatus().event->summary, std::optional<QString>("Review, later"));
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // The snoozed occurrence of an hourly series is moved a quarter of an hour later (or five
    // minutes earlier, or forty minutes later) and renamed with the whole series: the moved
    // occurrence has another original start (and another id), yet the snooze comes for it, as it
    // is now; "until the event" at its moved start, neither late nor early. Also when the snooze
    // was chosen on the reminder shown before the move, after the list had reloaded with it
    // (stale), and when Google's instance ids name nothing (new ones after every change): moved,
    // it comes at its moved place, and renamed only, for itself.
    void aSnoozedOccurrenceFollowsItsSeries_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("shift"); // minutes
        QTest::addColumn<int>("chosenOn");
        QTest::addColumn<bool>("opaqueIds");
        const int five = int(SnoozeTime::fiveMinutes);
        const int untilEvent = int(SnoozeTime::untilEvent);
        const int fresh = int(ChosenOn::fresh);
        const int stale = int(ChosenOn::stale);
        QTest::newRow("moved, five minutes") << five << 15 << fresh << false;
        QTest::newRow("moved, until the event") << untilEvent << 15 << fresh << false;
        QTest::newRow("moved earlier, until the event") << untilEvent << -5 << fresh << false;
        QTest::newRow("chosen on a stale reminder, five minutes") << five << 40 << stale << false;
        QTest::newRow("chosen on a stale reminder, until the event")
            << untilEvent << 40 << stale << false;
        QTest::newRow("opaque ids, moved 40 minutes, five minutes") << five << 40 << fresh << true;
        QTest::newRow("opaque ids, moved 40 minutes, until the event")
            << untilEvent << 40 << fresh << true;
        QTest::newRow("opaque ids, renamed only") << five << 0 << fresh << true;
        QTest::newRow("reminded after the displayed days alone were listed again")
            << five << 40 << int(ChosenOn::displayedAgain) << true;
        QTest::newRow("chosen on the snooze that came")
            << five << 40 << int(ChosenOn::cameBack) << true;
        QTest::newRow("another followed calendar's series too")
            << five << 40 << int(ChosenOn::othersSeriesToo) << true;
        QTest::newRow("another followed calendar's masters refused")
            << five << 40 << int(ChosenOn::othersMastersRefused) << true;
    }
    void aSnoozedOccurrenceFollowsItsSeries()
    {
        QFETCH(int, choice);
        QFETCH(int, shift);
        QFETCH(int, chosenOn);
        QFETCH(bool, opaqueIds);
        const auto on = ChosenOn(chosenOn);
        const bool untilEvent = SnoozeTime(choice) == SnoozeTime::untilEvent;
        m_loop->google.setOpaqueInstanceIds(opaqueIds);
        awayFromMidnight();
        const QString own = QStringLiteral("me@example.com");
        const bool others = on == ChosenOn::othersSeriesToo || on == ChosenOn::othersMastersRefused;
        if (others)
            m_loop->google.addCalendar(own, QStringLiteral("Me"), QStringLiteral("#9fe1e7"));
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime first = m_time->now().addSecs(20 * 60);
        if (others) {
            // A series of its own, whose masters are asked for (and refused).
            if (on == ChosenOn::othersMastersRefused)
                m_mastersRefusedFor = {own};
            m_loop->google.addEvent(own, hourly(first.addSecs(3 * 3600), "Theirs"));
            toggle(main, own);
            QTRY_COMPARE(list.currentHandleCalendars().size(), 2);
            QTRY_VERIFY(!list.isLoading());
        }
        const QString series
            = m_loop->google.addEvent(team, hourly(first, "Hourly")).value("id").toString();
        const QDateTime second = first.addSecs(3600);
        const QDateTime takesPlace = second.addSecs(shift * 60);
        QTRY_VERIFY(!listedAt(list, series, second).isEmpty());
        QTRY_VERIFY(!list.isLoading());
        const QString snoozed = listedAt(list, series, second);
        if (on == ChosenOn::displayedAgain) {
            // The same days looked at again: only they are listed again, with no masters.
            list.selectView(list.selectedView());
            QTRY_VERIFY(list.isLoading());
            QTRY_VERIFY(!list.isLoading());
            QVERIFY(isListed(list, snoozed));
        }
        m_time->advanceTo(first.addSecs(-10 * 60));
        list.setNotificationStatus(NotificationStatus::idle());
        m_time->advanceTo(second.addSecs(-10 * 60));
        QCOMPARE(list.notificationStatus().event->id, snoozed);
        GoogleCalendarEvent shown = *list.notificationStatus().event;
        QDateTime snoozedAt = m_time->now();
        if (on == ChosenOn::cameBack) {
            // Snoozed once; what comes is snoozed again.
            list.snooze(SnoozeTime::fiveMinutes, shown);
            m_time->advanceTo(snoozedAt.addSecs(5 * 60));
            QTRY_VERIFY(!list.notificationStatus().isIdle());
            QCOMPARE(list.notificationStatus().event->id, snoozed);
            shown = *list.notificationStatus().event;
            snoozedAt = m_time->now();
        }
        const auto move = [&] {
            QJsonObject moved = changed(timed(first.addSecs(shift * 60), 15), m_time->now());
            moved.insert("summary", "Hourly, later");
            m_loop->google.modifyEvent(team, series, moved);
        };
        if (on == ChosenOn::stale) {
            // The list reloads with the moved series while the reminder still shows the old one.
            move();
            QTRY_VERIFY(!listedAt(list, series, takesPlace).isEmpty());
            QTRY_VERIFY(!list.isLoading());
            list.snooze(SnoozeTime(choice), shown);
        } else {
            list.snooze(SnoozeTime(choice), shown);
            move();
        }
        QTRY_VERIFY(isListedAs(list, series, takesPlace, "Hourly, later"));
        QTRY_VERIFY(!list.isLoading());
        const QString replacement = listedAt(list, series, takesPlace);
        if (shift != 0)
            QVERIFY(!isListed(list, snoozed));
        if (opaqueIds && shift != 0)
            QVERIFY(replacement != snoozed);
        if (untilEvent) {
            // Nothing at the old start; the moved occurrence's own reminder comes before its own
            // (at once when its moment has passed).
            if (takesPlace > second) {
                m_time->advanceTo(second);
                QVERIFY(list.notificationStatus().isIdle());
            }
            m_time->advanceTo(std::max(m_time->now(), takesPlace.addSecs(-10 * 60)));
            QTRY_VERIFY(!list.notificationStatus().isIdle());
            QCOMPARE(list.notificationStatus().event->id, replacement);
            list.setNotificationStatus(NotificationStatus::idle());
        }
        const QDateTime comes = untilEvent ? takesPlace : snoozedAt.addSecs(5 * 60);
        m_time->advanceTo(comes.addSecs(-1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(comes);
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, replacement);
        QCOMPARE(list.notificationStatus().event->start, std::optional(takesPlace));
        QCOMPARE(list.notificationStatus().event->summary, std::optional<QString>("Hourly, later"));
        QTRY_VERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // The organiser moves the first date of a series by whole periods (a daily one a day or two
    // later, a weekly one a week, an all-day daily one a day) while one of its occurrences is
    // snoozed: that occurrence is still listed under its own original start, and the snooze
    // comes for it (five minutes on, or at its own start), never for the one the shift of the
    // first date lands on.
    void aSnoozeStaysWithItsOccurrenceWhenTheFirstDateMovesByWholePeriods_data()
    {
        QTest::addColumn<int>("periodDays");
        QTest::addColumn<int>("shiftDays");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<int>("choice");
        const int five = int(SnoozeTime::fiveMinutes);
        const int untilEvent = int(SnoozeTime::untilEvent);
        QTest::newRow("daily, a day later, five minutes") << 1 << 1 << false << five;
        QTest::newRow("daily, a day later, until the event") << 1 << 1 << false << untilEvent;
        QTest::newRow("daily, two days later, five minutes") << 1 << 2 << false << five;
        QTest::newRow("weekly, a week later, until the event") << 7 << 7 << false << untilEvent;
        QTest::newRow("all day daily, a day later, five minutes") << 1 << 1 << true << five;
        QTest::newRow("all day daily, a day later, until the event")
            << 1 << 1 << true << untilEvent;
    }
    void aSnoozeStaysWithItsOccurrenceWhenTheFirstDateMovesByWholePeriods()
    {
        QFETCH(int, periodDays);
        QFETCH(int, shiftDays);
        QFETCH(bool, allDay);
        QFETCH(int, choice);
        const bool untilEvent = SnoozeTime(choice) == SnoozeTime::untilEvent;
        awayFromMidnight();
        // Tomorrow in the displayed month.
        if (m_time->now().date().addDays(1).month() != m_time->now().date().month())
            m_time->advanceTo(QDateTime(m_time->now().date().addDays(1), QTime(6, 0), Qt::UTC));
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        // The snoozed one is the next: today's in twenty minutes, or tomorrow's all day.
        const QDateTime place = allDay
            ? QDateTime(m_time->now().date().addDays(1), QTime(0, 0), Qt::UTC)
            : m_time->now().addSecs(20 * 60);
        const auto seriesFrom = [&](const QDateTime &firstStart) {
            QJsonObject series;
            if (allDay) {
                series
                    = {{"start", QJsonObject {{"date", firstStart.date().toString(Qt::ISODate)}}},
                        {"end",
                            QJsonObject {
                                {"date", firstStart.date().addDays(1).toString(Qt::ISODate)}}}};
            } else {
                series = timed(firstStart, 15);
            }
            series.insert("recurrence",
                QJsonArray {
                    QStringLiteral("RRULE:FREQ=DAILY;INTERVAL=%1;COUNT=8").arg(periodDays)});
            return series;
        };
        QJsonObject series = seriesFrom(place.addDays(-3 * periodDays));
        series.insert("summary", "Series");
        series.insert("reminders",
            QJsonObject {{"useDefault", false},
                {"overrides", QJsonArray {QJsonObject {{"method", "popup"}, {"minutes", 10}}}}});
        const QString id = m_loop->google.addEvent(team, series).value("id").toString();
        QTRY_VERIFY(!listedAt(list, id, place).isEmpty());
        QTRY_VERIFY(!list.isLoading());
        m_time->advanceTo(place.addSecs(-10 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        const GoogleCalendarEvent snoozed = *list.notificationStatus().event;
        QCOMPARE(snoozed.recurringEventId, std::optional(id));
        QCOMPARE(snoozed.originalStartTime, std::optional(place));
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime(choice), snoozed);

        QJsonObject moved = seriesFrom(place.addDays(-3 * periodDays + shiftDays));
        moved.insert("summary", "Series, moved");
        m_loop->google.modifyEvent(team, id, changed(moved, m_time->now()));
        // The reload has the moved series, the snoozed occurrence in it.
        QTRY_VERIFY(isListedAs(list, id, place, "Series, moved"));
        QTRY_VERIFY(!list.isLoading());

        const QDateTime comes = untilEvent ? place : snoozedAt.addSecs(5 * 60);
        m_time->advanceTo(comes.addSecs(-1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(comes);
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->originalStartTime, std::optional(place));
        QCOMPARE(list.notificationStatus().event->id, snoozed.id);
        list.setNotificationStatus(NotificationStatus::idle());
        // Nothing more of the snooze: none at the start of the one the shift lands on.
        QTRY_VERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // "Office day", an all-day series, is snoozed on tomorrow's reminder at 23:30 in one zone,
    // and Tolvo starts again in another before the snooze comes: there too it comes for
    // tomorrow's occurrence (or, when the series moved meanwhile so that none is on that day,
    // for the one its shift took it to), five minutes on or at that occurrence's start there;
    // never for today's, which in a zone further west began the evening the reminder showed.
    void anAllDaySnoozeKeepsItsDayAcrossAZoneChange_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("month"); // of the snooze: 7 summer, 1 winter
        QTest::addColumn<int>("period"); // days
        QTest::addColumn<int>("shift"); // days the series' first date moved while closed
        QTest::addColumn<int>("choice");
        // Instance ids that name nothing readable, new once the series moves: only the day
        // Google gives an occurrence tells which one the snooze was for.
        QTest::addColumn<bool>("opaqueIds");
        const int five = int(SnoozeTime::fiveMinutes);
        const int untilEvent = int(SnoozeTime::untilEvent);
        const QByteArray berlin = "Europe/Berlin";
        const QByteArray newYork = "America/New_York";
        QTest::newRow("daily, Berlin to New York, summer, five minutes")
            << berlin << newYork << 7 << 1 << 0 << five << false;
        QTest::newRow("daily, Berlin to New York, summer, until the event")
            << berlin << newYork << 7 << 1 << 0 << untilEvent << false;
        QTest::newRow("daily, Berlin to New York, winter, until the event")
            << berlin << newYork << 1 << 1 << 0 << untilEvent << false;
        QTest::newRow("daily, London to Reykjavik, summer, five minutes")
            << QByteArray("Europe/London") << QByteArray("Atlantic/Reykjavik") << 7 << 1 << 0
            << five << false;
        QTest::newRow("daily, moved a day later, Berlin to New York, winter, five minutes")
            << berlin << newYork << 1 << 1 << 1 << five << false;
        QTest::newRow("weekly, Berlin to New York, winter, five minutes")
            << berlin << newYork << 1 << 7 << 0 << five << false;
        QTest::newRow("weekly, moved a day later, Berlin to New York, summer, until the event")
            << berlin << newYork << 7 << 7 << 1 << untilEvent << false;
        QTest::newRow("daily, New York to Berlin, winter, five minutes")
            << newYork << berlin << 1 << 1 << 0 << five << false;
        QTest::newRow("daily, New York to Berlin, summer, until the event (begun there)")
            << newYork << berlin << 7 << 1 << 0 << untilEvent << false;
        QTest::newRow("daily, Berlin to Lagos (same offset), winter, until the event")
            << berlin << QByteArray("Africa/Lagos") << 1 << 1 << 0 << untilEvent << false;
        const QByteArray tokyo = "Asia/Tokyo";
        const QByteArray losAngeles = "America/Los_Angeles";
        QTest::newRow("daily, Tokyo to Los Angeles, summer, until the event")
            << tokyo << losAngeles << 7 << 1 << 0 << untilEvent << false;
        QTest::newRow("daily, Los Angeles to Tokyo, winter, five minutes (begun there)")
            << losAngeles << tokyo << 1 << 1 << 0 << five << false;
        QTest::newRow("opaque ids, daily, Berlin to New York, summer, five minutes")
            << berlin << newYork << 7 << 1 << 0 << five << true;
        QTest::newRow("opaque ids, daily, moved a day later, Berlin to New York, until the event")
            << berlin << newYork << 1 << 1 << 1 << untilEvent << true;
        QTest::newRow("opaque ids, weekly, moved two days later, Tokyo to Los Angeles")
            << tokyo << losAngeles << 7 << 7 << 2 << five << true;
        QTest::newRow("opaque ids, weekly, moved a day later, New York to Berlin, five minutes")
            << newYork << berlin << 1 << 7 << 1 << five << true;
    }
    void anAllDaySnoozeKeepsItsDayAcrossAZoneChange()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, month);
        QFETCH(int, period);
        QFETCH(int, shift);
        QFETCH(int, choice);
        QFETCH(bool, opaqueIds);
        m_loop->google.setOpaqueInstanceIds(opaqueIds);
        const QTimeZone there(from);
        const QTimeZone here(to);
        // Noon of the 14th of the season's next month, where the user is.
        QDate today(m_time->now().date().year(), month, 14);
        if (today <= m_time->now().date().addDays(1))
            today = today.addYears(1);
        m_time->close();
        m_zone = there;
        m_time->advanceTo(QDateTime(today, QTime(12, 0), there));
        openScope();
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);

        const QDate tomorrow = today.addDays(1);
        const auto officeDays = [&](const QDate &first) {
            QJsonObject times {{"start", QJsonObject {{"date", first.toString(Qt::ISODate)}}},
                {"end", QJsonObject {{"date", first.addDays(1).toString(Qt::ISODate)}}}};
            times.insert("recurrence",
                QJsonArray {QStringLiteral("RRULE:FREQ=DAILY;INTERVAL=%1;COUNT=8").arg(period)});
            return times;
        };
        const QDate first = tomorrow.addDays(-3 * period);
        QJsonObject office = officeDays(first);
        office.insert("summary", "Office day");
        const QString series = m_loop->google.addEvent(team, office).value("id").toString();
        QTRY_VERIFY(!listedOn(*list, series, tomorrow).isEmpty());
        QTRY_VERIFY(!list->isLoading());
        // Tomorrow's reminder, half an hour before its day begins there.
        m_time->advanceTo(tomorrow.startOfDay(there).addSecs(-30 * 60));
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(dayOf(*list->notificationStatus().event), std::optional(tomorrow));
        const QDateTime snoozedAt = m_time->now();
        list->snooze(SnoozeTime(choice), *list->notificationStatus().event);

        restart(main, list, std::chrono::seconds(60), [&] {
            m_zone = here;
            if (shift != 0) {
                QJsonObject moved = officeDays(first.addDays(shift));
                moved.insert("summary", "Office day, moved");
                m_loop->google.modifyEvent(team, series, changed(moved, m_time->now()));
            }
        });
        const QDate comesFor = shift % period == 0 ? tomorrow : tomorrow.addDays(shift);
        QTRY_VERIFY(!listedOn(*list, series, comesFor).isEmpty());
        QCoreApplication::processEvents();
        const QDateTime start = comesFor.startOfDay(here);
        const bool untilEvent = SnoozeTime(choice) == SnoozeTime::untilEvent;
        const QDateTime comes
            = untilEvent ? std::max(start, m_time->now()) : snoozedAt.addSecs(300);
        if (comes > m_time->now()) {
            QVERIFY(list->notificationStatus().isIdle());
            // Its own reminder there, when that comes first.
            const QDateTime reminder = start.addSecs(-30 * 60);
            if (reminder > m_time->now() && reminder < comes) {
                m_time->advanceTo(reminder);
                QTRY_VERIFY(!list->notificationStatus().isIdle());
                QCOMPARE(dayOf(*list->notificationStatus().event), std::optional(comesFor));
                list->setNotificationStatus(NotificationStatus::idle());
            }
            m_time->advanceTo(comes.addSecs(-1));
            QCoreApplication::processEvents();
            QVERIFY(list->notificationStatus().isIdle());
            m_time->advanceTo(comes);
        }
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(dayOf(*list->notificationStatus().event), std::optional(comesFor));
        QCOMPARE(list->notificationStatus().event->recurringEventId, std::optional(series));
        list->setNotificationStatus(NotificationStatus::idle());
        QTRY_VERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // What a push that reloads costs for the one followed calendar: its change listing, then
    // the displayed period and the upcoming weeks, and the series masters only while an
    // occurrence is listed, asked for no more than what tells a master and its start.
    void aPushAsksForTheMastersOnlyWhereAnOccurrenceIsListed()
    {
        awayFromMidnight();
        // A meeting beyond the list's reach, changed: the list reloads to find out where it went.
        // Besides the pushed calendar's change listing, the reload's own listings count. Single
        // meetings listed in the displayed days and the upcoming weeks are no occurrences: a
        // calendar that lists only those costs no masters listing.
        const QString far = addMeeting(m_time->now().addDays(60), 30);
        addMeeting(m_time->now().addSecs(3 * 3600), 30);
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        int changes = 0;
        const auto pushCosts = [&] {
            m_loop->google.clearLog();
            const qsizetype told = m_notifications.size();
            m_loop->google.modifyEvent(team, far,
                changed({{"summary", QStringLiteral("Far %1").arg(++changes)}}, m_time->now()));
            (void)QTest::qWaitFor([&] { return m_notifications.size() > told; }, 5000);
            (void)QTest::qWaitFor(
                [&] { return m_loop->google.requestsTo("GET", "events").size() >= 3; }, 5000);
            (void)QTest::qWaitFor([&] { return !list.isLoading(); }, 5000);
            QList<QUrlQuery> queries;
            for (const auto &request : m_loop->google.requestsTo("GET", "events")) {
                if (!request.query.hasQueryItem("syncToken"))
                    queries.append(request.query);
            }
            return queries;
        };

        const QList<QUrlQuery> alone = pushCosts();
        QCOMPARE(alone.size(), 2);
        QVERIFY(std::all_of(alone.cbegin(), alone.cend(),
            [](const QUrlQuery &query) { return query.queryItemValue("singleEvents") == "true"; }));

        const QString series
            = m_loop->google.addEvent(team, hourly(m_time->now().addSecs(2 * 3600), "Hourly"))
                  .value("id")
                  .toString();
        QTRY_VERIFY(!listedAt(list, series, m_time->now().addSecs(2 * 3600)).isEmpty());
        QTRY_VERIFY(!list.isLoading());
        const QList<QUrlQuery> withSeries = pushCosts();
        QCOMPARE(withSeries.size(), 3);
        const auto masters = std::find_if(withSeries.cbegin(), withSeries.cend(),
            [](const QUrlQuery &query) { return !query.hasQueryItem("singleEvents"); });
        QVERIFY(masters != withSeries.cend());
        QCOMPARE(masters->queryItemValue("fields", QUrl::FullyDecoded),
            QStringLiteral("items(id,start,recurrence),nextPageToken"));
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // The day's reload shows the moved occurrence while the upcoming weeks' masters listing
    // fails: the reminders are armed all the same, and a snooze of the moved occurrence comes
    // for it once the masters answer again, not for the place a second shift would give.
    void aSnoozeChosenWhileTheMastersFailComesForItsOccurrence_data()
    {
        QTest::addColumn<int>("shift"); // minutes
        QTest::newRow("moved 20 minutes") << 20;
        QTest::newRow("moved 60 minutes") << 60;
    }
    void aSnoozeChosenWhileTheMastersFailComesForItsOccurrence()
    {
        QFETCH(int, shift);
        awayFromMidnight();
        const QString far = addMeeting(m_time->now().addDays(60), 30);
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);

        const QDateTime first = m_time->now().addSecs(20 * 60);
        QJsonObject recurring = hourly(first, "Hourly", 6);
        const QString series = m_loop->google.addEvent(team, recurring).value("id").toString();
        const QDateTime second = first.addSecs(3600);
        QTRY_VERIFY(!listedAt(list, series, second).isEmpty());
        QTRY_VERIFY(!list.isLoading());
        m_time->advanceTo(first.addSecs(-10 * 60));
        list.setNotificationStatus(NotificationStatus::idle());

        m_mastersFail = true;
        const int masters = m_mastersAsked;
        m_loop->google.modifyEvent(
            team, series, changed(timed(first.addSecs(60 * shift), 15), m_time->now()));
        const QDateTime moved = second.addSecs(60 * shift);
        QTRY_VERIFY(!listedAt(list, series, moved).isEmpty());
        QTRY_VERIFY(m_mastersAsked > masters);
        QTRY_VERIFY(!list.isLoading());
        // The moved first one's reminder, then the snoozed one's.
        m_time->advanceTo(first.addSecs(60 * (shift - 10)));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        list.setNotificationStatus(NotificationStatus::idle());
        m_time->advanceTo(moved.addSecs(-10 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->originalStartTime, std::optional(moved));
        const QString snoozed = list.notificationStatus().event->id;
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime::fiveMinutes, *list.notificationStatus().event);

        // The masters answer again at the next reload (a change beyond the list's reach).
        m_mastersFail = false;
        const int answered = m_mastersAnswered;
        m_loop->google.modifyEvent(team, far, changed({{"summary", "Far"}}, m_time->now()));
        QTRY_VERIFY(m_mastersAnswered > answered);
        QTRY_VERIFY(!list.isLoading());
        m_time->advanceTo(snoozedAt.addSecs(5 * 60 - 1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(snoozedAt.addSecs(5 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, snoozed);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A series changes after one of its occurrences was snoozed for five minutes: the snooze
    // comes for the occurrence at the very place the change moved it to, or for none, however
    // near in time a neighbour lies; the neighbours keep their own reminders. An occurrence
    // split off with "this and following" went to another series, which nothing documented
    // ties to the first: its snooze is nobody's. A snooze kept across a restart follows its
    // series moved after it.
    void aSnoozeComesForTheOccurrenceAtItsVeryPlaceOrNone_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("hourly, moved 40 minutes later") << int(SeriesChange::hourlyLater40);
        QTest::newRow("daily, moved 13 hours earlier (it has ended)")
            << int(SeriesChange::dailyEarlier13h);
        QTest::newRow("excluded while running") << int(SeriesChange::excluded);
        QTest::newRow("deleted while closed") << int(SeriesChange::deletedWhileClosed);
        QTest::newRow("split, the later part 90 minutes later: nobody's")
            << int(SeriesChange::split90);
        QTest::newRow("hourly, moved 40 minutes later after a restart")
            << int(SeriesChange::laterAfterRestart40);
        QTest::newRow("daily in its own zone, two days and 30 minutes later across a change")
            << int(SeriesChange::ownZoneAcrossChange);
    }
    void aSnoozeComesForTheOccurrenceAtItsVeryPlaceOrNone()
    {
        QFETCH(int, change);
        const auto how = SeriesChange(change);
        const bool ownZone = how == SeriesChange::ownZoneAcrossChange;
        const bool daily = how == SeriesChange::dailyEarlier13h || ownZone;
        awayFromMidnight();
        // Two days on in the displayed month.
        if (ownZone && m_time->now().date().addDays(2).month() != m_time->now().date().month())
            m_time->advanceTo(QDateTime(m_time->now().date().addDays(3), QTime(6, 0), Qt::UTC));
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);

        const auto key = occurrenceKey;
        const QDateTime first = m_time->now().addSecs(20 * 60);
        QJsonObject recurring = hourly(first, "Series");
        // In its own zone: daily on the wall time there from the day before its last
        // daylight-saving change, moved to two days and half an hour later across it.
        const QTimeZone newYork("America/New_York");
        const QDate lastChange = newYork.previousTransition(m_time->now().addDays(-2))
                                     .atUtc.toTimeZone(newYork)
                                     .date();
        const QTime wall = first.toTimeZone(newYork).time();
        const auto zoned = [&](const QDateTime &start) {
            QJsonObject times = timed(start, 15);
            for (const char *edge : {"start", "end"}) {
                QJsonObject time = times.value(edge).toObject();
                time.insert("timeZone", "America/New_York");
                times.insert(edge, time);
            }
            return times;
        };
        if (ownZone) {
            const QJsonObject times = zoned(QDateTime(lastChange.addDays(-1), wall, newYork));
            recurring.insert("start", times.value("start"));
            recurring.insert("end", times.value("end"));
            recurring.insert("recurrence", QJsonArray {"RRULE:FREQ=DAILY;COUNT=400"});
        } else if (daily) {
            recurring.insert("recurrence", QJsonArray {"RRULE:FREQ=DAILY;COUNT=4"});
        } else {
            // Each lasts until a minute before the next: the one before still runs when the
            // snooze comes.
            recurring.insert("end", timed(first, 59).value("end"));
        }
        const QString series = m_loop->google.addEvent(team, recurring).value("id").toString();
        const QDateTime place = daily ? first : first.addSecs(3600);
        const QString snoozed = series + "_" + key(place);
        QTRY_VERIFY(isListed(*list, snoozed));
        QTRY_VERIFY(!list->isLoading());
        if (!daily) {
            m_time->advanceTo(first.addSecs(-10 * 60));
            list->setNotificationStatus(NotificationStatus::idle());
        }
        m_time->advanceTo(place.addSecs(-10 * 60));
        QCOMPARE(list->notificationStatus().event->id, snoozed);
        const QDateTime snoozedAt = m_time->now();
        list->snooze(SnoozeTime::fiveMinutes, *list->notificationStatus().event);

        QString takesPlace; // none: the snooze comes for nobody
        switch (how) {
        case SeriesChange::hourlyLater40:
        case SeriesChange::dailyEarlier13h: {
            const qint64 shift = daily ? -13 * 3600 : 40 * 60;
            m_loop->google.modifyEvent(
                team, series, changed(timed(first.addSecs(shift), daily ? 15 : 59), m_time->now()));
            if (!daily)
                takesPlace = series + "_" + key(place.addSecs(shift));
            break;
        }
        case SeriesChange::excluded:
            m_loop->google.modifyEvent(team, series,
                changed({{"recurrence",
                            QJsonArray {"RRULE:FREQ=HOURLY;COUNT=4", "EXDATE:" + key(place)}}},
                    m_time->now()));
            break;
        case SeriesChange::deletedWhileClosed:
            restart(main, list, std::chrono::seconds(60),
                [&] { m_loop->google.deleteEvent(team, snoozed); });
            break;
        case SeriesChange::split90: {
            const QString laterPart = splitHourly(series, first, place, place.addSecs(90 * 60));
            QTRY_VERIFY(isListed(*list, laterPart + "_" + key(place.addSecs(90 * 60))));
            break;
        }
        case SeriesChange::ownZoneAcrossChange: {
            m_loop->google.modifyEvent(team, series,
                changed(zoned(QDateTime(lastChange.addDays(1), wall.addSecs(30 * 60), newYork)),
                    m_time->now()));
            const QDateTime there = place.toTimeZone(newYork);
            takesPlace = series + "_"
                + key(QDateTime(there.date().addDays(2), there.time().addSecs(30 * 60), newYork));
            break;
        }
        case SeriesChange::laterAfterRestart40:
            restart(main, list, std::chrono::seconds(60));
            m_loop->google.modifyEvent(
                team, series, changed(timed(first.addSecs(40 * 60), 59), m_time->now()));
            takesPlace = series + "_" + key(place.addSecs(40 * 60));
            break;
        }
        QTRY_VERIFY(!isListed(*list, snoozed));
        if (!takesPlace.isEmpty())
            QTRY_VERIFY(isListed(*list, takesPlace));
        QTRY_VERIFY(!list->isLoading());
        const QDateTime comes = snoozedAt.addSecs(5 * 60);
        m_time->advanceTo(comes.addSecs(-1));
        QVERIFY(list->notificationStatus().isIdle());
        m_time->advanceTo(comes);
        if (takesPlace.isEmpty()) {
            QCoreApplication::processEvents();
            QVERIFY(list->notificationStatus().isIdle());
        } else {
            QTRY_VERIFY(!list->notificationStatus().isIdle());
            QCOMPARE(list->notificationStatus().event->id, takesPlace);
        }
        QTRY_VERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // A meeting is snoozed, then a later period is displayed: the list holds it only among the
    // upcoming weeks it reminds, and the snooze comes for it all the same. Postponed by five
    // weeks meanwhile, no followed calendar holds it within the list's reach any more, so no
    // snooze comes (it would show the old time) and none is kept.
    void aSnoozeOfAMeetingHeldOnlyInTheUpcomingWeeks_data()
    {
        QTest::addColumn<bool>("postponed");
        QTest::newRow("comes") << false;
        QTest::newRow("postponed out of reach: none") << true;
    }
    void aSnoozeOfAMeetingHeldOnlyInTheUpcomingWeeks()
    {
        QFETCH(bool, postponed);
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        QDateTime start;
        const QString id = remindedMeeting(list, start);
        QVERIFY(!id.isEmpty());
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime::fiveMinutes, *list.notificationStatus().event);
        list.pickDate(m_time->now().addDays(100));
        QTRY_COMPARE(list.selectedDate().date(), m_time->now().addDays(100).date());
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(!isListed(list, id));
        if (!postponed) {
            m_time->advanceTo(snoozedAt.addSecs(5 * 60 - 1));
            QVERIFY(list.notificationStatus().isIdle());
            m_time->advanceTo(snoozedAt.addSecs(5 * 60));
            QTRY_VERIFY(!list.notificationStatus().isIdle());
            QCOMPARE(list.notificationStatus().event->id, id);
            return;
        }

        m_loop->google.modifyEvent(team, id, changed(timed(start.addDays(35), 30), m_time->now()));
        QTRY_VERIFY(m_notifications.last().startsWith("Event updated"));
        // The change is told before the list takes it in: the list lets the meeting go then.
        QTRY_VERIFY(!list.meetingNow({id, std::nullopt}));
        QTRY_VERIFY(!list.isLoading());
        m_time->advanceTo(snoozedAt.addSecs(5 * 60));
        QCoreApplication::processEvents();
        QVERIFY(list.notificationStatus().isIdle());
        QVERIFY(m_loop->database.snoozes(m_time->now()).value().isEmpty());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // An invitation shows in the user's own calendar and in the followed team calendar under one
    // event id: unfollowing the team calendar keeps its snooze, as the meeting is still listed.
    void aMeetingInTwoCalendarsKeepsItsSnoozeWhenOneIsUnfollowed()
    {
        const QString own = QStringLiteral("me@example.com");
        m_loop->google.addCalendar(own, QStringLiteral("Me"), QStringLiteral("#9fe1e7"));
        MainViewModel main;
        main.startIfNeeded();
        QTRY_COMPARE(main.appState(), AppState::configured);
        MeetingsListViewModel list;
        QTRY_VERIFY(!list.isLoading());
        for (const QString &calendarId : {own, team}) {
            toggle(main, calendarId);
            QTRY_COMPARE(m_loop->subscribers(calendarId), std::size_t(1));
        }
        QTRY_COMPARE(list.currentHandleCalendars().size(), 2);
        QTRY_VERIFY(!list.isLoading());

        const QDateTime start = m_time->now().addSecs(40 * 60);
        QJsonObject invitation = timed(start, 30);
        invitation.insert("summary", "Invitation");
        const QString id = m_loop->google.addEvent(own, invitation).value("id").toString();
        invitation.insert("id", id);
        m_loop->google.addEvent(team, invitation);
        QTRY_COMPARE(m_notifications.size(), 2);
        QTRY_VERIFY(isListed(list, id));
        m_time->advanceTo(start.addSecs(-30 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, id);
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime::fiveMinutes, *list.notificationStatus().event);

        toggle(main, team);
        QTRY_COMPARE(list.currentHandleCalendars().size(), 1);
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(isListed(list, id));
        m_time->advanceTo(snoozedAt.addSecs(5 * 60 - 1));
        QVERIFY(list.notificationStatus().isIdle());
        m_time->advanceTo(snoozedAt.addSecs(5 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, id);
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // The keychain round trip of a sign-out is slow: a reload answered meanwhile and a snooze
    // chosen on the reminder still on screen arm, show and store nothing of the account. The
    // next account gets its own reminder of the same meeting, and never that snooze.
    void aReloadAndASnoozeDuringASlowSignOutLeaveNothingBehind()
    {
        auto main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        auto list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);
        QDateTime start;
        const QString id = remindedMeeting(*list, start);
        QVERIFY(!id.isEmpty());
        const GoogleCalendarEvent shown = *list->notificationStatus().event;

        OneShot keychain;
        m_signOutGate = &keychain;
        QSignalSpy finished(main.get(), &MainViewModel::logoutFinished);
        main->logout();
        QTRY_COMPARE(m_signOuts, 1);
        list->selectView(CalendarViewType::week);
        QTRY_VERIFY(!list->isLoading());
        list->snooze(SnoozeTime::fiveMinutes, shown);
        QVERIFY(list->notificationStatus().isIdle());
        keychain.fire();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_timers.pendingTimerCount(), std::size_t(0));
        QCOMPARE(reminderRows(), 0);
        list.reset();
        main.reset();
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));

        main = std::make_unique<MainViewModel>();
        main->startIfNeeded();
        list = std::make_unique<MeetingsListViewModel>();
        follow(*main, *list);
        QTRY_VERIFY(isListed(*list, id));
        QTRY_VERIFY(!list->notificationStatus().isIdle());
        QCOMPARE(list->notificationStatus().event->id, id);
        list->setNotificationStatus(NotificationStatus::idle());
        m_time->advanceTo(m_time->now().addSecs(10 * 60));
        QVERIFY(list->notificationStatus().isIdle());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }

    // The keychain refuses to remove the signed-in item once everything else of the sign-out is
    // done. With the settings saved, the sign-out completes here all the same (the window goes
    // back to onboarding, with nothing of the account armed or kept), and the next start does not
    // come back signed in. When the settings cannot be saved either (a full disk), it happens
    // whole (as then) or not at all (signed in, live sync running, the snooze and reminders
    // armed, and so the next start); nothing between.
    void aSignOutTheKeychainRefusesHappensWholeOrNotAtAll_data()
    {
        QTest::addColumn<bool>("settingsSaved");
        QTest::newRow("settings saved") << true;
        QTest::newRow("settings refused too") << false;
    }
    void aSignOutTheKeychainRefusesHappensWholeOrNotAtAll()
    {
        QFETCH(bool, settingsSaved);
        auto secrets = std::make_shared<InMemorySecrets>();
        const QString item = QString::fromLatin1(GoogleClient::keychainAccount);
        UserDefaultsClient settings = UserDefaultsClient::inMemory();
        if (!settingsSaved) {
            settings.setBool = [](bool, const QString &) {
                return VoidResult(failure(ErrorDomain::io, 28, "No space left on device"));
            };
        }
        const auto launch = signedInOver(secrets, settings);
        QList<bool> published;
        const Subscription signedIn = m_signIn->listenAuthorizationChanged.subscribe(
            nullptr, [&published](const bool &value) { published.append(value); });

        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        QDateTime start;
        const QString id = remindedMeeting(list, start);
        QVERIFY(!id.isEmpty());
        const QDateTime snoozedAt = m_time->now();
        list.snooze(SnoozeTime::fiveMinutes, *list.notificationStatus().event);
        secrets->failNextRemove(
            Error::make(ErrorDomain::keychain, keychaincode::accessDenied, "refused"));
        QSignalSpy finished(&main, &MainViewModel::logoutFinished);
        main.logout();
        QTRY_COMPARE(finished.size(), 1);
        const bool signedOut = finished.first().first().toBool();
        QVERIFY(signedOut || !settingsSaved);
        if (signedOut) {
            QCOMPARE(published, QList<bool> {false});
            QVERIFY(!main.isSyncing());
            QVERIFY(m_loop->rows().isEmpty());
            QCOMPARE(m_timers.pendingTimerCount(), std::size_t(0));
            QCOMPARE(reminderRows(), 0);
            QVERIFY(secrets->item(item));
            const auto next = QCoro::waitFor(launch().isAuthorized());
            QVERIFY(!next);
            QCOMPARE(next.error().code, keychaincode::notFound);
            QVERIFY(!secrets->item(item) || !settingsSaved);
            return;
        }
        QVERIFY(published.isEmpty());
        QVERIFY(main.isSyncing());
        QCOMPARE(m_loop->rows().size(), 1);
        QCOMPARE(m_loop->subscribers(team), std::size_t(1));
        QCOMPARE(QCoro::waitFor(launch().isAuthorized()), Result<bool>(true));
        m_time->advanceTo(snoozedAt.addSecs(5 * 60));
        QTRY_VERIFY(!list.notificationStatus().isIdle());
        QCOMPARE(list.notificationStatus().event->id, id);
    }

    // Google answers an unfollow's stop "Channel not found" (stopped already by a stop that
    // crossed a quick re-follow, or expired): the stop is done, with no alert, the row ends, and
    // the calendar can be followed again.
    void aStopGoogleNoLongerKnowsEndsTheRowWithoutAnAlert()
    {
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        QCOMPARE(m_loop->rows().size(), 1);
        m_loop->google.failNext(QStringLiteral("channels/stop"), 404, QStringLiteral("notFound"));
        main.toggleCalendar(main.calendars().first());
        QTRY_VERIFY(m_loop->rows().isEmpty());
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));
        QTRY_VERIFY(!list.isLoading());
        QVERIFY(!main.alertType()->isSet());
        main.toggleCalendar(main.calendars().first());
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(1));
        QTRY_COMPARE(m_loop->rows().size(), 1);
        QVERIFY(!main.alertType()->isSet());
    }

    // A sign-out that fails before it stops anything (another reader keeps the journal's log)
    // leaves the account as it was, able to follow again: the calendar unfollowed and followed
    // anew is watched again, and its new meeting reaches the list and is reminded.
    void aCalendarFollowedAgainAfterAFailedSignOutIsSynced()
    {
        MainViewModel main;
        main.startIfNeeded();
        MeetingsListViewModel list;
        follow(main, list);
        const QString first = addMeeting(m_time->now().addSecs(3 * 3600), 30);
        QTRY_VERIFY(isListed(list, first));
        const PendingCopy pending {first, team, list.eventsModel().first()->event().toJson(), 1,
            m_time->now().addSecs(3600)};
        QVERIFY(m_loop->database.storePendingCopy(pending));
        const auto reader = databaseReader();
        QVERIFY(reader && reader->execute("BEGIN"));
        QVERIFY(reader->query("SELECT * FROM \"copyJournal\""));
        QSignalSpy finished(&main, &MainViewModel::logoutFinished);
        main.logout();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(reader->execute("COMMIT"));

        main.toggleCalendar(main.calendars().first());
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));
        QTRY_VERIFY(list.currentHandleCalendars().isEmpty());
        main.toggleCalendar(main.calendars().first());
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(1));
        QTRY_COMPARE(m_loop->rows().size(), 1);
        QTRY_COMPARE(list.currentHandleCalendars().size(), 1);
        QTRY_VERIFY(!list.isLoading());
        const QDateTime start = m_time->now().addSecs(40 * 60);
        const QString later = addMeeting(start, 30);
        QTRY_VERIFY(isListed(list, later));
        m_time->advanceTo(start.addSecs(-30 * 60));
        QCOMPARE(list.notificationStatus().event->id, later);
        QVERIFY(!main.alertType()->isSet());
        QVERIFY(m_loop->google.unexpectedRequests().isEmpty());
    }
};

TOLVO_TEST_MAIN(MeetingsEngineLoopTest)
#include "MeetingsEngineLoopTest.moc"
