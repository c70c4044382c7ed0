#pragma once

#include "core/CalendarChanges.h"
#include "core/Subject.h"

#include <functional>

namespace tolvo {

// Sign-out has begun: the account's channels are stopped and its reminders are about to be
// forgotten.
struct SignOutBegan
{
};

// The in-process "google_changed_notification": the main screen posts every update of the sync
// stream here and the meetings list listens, so neither holds the other. The main screen also
// says here when sign-out has begun, so that the list closes before the account is forgotten.
struct SyncBus
{
    static constexpr const char *dependencyKey = "syncBus";

    // Delivered to every direct subscriber before it returns.
    std::function<void(const CalendarSyncUpdate &)> postGoogleChanged;
    Publisher<CalendarSyncUpdate> googleChanged;
    // Delivered to every direct subscriber before it returns.
    std::function<void()> postSignOutBegan;
    Publisher<SignOutBegan> signOutBegan;

    // One bus for the process (a test context builds its own).
    static SyncBus liveValue();
    static SyncBus testValue() { return liveValue(); }
    static SyncBus previewValue() { return liveValue(); }
};

} // namespace tolvo
