/*
 * Hosts a meeting form in a window: present keeps the view and ties the window's closing to the
 * form model's abandon, and the handed-out handlers close the window, the save one then running
 * the caller's callback.
 */
#include "modules/MeetingForm/MeetingFormWindowController.h"

#include "components/TolvoTextField.h"
#include "modules/MeetingForm/MeetingFormView.h"
#include "modules/MeetingForm/MeetingFormViewModel.h"

namespace tolvo {

MeetingFormWindowController::MeetingFormWindowController(std::function<void()> saveHandler)
    : m_saveHandler(std::move(saveHandler))
{
}

MeetingFormViewModel *MeetingFormWindowController::viewModel() const
{
    // Null until present has stored a view.
    return m_view ? m_view->model() : nullptr;
}

std::function<void()> MeetingFormWindowController::closeHandler()
{
    // Captures this: the handler must not run after the controller is gone.
    return [this] { close(); };
}

std::function<void()> MeetingFormWindowController::formSaveHandler()
{
    return [this] {
        // Closes before the caller's callback runs; with no callback it only closes.
        close();
        if (m_saveHandler)
            m_saveHandler();
    };
}

void MeetingFormWindowController::present(MeetingFormView *view)
{
    m_view = view;
    connect(this, &FormWindowController::closing, view->model(), &MeetingFormViewModel::abandon);
    // The title is what a new or changed meeting needs first.
    FormWindowController::present(windowSize, view, view->titleField());
}

} // namespace tolvo
