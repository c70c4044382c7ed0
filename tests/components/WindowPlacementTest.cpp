#include "components/WindowPlacement.h"
#include "support/TestMain.h"

using namespace tolvo;

namespace {
const QRect screen(0, 0, 1366, 768);
// Openbox's frame: a 20-pixel title bar, 1-pixel borders, and a grip below a resizable window.
const QMargins openboxFixed(1, 20, 1, 1);
const QMargins openboxResizable(1, 20, 1, 5);
// The main screen's first size with its menu bar.
const QSize mainWindow(1200, 740);

QRect framed(const QRect &geometry, const QMargins &frame)
{
    return geometry.marginsAdded(frame);
}
} // namespace

class WindowPlacementTest : public QObject
{
    Q_OBJECT
private slots:
    void theFrameIsCentredInsideTheArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("no frame") << QSize(650, 425) << QMargins() << screen
                                  << QRect(358, 171, 650, 425);
        // The title bar counts: the window's own top sits that much lower.
        QTest::newRow("framed") << QSize(650, 425) << openboxFixed << screen
                                << QRect(358, 181, 650, 425);
        QTest::newRow("filling the height")
            << QSize(1200, 742) << openboxResizable << screen << QRect(83, 20, 1200, 742);
        QTest::newRow("below a top panel") << QSize(650, 425) << openboxFixed
                                           << QRect(0, 32, 1366, 736) << QRect(358, 197, 650, 425);
        QTest::newRow("larger than the area: title bar on screen")
            << QSize(1400, 800) << openboxResizable << screen << QRect(1, 20, 1400, 800);
    }
    void theFrameIsCentredInsideTheArea()
    {
        QFETCH(QSize, size);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(framedPlacement(size, frame, area), expected);
    }

    // Grown before the window manager framed it, the window is placed again once the frame
    // is known, and then again when the window manager adds the grip of a resizable window.
    void aFrameArrivingLatePlacesTheWindowAgain()
    {
        WindowPlacement placement;
        const QRect unframed = placement.place(mainWindow, QMargins(), screen);
        QCOMPARE(unframed, QRect(83, 14, 1200, 740));
        // Late reports of the window's earlier place, still without a frame, change nothing.
        QVERIFY(!placement.needsPlacingAgain(QRect(358, 171, 650, 425), QMargins(), true));
        QVERIFY(placement.isOpen());
        // Framed where it was put, the title bar would start above the screen.
        QVERIFY(framed(unframed, openboxFixed).top() < screen.top());
        QVERIFY(placement.needsPlacingAgain(unframed, openboxFixed, true));
        const QRect first = placement.place(mainWindow, openboxFixed, screen);
        QVERIFY(screen.contains(framed(first, openboxFixed)));
        // A late report of the unframed place, framed by now, is not the user moving it.
        QVERIFY(!placement.needsPlacingAgain(unframed, openboxFixed, true));
        QVERIFY(placement.needsPlacingAgain(first, openboxResizable, true));
        const QRect second = placement.place(mainWindow, openboxResizable, screen);
        QVERIFY(screen.contains(framed(second, openboxResizable)));
        QCOMPARE(framed(second, openboxResizable).center(), screen.center());
        QVERIFY(!placement.needsPlacingAgain(second, openboxResizable, true));
        QVERIFY(placement.isOpen());

        // Then the user moves it: the frame changing later (another theme) moves it no more.
        QVERIFY(!placement.needsPlacingAgain(second.translated(40, 30), openboxResizable, true));
        QVERIFY(!placement.isOpen());
        QVERIFY(!placement.needsPlacingAgain(second.translated(40, 30), openboxFixed, true));
    }

    // Maximised or full screen, the frame changes because the user asked for it.
    void aMaximisedWindowStaysWhereTheWindowManagerPutIt()
    {
        WindowPlacement placement;
        const QRect placed = placement.place(mainWindow, openboxResizable, screen);
        QVERIFY(
            !placement.needsPlacingAgain(QRect(0, 20, 1366, 748), QMargins(0, 20, 0, 0), false));
        QVERIFY(!placement.isOpen());
        QVERIFY(!placement.needsPlacingAgain(placed, openboxFixed, true));
    }
};

TOLVO_TEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
