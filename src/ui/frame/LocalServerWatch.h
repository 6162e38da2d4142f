// The user interface's watch of the local server's notifications: every notification that
// arrives on the dispatcher's socket is handed to the dispatcher on the user-interface thread,
// as the notification messages of the server reach the dispatcher's window.
#pragma once

#include <memory>

#include "devices/LocalServerManager.h"

std::unique_ptr<ILocalServerNotificationWatch> MakeLocalServerNotificationWatch(
    CLocalServerWindowDispatcher& dispatcher);
