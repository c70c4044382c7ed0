#pragma once

#include <QMargins>
#include <QRect>

#include <optional>

namespace tolvo {

// Where a window of `size` goes so that its frame (`frame` around it) is centred on `area` and
// inside it where it fits, its top-left corner inside when it is larger. Gives the window's own
// geometry, without the frame.
QRect framedPlacement(QSize size, const QMargins &frame, const QRect &area);

// Centres a window whose frame the window manager may add or change only after the window was
// placed: before a window is framed it has no margins, and a window manager can redecorate a
// window whose size limits changed (a resizable window gets a grip). Placed with margins it
// did not have, the frame would run off the screen's top. The placement stays open until the
// window, once seen where it was put, is moved or resized, or leaves the normal state
// (maximised, full screen, minimised), so that a user's own change of place is never undone.
class WindowPlacement
{
public:
    // Where to put a window of `size` with the frame it has now; the placement stays open.
    QRect place(QSize size, const QMargins &frame, const QRect &area);

    // The window now has `geometry` and `frame`: whether it must be placed again because its
    // frame is not the one it was placed with. When it says so, the caller places it at once.
    bool needsPlacingAgain(const QRect &geometry, const QMargins &frame, bool normalState);

    bool isOpen() const { return m_placed.has_value(); }
    void close() { m_placed.reset(); }

private:
    struct Placed
    {
        QRect geometry;
        QMargins frame;
        bool reached = false;
    };
    std::optional<Placed> m_placed;
};

} // namespace tolvo
