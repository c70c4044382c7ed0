#include "components/FormWindowController.h"

namespace tolvo {

void FormWindowController::present(QSize size, QWidget *view, QWidget *firstField)
{
    m_window = new FormWindow(size, view);
    setParent(m_window);
    connect(m_window, &FormWindow::closing, this, &FormWindowController::closing);
    m_window->present();
    // Nothing else would take the focus: the first letters typed would be lost and the first
    // Tab would land on the close button.
    if (firstField)
        firstField->setFocus(Qt::ActiveWindowFocusReason);
}

void FormWindowController::showWindow()
{
    if (m_window)
        m_window->present();
}

void FormWindowController::close()
{
    if (m_window)
        m_window->close();
}

} // namespace tolvo
