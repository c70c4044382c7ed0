/*
 * Builds the feedback form with a fresh view model and a callback that closes this window, wires
 * the window's closing signal to the model's abandon, then presents the view with its name field.
 */
#include "modules/Feedback/UserFeedbackWindowController.h"

#include "components/TolvoTextField.h"
#include "modules/Feedback/UserFeedbackView.h"
#include "modules/Feedback/UserFeedbackViewModel.h"

namespace tolvo {

UserFeedbackWindowController::UserFeedbackWindowController()
    : m_view(new UserFeedbackView(new UserFeedbackViewModel, [this] { close(); }))
{
    connect(this, &FormWindowController::closing, m_view->model(), &UserFeedbackViewModel::abandon);
    // The name is the form's first field.
    present(windowSize, m_view, m_view->nameField());
}

} // namespace tolvo
