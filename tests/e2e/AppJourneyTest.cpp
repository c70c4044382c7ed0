/*
 * Drives one new user through the whole widget application in a single process: onboarding with a
 * browser sign-in and a local-calendar choice, the main screen, a followed calendar that receives
 * an event through the relay, a full-screen reminder that is snoozed and then dismissed, and
 * sign-out. init builds a fresh LiveSyncFixture and OAuth fake, then sets every dependency into
 * the ClockedScope, so the AppViewModel and MainWindow made in the test run over them. cleanup
 * undoes this: windows and reminders first, then the fixture's channels, scope, OAuth fake and
 * loop. Sync, relay and timers all answer asynchronously, so each check polls with the QTRY
 * macros.
 */
#include "LiveSyncFixture.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "components/Appearance.h"
#include "components/ElidedLabel.h"
#include "components/StyledButton.h"
#include "components/WindowReader.h"
#include "modules/App/AppViewModel.h"
#include "modules/FullScreenNotification/FullScreenView.h"
#include "modules/Main/CalendarMenuItem.h"
#include "modules/Main/MainView.h"
#include "modules/Main/MainViewModel.h"
#include "modules/Meetings/MeetingsListView.h"
#include "modules/Meetings/MeetingsListViewModel.h"
#include "modules/Onboarding/AuthView.h"
#include "modules/Onboarding/OnboardingAppleCalendarSelectionView.h"
#include "modules/Onboarding/OnboardingAppleCalendarSupportView.h"
#include "modules/Onboarding/OnboardingCalendarRow.h"
#include "modules/Onboarding/OnboardingView.h"
#include "support/ClockedScope.h"
#include "support/FakeOAuthServer.h"
#include "support/TestMain.h"
#include "support/TopLevelWindows.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QToolButton>

using namespace tolvo;
using test::LiveSyncFixture;

namespace {
// The Calendar fake's one calendar; its id also names the relay stream that subscribers() counts.
const QString team = QStringLiteral("team@group.calendar.google.com");

// Answers the local-calendar access prompt with granted at once, so onboarding's enable step never
// waits on a person.
QCoro::Task<Result<bool>> consent()
{
    co_return true;
}

// A Calendar API event body with timed boundaries; the end is the start plus `minutes`, so 30
// minutes adds 1800 seconds.
QJsonObject timed(const QString &summary, const QDateTime &start, int minutes)
{
    return {{"summary", summary},
        {"start", QJsonObject {{"dateTime", start.toString(Qt::ISODate)}}},
        {"end", QJsonObject {{"dateTime", start.addSecs(60 * minutes).toString(Qt::ISODate)}}}};
}

// A null button fails the check at once.
void click(QAbstractButton *button)
{
    QVERIFY(button);
    // Pages appear only after asynchronous steps, so this polls until the button can take the
    // click.
    QTRY_VERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// With TOLVO_GRAB_DIR set, the window is written there in light and dark for a person to see.
void grabInBothAppearances(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TOLVO_GRAB_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Each scheme is forced in turn, and pending events are processed so the widgets restyle
    // before the grab.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::instance().setOverride(scheme);
        QCoreApplication::processEvents();
        const QString suffix
            = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        window->grab().save(QDir(folder).filePath(name + QLatin1Char('-') + suffix + ".png"));
    }
    // Clears the override so the steps after the grab run in the appearance they started with.
    Appearance::instance().setOverride(std::nullopt);
}

// Only visible full-screen views count, so a snoozed or dismissed reminder that is merely hidden
// reads as gone.
QList<FullScreenView *> reminders()
{
    QList<FullScreenView *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<FullScreenView *>(widget); view && view->isVisible())
            shown.append(view);
    }
    return shown;
}
} // namespace

// A new user's whole way through the application in one process: the real services on
// loopback (the OAuth and Calendar fakes, the relay, the engine, the database and the local
// store in a temporary folder), a fake clock for the reminders and a recording notifier.
class AppJourneyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LiveSyncFixture> m_loop;
    // Issues the browser sign-in's tokens; the Calendar fake asks it whether an access token is
    // valid.
    std::unique_ptr<test::FakeOAuthServer> m_oauth;
    // Holds the fake clock and the dependency values that init sets for the app.
    std::unique_ptr<test::ClockedScope> m_time;
    // Each notification the app posts, as "title: subtitle".
    QStringList m_notifications;
    // Shared with the recording AnalyticsManager, so the test can read what the app reported.
    std::shared_ptr<AnalyticsRecorder> m_analytics = std::make_shared<AnalyticsRecorder>();

private slots:
    // A fixture that did not start fails the test here, before anything is wired over it.
    void init()
    {
        m_loop = std::make_unique<LiveSyncFixture>();
        QVERIFY(m_loop->ready);
        m_loop->google.addCalendar(team, QStringLiteral("Team"), QStringLiteral("#ac725e"));
        m_oauth = std::make_unique<test::FakeOAuthServer>();
        // The raw pointer goes into the token check, which the Calendar fake keeps for its
        // lifetime.
        test::FakeOAuthServer *oauth = m_oauth.get();
        // Tokens from the browser sign-in, not only the fixture's "live" one, are accepted by the
        // Calendar fake.
        m_loop->google.acceptAccessTokensFrom(
            [oauth](const QString &token) { return oauth->isValidAccessToken(token); });
        m_time = std::make_unique<test::ClockedScope>();
        // The test compares this list exactly, so it starts empty for every test.
        m_notifications.clear();

        // One session object goes to the Google client, the Calendar client and the scope, so the
        // sign-in that GoogleClient completes signs the calendar requests too.
        const auto current = std::make_shared<CurrentAuthSession>();
        const LoggerClient logger = LoggerClient::recording(m_loop->log);
        GoogleClient::Environment environment;
        // Secrets are held in memory, so nothing is written outside the test.
        environment.secrets = SecretStore::inMemory(std::make_shared<InMemorySecrets>());
        environment.oauth = m_oauth->config();
        environment.openBrowser = m_oauth->browser();
        environment.logger = logger;
        environment.current = current;
        // The relay runs on loopback; its port comes from the backend after it started.
        const QUrl relay(QStringLiteral("http://127.0.0.1:%1").arg(m_loop->backend.port()));

        // Onboarding's consent and choice over the loop's local store.
        CalendarAccessPrompt prompt;
        prompt.ask = consent;
        // The app's local-calendar client reads the loop's store, with its own settings file in
        // the temporary folder.
        const AppleCalendarClient local
            = AppleCalendarClient::over(std::make_shared<AppleCalendarSession>(m_loop->store,
                UserDefaultsClient::atPath(m_loop->folder.filePath(QStringLiteral("app.ini"))),
                prompt));

        // An updater that does nothing and reports that no check can be made.
        AppUpdater updater;
        updater.startUpdater = [] {};
        updater.checkForUpdates = [] {};
        updater.canCheckForUpdatesPublisher = Publisher<bool>::just({false});
        updater.updateCheckResults = Publisher<UpdateCheckResult>::just({});
        UserDefaultsClient defaults
            = UserDefaultsClient::atPath(m_loop->folder.filePath(QStringLiteral("defaults.ini")));

        // Every value the app will look up is set here: database-kept timer marks, live cache,
        // date and bus values, the Google clients over the fake's API root and the relay in UTC,
        // the loop's database and sync client, the local calendar, the settings, the inert
        // updater, the recording logger and analytics, and a handler that records notifications.
        m_time->open()
            .set(EventsTimerManager::keepingMarksIn(m_loop->database))
            .set(CacheManager::liveValue())
            .set(DateManager::liveValue())
            .set(SyncBus::liveValue())
            .set(current)
            .set(GoogleClient::make(environment))
            .set(GoogleCalendarClient::make({m_loop->google.apiRoot(),
                test::FakeGoogleCalendar::behindTls(relay), current, logger, QTimeZone::utc()}))
            .set(m_loop->database)
            .set(m_loop->client)
            .set(local)
            .set(defaults)
            .set(updater)
            .set(logger)
            .set(AnalyticsManager::recording(m_analytics))
            .set(NotificationHandler {
                [this](const QString &title, const QString &, const QString &subtitle) {
                    // The middle argument is ignored, so "New event added: Planning" is the title
                    // and subtitle only.
                    m_notifications.append(title + ": " + subtitle);
                }});
    }

    // Windows go first so their views drop what they observe; cleanUpAll then stops the remaining
    // channels; the scope and OAuth fake are released before the loop they point at.
    void cleanup()
    {
        test::deleteTopLevelWindows();
        for (FullScreenView *view : reminders())
            view->close();
        if (m_loop->ready)
            QCoro::waitFor(m_loop->client.cleanUpAll());
        m_time.reset();
        m_oauth.reset();
        m_loop.reset();
    }

    void fromFirstStartToSignOut()
    {
        AppViewModel app;
        MainWindow::Commands commands;
        // The main screen is built only when the window asks for it, after onboarding finishes.
        commands.makeMainScreen = [] { return new MainView; };
        MainWindow window(&app, commands);
        // A zero transition makes each page switch immediate, so the page checks need not wait out
        // an animation.
        window.content()->onboarding()->setTransitionDuration(0);
        window.show();
        // A first start without a stored session shows onboarding.
        QCOMPARE(window.content()->currentScreen(), window.content()->onboarding());

        // Onboarding: welcome, the browser sign-in, the local calendar.
        OnboardingView *onboarding = window.content()->onboarding();
        click(onboarding->getStartedButton());
        click(onboarding->authPage()->signInButton());
        // The browser sign-in and token exchange run through the OAuth fake, hence the longer
        // ten-second wait.
        QTRY_COMPARE_WITH_TIMEOUT(onboarding->currentPage(), onboarding->supportPage(), 10000);
        click(onboarding->supportPage()->enableButton());
        QTRY_COMPARE(onboarding->currentPage(), onboarding->selectionPage());
        // The loop's local store has exactly one calendar, titled "Calendar".
        const auto rows = onboarding->selectionPage()->rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->calendar().title, QStringLiteral("Calendar"));
        // Clicking the row chooses that calendar before continuing.
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        click(onboarding->selectionPage()->continueButton());

        // The main screen with Google's calendars in the sidebar.
        QTRY_VERIFY(window.content()->mainScreen());
        auto *main = qobject_cast<MainView *>(window.content()->mainScreen());
        QVERIFY(main);
        // Configured means both the Google account and the local calendar are set.
        QTRY_COMPARE(main->viewModel()->appState(), AppState::configured);
        // The sidebar lists Google's calendars, and the fake has only "Team".
        QTRY_COMPARE(main->calendarRows().size(), 1);
        QCOMPARE(main->calendarRows().first()->titleLabel()->text(), QStringLiteral("Team"));
        auto *list = qobject_cast<MeetingsListView *>(main->meetingsList());
        QVERIFY(list);
        // The meetings list opens on the month view.
        QCOMPARE(list->viewModel()->selectedView(), CalendarViewType::month);

        // Follow the calendar; an event made elsewhere arrives through the relay.
        QTest::mouseClick(main->calendarRows().first()->symbolButton(), Qt::LeftButton);
        // The event is added only once the relay has the subscriber, or its notification could
        // find no listener.
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(1));
        QTRY_VERIFY(!list->viewModel()->isLoading());
        // The meeting starts 45 minutes after the fake clock's current time.
        const QDateTime start = m_time->now().addSecs(45 * 60);
        const QString id
            = m_loop->google.addEvent(team, timed("Planning", start, 30)).value("id").toString();
        QTRY_COMPARE(list->viewModel()->eventsModel().size(), 1);
        QCOMPARE(list->viewModel()->eventsModel().first()->event().id, id);
        // One event added through the relay gives exactly one notification.
        QCOMPARE(m_notifications, QStringList {QStringLiteral("New event added: Planning")});
        grabInBothAppearances(&window, QStringLiteral("main-screen"));

        // The reminder covers the screen at its time; snoozed, it comes back a minute later.
        m_time->advanceTo(start.addSecs(-30 * 60 - 1));
        QVERIFY(reminders().isEmpty());
        m_time->advanceTo(start.addSecs(-30 * 60));
        QTRY_COMPARE(reminders().size(), 1);
        QVERIFY(reminders().first()->isFullScreen());
        // Snoozing for a minute moves it to 29 minutes before the start, checked on both sides of
        // that moment.
        reminders().first()->snoozeButton(SnoozeTime::minute)->click();
        QTRY_VERIFY(reminders().isEmpty());
        m_time->advanceTo(start.addSecs(-29 * 60 - 1));
        QVERIFY(reminders().isEmpty());
        m_time->advanceTo(start.addSecs(-29 * 60));
        QTRY_COMPARE(reminders().size(), 1);
        reminders().first()->dismissButton()->click();
        QTRY_VERIFY(reminders().isEmpty());

        // Sign-out: back to the welcome page; the old account's screen, timers and listeners go.
        QPointer<QWidget> oldScreen = main;
        click(main->logoutButton());
        QTRY_COMPARE(window.content()->currentScreen(), window.content()->onboarding());
        QCOMPARE(onboarding->currentPage(), onboarding->welcomePage());
        QTRY_VERIFY(!oldScreen);
        // Signing out stops the channel, so the relay loses its subscriber and the database keeps
        // no channel row.
        QTRY_COMPARE(m_loop->subscribers(team), std::size_t(0));
        QVERIFY(m_loop->rows().isEmpty());
        // The request count from here on shows whether anything still talks to Google.
        const int requests = m_loop->google.requests().size();
        // No timer is left on the app's clock, so moving it past the meeting wakes nothing.
        QTRY_COMPARE(m_time->scheduler()->pendingCount(), std::size_t(0));
        // An hour past the start, no reminder shows and no request has been made.
        m_time->advanceTo(start.addSecs(3600));
        QVERIFY(reminders().isEmpty());
        QCOMPARE(m_loop->google.requests().size(), requests);
        // The journey must have reported at least three analytics events.
        QVERIFY(m_analytics->events().size() >= 3);
    }
};

// Runs the test slots in a widget application.
TOLVO_WIDGET_TEST_MAIN(AppJourneyTest)
#include "AppJourneyTest.moc"
