// The symbols of the menu and welcome windows stay inside their square: a
// stroke that reaches the edge is cut off where it is shown.

#include <gtest/gtest.h>

#include <QImage>

#include "varelo/ui/Glyphs.h"

namespace varelo::ui {
namespace {

// The most ink in the outermost rows and columns, 0 to 255.
int inkOnTheEdge(const QImage& image) {
    int most = 0;
    const int last = image.width() - 1;
    for (int i = 0; i <= last; ++i) {
        for (const QPoint at : {QPoint(0, i), QPoint(last, i), QPoint(i, 0), QPoint(i, last)}) {
            most = std::max(most, qAlpha(image.pixel(at)));
        }
    }
    return most;
}

TEST(Glyphs, StayInsideTheirSquare) {
    const Glyph glyphs[] = {Glyph::trayIdle, Glyph::trayConnected, Glyph::phone,
                            Glyph::phoneWaves, Glyph::play,         Glyph::slides,
                            Glyph::minusCircle, Glyph::warning,     Glyph::network,
                            Glyph::check,       Glyph::step1,       Glyph::step2,
                            Glyph::step3};
    for (const int size : {16, 24}) {
        for (const Glyph which : glyphs) {
            const QImage image = glyph(which, size, Qt::black).toImage();
            EXPECT_LT(inkOnTheEdge(image), 128)
                << "glyph " << static_cast<int>(which) << " at " << size;
        }
    }
}

}  // namespace
}  // namespace varelo::ui
