/*
 * Builds the process bus from two passthrough subjects: each post function sends into its subject,
 * and the matching publisher hands subscribers that same subject's stream.
 */
#include "core/SyncBus.h"

namespace tolvo {

SyncBus SyncBus::liveValue()
{
    auto subject = Subject<CalendarSyncUpdate>::passthrough();
    SyncBus bus;
    bus.postGoogleChanged = [subject](const CalendarSyncUpdate &update) { subject->send(update); };
    bus.googleChanged = subject->publisher();
    auto signOut = Subject<SignOutBegan>::passthrough();
    bus.postSignOutBegan = [signOut] { signOut->send(SignOutBegan {}); };
    bus.signOutBegan = signOut->publisher();
    return bus;
}

} // namespace tolvo
