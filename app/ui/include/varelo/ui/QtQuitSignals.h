#pragma once

// SIGINT and SIGTERM on the Qt event loop: the handler writes a byte to a
// socket pair, whose reading end a socket notifier watches; the event loop
// then runs `quit`. One per process, made after the application object.

#include <QObject>
#include <functional>

namespace varelo::ui {

// Installs the handlers; `quit` runs on the event loop, once per signal.
// The notifier belongs to `parent`.
void quitOnSignals(QObject* parent, std::function<void()> quit);

}  // namespace varelo::ui
