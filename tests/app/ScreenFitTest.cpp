/*
 * Checks that the main window fits screens of several sizes by starting one child process per
 * size, whose offscreen platform reads a single screen from a JSON file. The child runs
 * measureMainWindow: it shows the real main window over fakes, moves it to the main screen, waits
 * for its controls and prints one compact JSON line of global rectangles. The parent parses that
 * line and asserts containment, centring and minimum sizes against the screen. A separate table
 * test checks centredTopLeft directly with fixed rectangles.
 */
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "components/WindowReader.h"
#include "core/StartTask.h"
#include "modules/App/AppViewModel.h"
#include "modules/Calendar/CalendarHeaderView.h"
#include "modules/Calendar/CalendarPeriodView.h"
#include "modules/Calendar/IntuitiveCalendarView.h"
#include "modules/Main/MainView.h"
#include "modules/Main/MainViewModel.h"
#include "modules/Meetings/MeetingsListView.h"
#include "modules/Meetings/MeetingsListViewModel.h"
#include "modules/Settings/SettingsView.h"
#include "services/EventsTimerManager.h"
#include "services/NotificationHandler.h"
#include "support/FakeClock.h"
#include "support/MainScreenFakes.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

using namespace tolvo;
using namespace tolvo::test;

namespace {

// Rectangles cross the process boundary as [x, y, width, height] arrays; a missing key reads back
// as all zeros, an empty rect.
QJsonArray rectJson(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect rectFrom(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// A widget's top-left mapped to screen coordinates plus its size; null gives an empty rect, which
// the parent's isEmpty check rejects.
QRect globalRect(const QWidget *widget)
{
    return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
}

// At most 500 tries 10 ms apart, about five seconds, with events processed between them; the last
// call tells whether the condition held in the end.
bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

// Run in a process of its own whose offscreen screen has the size under test: the real main
// window goes from onboarding to the main screen (over fakes), and the places that matter are
// written to standard output.
int measureMainWindow()
{
    // A fixed UTC clock and calendar context, and Google fetches that answer at once with no
    // events, keep the layout independent of the day and zone; every defaults flag reads false and
    // the other defaults calls stay unimplemented.
    MainScreenFakes fakes;
    FakeClock clock(QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC));
    GoogleCalendarClient google = Dependencies::current<GoogleCalendarClient>();
    google.fetchEventsForDate = [](const QDateTime &, const QDateTime &, const QString &) {
        return readyTask<Result<QList<GoogleCalendarEvent>>>(QList<GoogleCalendarEvent>());
    };
    google.fetchSeriesForDate = google.fetchEventsForDate;
    UserDefaultsClient defaults = UserDefaultsClient::testValue();
    defaults.boolValue = [](const QString &) { return false; };
    DependencyScope scope;
    scope.set(std::make_shared<TimerScheduler>(clock.clock()))
        .set(CalendarContext {QTimeZone::utc(), QLocale::c(), Qt::Monday, clock.clock()})
        .set(EventsTimerManager::liveValue())
        .set(SyncBus::liveValue())
        .set(google)
        .set(defaults)
        .set(NotificationHandler {[](const QString &, const QString &, const QString &) {}});

    AppViewModel app;
    MainWindow::Commands commands;
    commands.makeMainScreen = [] { return new MainView; };
    MainWindow window(&app, commands);
    window.show();
    // Each stage that can stall returns its own exit code, 3 to 7, which the parent reports with
    // the child's standard error.
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    app.setDestination(Destination::main);
    auto *main = qobject_cast<MainView *>(window.content()->mainScreen());
    // Measured only after the main view model reports AppState::configured.
    if (!main || !waitFor([main] { return main->viewModel()->appState() == AppState::configured; }))
        return 4;
    auto *list = qobject_cast<MeetingsListView *>(main->meetingsList());
    if (!list)
        return 5;
    CalendarHeaderView *header = list->calendarScreen()->header();
    // Places are read once every control is shown and the layouts' posted requests are done.
    if (!waitFor([&] {
            return list->addButton()->isVisible() && header->todayButton()->isVisible()
                && main->logoutButton()->isVisible();
        }))
        return 6;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QJsonObject out;
    out["screen"] = rectJson(window.screen()->availableGeometry());
    out["window"] = rectJson(window.frameGeometry());
    // The minimum size travels as a rect at the origin; the menu bar's hinted height is sent so
    // the parent can add it to the content height it expects.
    out["minimum"] = rectJson(QRect(QPoint(0, 0), window.minimumSize()));
    out["menuBar"] = window.menuWidget() ? window.menuWidget()->sizeHint().height() : 0;
    out["add"] = rectJson(globalRect(list->addButton()));
    out["agenda"] = rectJson(globalRect(header->viewTypeButton(CalendarViewType::agenda)));
    out["today"] = rectJson(globalRect(header->todayButton()));
    out["logout"] = rectJson(globalRect(main->logoutButton()));

    // The settings window opens over the main window's middle.
    SettingsView *settings = SettingsView::openWindow(&window);
    if (!QTest::qWaitForWindowExposed(settings))
        return 7;
    out["settings"] = rectJson(settings->frameGeometry());
    settings->close();

    // The result is the last line on standard output, which is the line the parent parses.
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}

// The same string is given to startChild below, which ties this function to the child process.
const ChildRole measure("measureMainWindow", measureMainWindow);

} // namespace

class ScreenFitTest : public QObject
{
    Q_OBJECT
private slots:
    // 1024 is narrower than the 1200 content minimum, so that row takes the full-width branch;
    // 1920x1080 has room for the whole minimum.
    void theMainWindowFitsItsScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void theMainWindowFitsItsScreen()
    {
        QFETCH(QSize, screen);
        QTemporaryDir folder;
        QFile config(folder.filePath(QStringLiteral("screen.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // 96 dpi at a device pixel ratio of 1, so logical and device pixels agree and the
        // rectangles compare directly.
        const QJsonObject screenJson {{"name", "test"}, {"x", 0}, {"y", 0},
            {"width", screen.width()}, {"height", screen.height()}, {"logicalDpi", 96},
            {"logicalBaseDpi", 96}, {"dpr", 1}};
        config.write(QJsonDocument(QJsonObject {{"screens", QJsonArray {screenJson}}}).toJson());
        config.close();

        QProcess child;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
            QStringLiteral("offscreen:configfile=") + config.fileName());
        startChild(child, "measureMainWindow", environment);
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0,
            qPrintable(QStringLiteral("exit %1: %2")
                           .arg(child.exitCode())
                           .arg(QString::fromUtf8(child.readAllStandardError()))));
        // trimmed drops the final newline, so the last split piece is the JSON line even when
        // other output came before it.
        const QJsonObject measured
            = QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
        QVERIFY2(!measured.isEmpty(), output.constData());

        const QRect area = rectFrom(measured["screen"]);
        // Confirms the child really ran on the configured screen.
        QCOMPARE(area, QRect(QPoint(0, 0), screen));
        const QRect window = rectFrom(measured["window"]);
        const auto describe = [&](const char *name) {
            const QRect r = rectFrom(measured[name]);
            return QStringLiteral("%1 at %2,%3 %4x%5 in window %6,%7 %8x%9")
                .arg(QLatin1String(name))
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(window.x())
                .arg(window.y())
                .arg(window.width())
                .arg(window.height());
        };
        QVERIFY2(area.contains(window), qPrintable(describe("window")));
        // Centred on the screen's available area.
        QVERIFY(qAbs(window.center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(window.center().y() - area.center().y()) <= 1);
        // At least 1200 by 700 of content where the screen has the room, else the room.
        const QSize minimum = rectFrom(measured["minimum"]).size();
        const int menuBar = measured["menuBar"].toInt();
        // Where 1200 does not fit with the window's frame, the window takes the whole width.
        QVERIFY(minimum.width() == ContentView::mainMinimumSize.width()
            || (minimum.width() < ContentView::mainMinimumSize.width()
                && window.width() == area.width()));
        QVERIFY(minimum.height() <= area.height());
        // The exact height is checked only with 40 pixels spare for the frame: with a 30 px menu
        // bar the area must be at least 770 high, so both 768 rows skip it and only 1080 asserts
        // 730.
        if (area.height() >= ContentView::mainMinimumSize.height() + menuBar + 40)
            QCOMPARE(minimum.height(), ContentView::mainMinimumSize.height() + menuBar);
        // Every measured control must be nonempty and inside both the screen and the window, so
        // none is pushed off by a narrow or short screen.
        for (const char *name : {"add", "agenda", "today", "logout"}) {
            const QRect control = rectFrom(measured[name]);
            QVERIFY2(!control.isEmpty() && area.contains(control) && window.contains(control),
                qPrintable(describe(name)));
        }
        const QRect settings = rectFrom(measured["settings"]);
        QVERIFY2(area.contains(settings), qPrintable(describe("settings")));
        // The settings window's frame centre must lie within a pixel of the main window's.
        QVERIFY(qAbs(settings.center().x() - window.center().x()) <= 1);
        QVERIFY(qAbs(settings.center().y() - window.center().y()) <= 1);
    }

    // Rows against a 1366x768 screen: centred over the middle rect the frame's top-left is (400,
    // 300); over a rect near the right edge x is pulled back to 1366 - 400 = 966 while y stays
    // centred at 150; over a rect above and left of the screen it is clamped to (0, 0); a 1500x900
    // frame cannot fit, and its top-left is kept at the origin.
    void aWindowIsCentredOnAnotherInsideTheScreen_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QPoint>("expected");
        const QRect middle(200, 100, 800, 600);
        QTest::newRow("centred") << QSize(400, 200) << middle << QPoint(400, 300);
        QTest::newRow("kept from the right edge")
            << QSize(400, 200) << QRect(1200, 100, 160, 300) << QPoint(966, 150);
        QTest::newRow("kept from the top-left")
            << QSize(400, 200) << QRect(-200, -100, 200, 100) << QPoint(0, 0);
        QTest::newRow("larger than the screen: top-left inside")
            << QSize(1500, 900) << middle << QPoint(0, 0);
    }
    void aWindowIsCentredOnAnotherInsideTheScreen()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, over);
        QFETCH(QPoint, expected);
        QCOMPARE(centredTopLeft(frame, over, QRect(0, 0, 1366, 768)), expected);
    }
};

TOLVO_WIDGET_TEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
