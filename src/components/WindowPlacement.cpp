#include "components/WindowPlacement.h"

#include "components/WindowReader.h"

namespace tolvo {

QRect framedPlacement(QSize size, const QMargins &frame, const QRect &area)
{
    const QPoint topLeft = centredTopLeft(size.grownBy(frame), area, area);
    return QRect(topLeft + QPoint(frame.left(), frame.top()), size);
}

QRect WindowPlacement::place(QSize size, const QMargins &frame, const QRect &area)
{
    const QRect geometry = framedPlacement(size, frame, area);
    m_placed = Placed {geometry, frame};
    return geometry;
}

bool WindowPlacement::needsPlacingAgain(
    const QRect &geometry, const QMargins &frame, bool normalState)
{
    if (!m_placed)
        return false;
    if (!normalState) {
        m_placed.reset();
        return false;
    }
    if (frame != m_placed->frame) {
        // Placed again by the caller now: what it reports meanwhile is no new frame.
        m_placed->frame = frame;
        m_placed->reached = false;
        return true;
    }
    if (geometry == m_placed->geometry) {
        m_placed->reached = true;
        return false;
    }
    // Until the window has been seen where it was put, other places are late reports of
    // earlier ones. After that, the user or the window manager moved it.
    if (m_placed->reached)
        m_placed.reset();
    return false;
}

} // namespace tolvo
