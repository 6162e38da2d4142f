// The application's side of the main frame's Setup and Preferences commands: the language,
// locale and scanner-only state of the process, the user interface rebuild and the monitor
// profile poll, answered by the running application.
#pragma once

class IUserInterfaceHost;

// The one host over the application object (CApp::GetApp() at each call).
IUserInterfaceHost& GetAppUserInterfaceHost();

// Whether the detail views run threaded: the detail view's process-wide flag, which the
// program's library installs (the detail views are built above this library). Without a
// query the host answers threaded, the detail views' own start value. Null removes it.
using DetailThreadedQuery = bool (*)();
void SetDetailThreadedQuery(DetailThreadedQuery query);
