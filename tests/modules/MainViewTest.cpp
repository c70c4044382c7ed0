/*
 * Drives the main screen as a user would: each test makes a MainScreenFakes first, builds a
 * Screen, shows its window and then checks what the MainView displays and what the fakes recorded.
 * The calls are sync:, add:, cleanUp:, cleanUpAll, sign-outs and forgotten timers. Work starts
 * only once the window is shown, so the tests wait with QTRY_* for the view model's state, the
 * calendar rows or the current detail widget before they check anything. A factory counter shows
 * how many meetings lists the view built.
 */
#include "modules/Main/MainView.h"
#include "components/AlertPresenter.h"
#include "components/AppKitProgressView.h"
#include "components/CalView.h"
#include "components/ElidedLabel.h"
#include "components/StyledButton.h"
#include "modules/Main/CalendarMenuItem.h"
#include "modules/Main/EmptyStateView.h"
#include "modules/Main/MainViewModel.h"
#include "support/MainScreenFakes.h"
#include "support/TestMain.h"
#include "support/TopLevelWindows.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

using namespace tolvo;
using namespace tolvo::test;

namespace {

// The main screen in a window, with a plain widget standing in for the meetings list.
struct Screen
{
    Screen()
    {
        window.resize(1200, 700);
        // The factory is how the view builds its meetings list. Counting its calls lets the tests
        // show that the list is made once, and that a failed start makes none.
        view = new MainView(&window, [this] {
            ++listsMade;
            return new QLabel(QStringLiteral("meetings"));
        });
        window.setCentralWidget(view);
    }
    // The window is declared before the view, so it outlives the raw pointer. setCentralWidget
    // gives the view to the window, which deletes it.
    QMainWindow window;
    MainView *view = nullptr;
    int listsMade = 0;
};

} // namespace

class MainViewTest : public QObject
{
    Q_OBJECT
private slots:
    // Clears windows such as the alert presenter's message box, so that none carries into the next
    // test function.
    void cleanup() { test::deleteTopLevelWindows(); }

    void startsWhenShownAndListsTheCalendars()
    {
        MainScreenFakes fakes;
        fakes.calendarList = QList<GoogleCalendar> {MainScreenFakes::calendar("a", "Work"),
            MainScreenFakes::calendar("b", QString(300, QLatin1Char('L')), std::nullopt)};
        fakes.channelCalendarIds = {QStringLiteral("a")};
        Screen screen;
        // Before the window is shown, the current detail is the spinner.
        QCOMPARE(screen.view->currentDetail()->findChild<AppKitProgressView *>(),
            screen.view->spinner());
        QVERIFY(fakes.syncCalls.isEmpty()); // nothing before the window shows it
        screen.window.show();
        QTRY_COMPARE(screen.view->viewModel()->appState(), AppState::configured);
        QCOMPARE(screen.view->currentDetail(), screen.view->meetingsList());
        QCOMPARE(screen.listsMade, 1);
        // Only calendar "a" is listed in channelCalendarIds, so the sync goes to it alone and "b"
        // gets none.
        QTRY_COMPARE(fakes.syncCalls, QStringList {QStringLiteral("sync:a")});

        const auto rows = screen.view->calendarRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->titleLabel()->text(), QStringLiteral("Work"));
        // "square-check" marks a calendar that has a channel. "b" has none, so it gets "square".
        QCOMPARE(rows.at(0)->symbolName(), QStringLiteral("square-check"));
        QCOMPARE(rows.at(0)->symbolColor(), QColor(0x3A, 0x87, 0xAD));
        QCOMPARE(rows.at(1)->symbolName(), QStringLiteral("square"));
        // No colour: still a visible symbol.
        QCOMPARE(rows.at(1)->symbolColor(), QColor(0xA3, 0xB0, 0xBB));
        // A very long title stays inside the sidebar and is named in full by its tooltip.
        QCOMPARE(rows.at(1)->titleLabel()->toolTip(), QString(300, QLatin1Char('L')));
        const QWidget *sidebar = screen.view->sidebar();
        // Lets pending layout events run, so that the title label's geometry is final before it is
        // mapped into the sidebar.
        QCoreApplication::processEvents();
        const QRect title(rows.at(1)->titleLabel()->mapTo(sidebar, QPoint(0, 0)),
            rows.at(1)->titleLabel()->size());
        // On failure, the message prints the title's rectangle as x,y widthxheight.
        QVERIFY2(sidebar->rect().contains(title),
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(title.x())
                           .arg(title.y())
                           .arg(title.width())
                           .arg(title.height())));
        // Where it is cut, an ellipsis says so.
        QVERIFY(rows.at(1)->titleLabel()->text().endsWith(QChar(0x2026)));

        // Showing again starts nothing more.
        screen.window.hide();
        screen.window.show();
        QCoreApplication::processEvents();
        QCOMPARE(fakes.syncCalls.size(), 1);
    }

    void theSidebarKeepsItsWidth()
    {
        MainScreenFakes fakes;
        Screen screen;
        screen.window.show();
        for (const QSize size : {QSize(1200, 700), QSize(1900, 1000)}) {
            screen.window.resize(size);
            // Resizing a shown window can finish on a later event pass, so the test waits for the
            // new size before it measures.
            QTRY_COMPARE(screen.window.size(), size);
            QCoreApplication::processEvents();
            QCOMPARE(screen.view->sidebar()->width(), MainView::sidebarWidth);
            QCOMPARE(screen.view->sidebar()->height(), screen.view->height());
        }
        // "Logout" sits at the bottom.
        QPushButton *logout = screen.view->logoutButton();
        // The bottom edge of Logout, mapped into the sidebar, must be within 2 px of the sidebar's
        // bottom.
        QVERIFY(logout->mapTo(screen.view->sidebar(), QPoint(0, logout->height())).y()
            >= screen.view->sidebar()->height() - 2);
        QCOMPARE(screen.view->calendarsHeader()->text(), QStringLiteral("My Calendars"));
        QCOMPARE(screen.view->monthPicker()->theme(), CalendarTheme::dark);
    }

    void onlyTheSymbolToggles()
    {
        MainScreenFakes fakes;
        fakes.calendarList = QList<GoogleCalendar> {MainScreenFakes::calendar("a", "Work")};
        Screen screen;
        screen.window.show();
        QTRY_COMPARE(screen.view->calendarRows().size(), 1);
        QTRY_COMPARE(fakes.syncCalls.size(), 1);
        // A click on the title must not toggle. The sync count stays at the 1 from startup.
        QTest::mouseClick(screen.view->calendarRows().first()->titleLabel(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(fakes.syncCalls.size(), 1);
        // The toggle replaces the rows, the clicked one included: its button must outlive the
        // click it is still handling.
        const QPointer<QToolButton> clicked = screen.view->calendarRows().first()->symbolButton();
        // The QPointer clears itself when the button is deleted. This shows that the button lives
        // through the click, is then replaced, and goes away only on a later pass.
        QTest::mouseClick(clicked, Qt::LeftButton);
        QVERIFY(clicked);
        QVERIFY(screen.view->calendarRows().first()->symbolButton() != clicked);
        QTRY_VERIFY(!clicked);
        QTRY_COMPARE(fakes.syncCalls.last(), QStringLiteral("add:a"));
        QTRY_COMPARE(
            screen.view->calendarRows().first()->symbolName(), QStringLiteral("square-check"));
        QTest::mouseClick(screen.view->calendarRows().first()->symbolButton(), Qt::LeftButton);
        // Clicking the symbol again turns the same calendar back off, which is recorded as
        // cleanUp:a.
        QTRY_COMPARE(fakes.syncCalls.last(), QStringLiteral("cleanUp:a"));
    }

    void aFailedStartOffersRefresh()
    {
        MainScreenFakes fakes;
        // A 500 on the calendar list fails the start, so the empty state is shown instead of a
        // meetings list.
        fakes.calendarList = failure(ErrorDomain::http, 500, QStringLiteral("down"));
        Screen screen;
        screen.window.show();
        QTRY_COMPARE(screen.view->currentDetail(), screen.view->emptyState());
        QVERIFY(!screen.view->meetingsList());
        StyledButton *refresh = screen.view->emptyState()->refreshButton();
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        QCOMPARE(refresh->width(), 80);
        QVERIFY(refresh->height() >= 35);
        // The alert shows over the empty state; dismissed, Refresh starts again.
        QTRY_VERIFY(screen.view->alertPresenter()->messageBox());
        // Clearing the alert type dismisses the alert. The answer is then swapped for a success
        // before Refresh is pressed, so the retry loads one calendar.
        screen.view->viewModel()->alertType()->clear();
        fakes.calendarList = QList<GoogleCalendar> {MainScreenFakes::calendar("a", "Work")};
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE(screen.view->currentDetail(), screen.view->meetingsList());
        QCOMPARE(screen.view->calendarRows().size(), 1);
    }

    void logoutStopsChannelsThenSignsOut()
    {
        MainScreenFakes fakes;
        Screen screen;
        screen.window.show();
        QTRY_COMPARE(screen.view->viewModel()->appState(), AppState::configured);
        QTest::mouseClick(screen.view->logoutButton(), Qt::LeftButton);
        QTRY_COMPARE(fakes.signOuts, 1);
        // The channels are stopped while the session can still sign their requests.
        QVERIFY(fakes.syncCallsAtSignOut.contains(QStringLiteral("cleanUpAll")));
        QCOMPARE(fakes.timersForgotten, 1);
    }
};

// Q_OBJECT is declared in this .cpp file, so its moc output has to be included here.
TOLVO_WIDGET_TEST_MAIN(MainViewTest)
#include "MainViewTest.moc"
