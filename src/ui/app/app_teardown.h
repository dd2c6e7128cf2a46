#pragma once
// Work that must run while the widget application still exists, just before
// it is torn down: process-wide caches of icons and pixmaps are emptied here,
// since a pixmap freed after the application is gone crashes or warns.
#include <functional>

namespace kelvara::ui {

// Runs `task` from the application's destructor (before its GUI parts go).
// Tasks run in the order they were added, once per application object.
void at_application_teardown(std::function<void()> task);

}  // namespace kelvara::ui
