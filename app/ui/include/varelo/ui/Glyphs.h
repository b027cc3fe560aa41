#pragma once

// The small pictures of the desktop front end, painted here rather than
// taken from an icon theme, which a desktop may not have: the application's
// icon, the tray icon in its two states, and the symbols of the menu and
// welcome windows. Each is drawn for the device pixel ratio asked for.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace varelo::ui {

enum class Glyph {
    trayIdle,       // a ring around a dot: no phone connected
    trayConnected,  // a filled disc around a dot: a phone is connected
    phone,
    phoneWaves,   // a connected phone
    play,         // a slideshow plays
    slides,       // a presentation, not playing
    minusCircle,  // remove
    warning,
    network,  // not visible on the network
    check,    // a step done
    step1,
    step2,
    step3,
    step4,
};

// One glyph, `size` logical pixels square, in `color` (the check is always
// green, the tray icons keep their own colours).
[[nodiscard]] QPixmap glyph(Glyph which, int size, const QColor& color, qreal pixelRatio = 1.0);

// The application's icon at the usual sizes.
[[nodiscard]] QIcon appIcon();
[[nodiscard]] QPixmap appIconPixmap(int size, qreal pixelRatio = 1.0);
// The tray's icon: idle or connected.
[[nodiscard]] QIcon trayIcon(bool phoneConnected);

// The colours the windows use.
[[nodiscard]] QColor green();
[[nodiscard]] QColor orange();
[[nodiscard]] QColor accent();

}  // namespace varelo::ui
