// The overlay's pixels, painted offscreen: what each tool puts where, that
// nothing is drawn elsewhere, and that repainting only the areas the
// controller names gives the same picture as painting everything.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/overlay/QtOverlaySurface.h"
#include "varelo/overlay/ScenePainter.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/OverlayFakes.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

const DisplayDescription display{1, "DP-1", {0, 0, 960, 540}, false, true};

QImage paintAll(const OverlayScene& scene, OverlayMode mode = OverlayMode::translucent) {
    QImage image(int(scene.root.width), int(scene.root.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ScenePainter::paint(painter, scene, image.rect(), mode);
    return image;
}

// Pixels drawn (alpha above 2 of 255) outside the rectangle.
int drawnOutside(const QImage& image, const QRect& allowed) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!allowed.contains(x, y) && qAlpha(image.pixel(x, y)) > 2) {
                ++count;
            }
        }
    }
    return count;
}

class ScenePainterTest : public ::testing::Test {
protected:
    template <typename Factory>
    std::shared_ptr<OverlayController> makeOverlay(Factory& factory) {
        return OverlayController::create(main, displays, factory, capture, display.id);
    }

    ManualExecutor main;
    FakeDisplayService displays{main, {display}};
    testing::FakeCapture capture{main};
    QtOverlaySurfaceFactory qtSurfaces{main};
};

TEST_F(ScenePainterTest, LaserDotIsRedWhereThePointerIsAndNothingElseIsDrawn) {
    auto overlay = makeOverlay(qtSurfaces);
    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, false}, 0.25, 0.5);
    main.advance(200ms);
    auto* surface = dynamic_cast<QtOverlaySurface*>(overlay->window());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->size(), (Size{960, 540}));
    const QImage image = surface->render();

    // r = 13 at (240, 270): the ring between the core and the edge is the
    // colour (1, 0.18, 0.16), opaque; the core is nearly white.
    const QColor ring = image.pixelColor(240 + 9, 270);
    EXPECT_EQ(ring.alpha(), 255);
    EXPECT_EQ(ring.red(), 255);
    EXPECT_NEAR(ring.green(), 46, 3);
    EXPECT_NEAR(ring.blue(), 41, 3);
    const QColor core = image.pixelColor(240, 270);
    EXPECT_GT(core.green(), 200);
    // A glow around it, then nothing.
    EXPECT_GT(qAlpha(image.pixel(240 + 16, 270)), 40);
    EXPECT_EQ(drawnOutside(image, QRect(240 - 45, 270 - 45, 90, 90)), 0);
}

TEST_F(ScenePainterTest, SpotlightDimsOutsideItsHoleBy74Percent) {
    auto overlay = makeOverlay(qtSurfaces);
    overlay->pointerStart({PointerTool::spotlight, PointerColor::red, 0.5, false}, 0.5, 0.5);
    main.advance(200ms);
    const QImage image = paintAll(overlay->scene());
    // R = 0.15 · 540 = 81 around (480, 270); full dimming from 1.15·R.
    const int dim = int(std::lround(0.74 * 255));
    struct Probe {
        int x, y, alpha;
    };
    const Probe probes[] = {
        {480, 270, 0}, {480 + 75, 270, 0}, {0, 0, dim}, {959, 539, dim}, {480 + 95, 270, dim},
    };
    for (const Probe& p : probes) {
        const QRgb pixel = image.pixel(p.x, p.y);
        EXPECT_NEAR(qAlpha(pixel), p.alpha, 1) << p.x << "," << p.y;
        EXPECT_EQ(qRed(pixel), 0);
    }
    const int rim = qAlpha(image.pixel(480 + 87, 270));
    EXPECT_GT(rim, 10);
    EXPECT_LT(rim, dim - 10);
}

TEST_F(ScenePainterTest, BlankingCoversTheDisplayAndPenStrokesDrawOnIt) {
    auto overlay = makeOverlay(qtSurfaces);
    overlay->setBlank(BlankScreen::white);
    overlay->pointerStart({PointerTool::pen, PointerColor::blue, 0.5, false}, 0.2, 0.2);
    overlay->pointerMove(0.6, 0.2);
    overlay->pointerEnd();
    main.advance(1s);
    const QImage image = paintAll(overlay->scene());
    EXPECT_EQ(image.pixel(900, 500), qRgba(255, 255, 255, 255));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 255, 255, 255));
    // Along the stroke from (192, 108) to (576, 108): (0.25, 0.6, 1).
    const QColor ink = image.pixelColor(400, 108);
    EXPECT_NEAR(ink.red(), 64, 2);
    EXPECT_NEAR(ink.green(), 153, 2);
    EXPECT_EQ(ink.blue(), 255);
}

TEST_F(ScenePainterTest, TheLensShowsTheCapturedScreenTwiceAsLarge) {
    // A frame of the display's size: grey, with a red column 20 pixels
    // right of its centre.
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(960 * 540, 0xff808080u);
    for (int y = 0; y < 540; ++y) {
        for (int x = 500; x < 503; ++x) {
            (*pixels)[std::size_t(y * 960 + x)] = 0xffff0000u;
        }
    }
    auto frame = std::make_shared<CapturedFrame>(CapturedFrame{
        960, 540, 960 * 4, reinterpret_cast<const std::uint8_t*>(pixels->data()), pixels});

    auto overlay = makeOverlay(qtSurfaces);
    overlay->pointerStart({PointerTool::magnifier, PointerColor::red, 0.5, false}, 0.5, 0.5);
    main.runPending();
    capture.succeed(0);
    main.runPending();
    capture.sample(0, FrameStatus::complete, frame);
    main.advance(200ms);
    const QImage image = paintAll(overlay->scene());

    // L = 0.3 · 540 = 162 around (480, 270): the column, 20 pixels right of
    // the centre on screen, shows 40 pixels right of it in the lens.
    EXPECT_EQ(image.pixelColor(480 + 41, 270).red(), 255);
    EXPECT_LT(image.pixelColor(480 + 41, 270).green(), 40);
    EXPECT_EQ(image.pixelColor(480 + 21, 270), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(480 - 40, 270), QColor(128, 128, 128));
    // The white border at its edge, and only its shadow beyond.
    EXPECT_GT(image.pixelColor(480, 270 - 80).lightness(), 200);
    EXPECT_EQ(drawnOutside(image, QRect(480 - 81 - 40, 270 - 81 - 40, 242, 242)), 0);
}

TEST_F(ScenePainterTest, RepaintingTheInvalidatedAreasGivesTheFullPicture) {
    // After every step of the clock, the picture kept up to date by
    // repainting only what the controller named must equal a fresh one.
    FakeDisplayService small{main, {{1, "DP-1", {0, 0, 480, 270}, false, true}}};
    testing::FakeSurfaceFactory fakes;
    auto overlay = OverlayController::create(main, small, fakes, capture, 1);
    QImage incremental;
    auto check = [&](const char* step) {
        const QImage full = paintAll(overlay->scene());
        if (incremental.isNull()) {
            incremental = full;
        }
        QPainter painter(&incremental);
        for (const Rect& r : fakes.last->invalidated) {
            const QRect area = ScenePainter::deviceRect(r, overlay->scene());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(area, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            ScenePainter::paint(painter, overlay->scene(), area, OverlayMode::translucent);
        }
        fakes.last->invalidated.clear();
        painter.end();
        ASSERT_EQ(incremental, full) << step;
    };
    auto advance = [&](std::chrono::milliseconds duration, const char* step) {
        for (auto t = 0ms; t < duration; t += 4ms) {
            main.advance(4ms);
            check(step);
        }
    };
    const ToolStyle tools[] = {
        {PointerTool::laser, PointerColor::green, 0.5, true},
        {PointerTool::spotlight, PointerColor::red, 0.8, false},
        {PointerTool::pen, PointerColor::yellow, 0.3, false},
        {PointerTool::magnifier, PointerColor::red, 0.5, false},
    };
    for (const ToolStyle& tool : tools) {
        overlay->pointerStart(tool, 0.3, 0.3);
        check("start");
        for (int i = 1; i <= 12; ++i) {
            advance(8ms, "moving");
            overlay->pointerMove(0.3 + 0.02 * i, 0.3 + 0.01 * i * (i % 3));
            check("move");
        }
        advance(300ms, "resting");
        overlay->pointerEnd();
        advance(200ms, "fading out");
    }
    overlay->setBlank(BlankScreen::black);
    advance(200ms, "blanking");
    overlay->clearDrawings();
    advance(400ms, "clearing");
}

TEST_F(ScenePainterTest, AShapedWindowPaintsEveryPixelItLetsThrough) {
    // Without a compositor, a pixel inside the shape that is not painted
    // opaque would show black on the audience screen.
    QtOverlaySurfaceFactory shaped(main, [] { return OverlayMode::shaped; });
    auto overlay = makeOverlay(shaped);
    auto shapeOf = [&] {
        main.advance(20ms);  // the next frame
        auto* surface = dynamic_cast<QtOverlaySurface*>(overlay->window());
        EXPECT_EQ(surface->mode(), OverlayMode::shaped);
        return surface->shape();
    };
    auto holes = [&] {
        const QRegion shape = shapeOf();
        EXPECT_FALSE(shape.isEmpty());
        const QImage image = dynamic_cast<QtOverlaySurface*>(overlay->window())->render();
        int count = 0;
        for (const QRect& r : shape) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    count += qAlpha(image.pixel(x, y)) != 255;
                }
            }
        }
        return count;
    };

    overlay->pointerStart({PointerTool::pen, PointerColor::magenta, 0.5, false}, 0.2, 0.2);
    for (int i = 1; i <= 30; ++i) {
        overlay->pointerMove(0.2 + 0.01 * i, 0.2 + 0.004 * i * (i % 4));
    }
    overlay->pointerEnd();
    overlay->pointerStart({PointerTool::magnifier, PointerColor::red, 0.5, false}, 0.5, 0.5);
    overlay->pointerMove(0.53, 0.45);
    main.advance(200ms);
    EXPECT_EQ(holes(), 0) << "pen and lens";
    overlay->pointerEnd();

    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, true}, 0.7, 0.7);
    for (int i = 1; i <= 5; ++i) {
        main.advance(8ms);
        overlay->pointerMove(0.7 + 0.01 * i, 0.7);
    }
    main.advance(150ms);  // faded in
    EXPECT_EQ(holes(), 0) << "laser and trail";
    const QRegion shape = shapeOf();
    int area = 0;
    for (const QRect& r : shape) {
        area += r.width() * r.height();
    }
    EXPECT_LT(area, 960 * 540 / 20);                                       // only what is drawn
    EXPECT_TRUE(shape.contains(QPoint(int(0.75 * 960), int(0.7 * 540))));  // the dot
    EXPECT_TRUE(shape.contains(QPoint(int(0.2 * 960), int(0.2 * 540))));   // the stroke
    EXPECT_FALSE(shape.contains(QPoint(480, 500)));
}

// What the audience sees of a shaped overlay over a slide of one colour:
// the overlay's pixels inside its shape, the slide elsewhere.
QImage overSlide(const QImage& overlay, const QRegion& shape, QColor slide) {
    QImage seen(overlay.size(), QImage::Format_RGB32);
    seen.fill(slide);
    for (const QRect& r : shape) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                seen.setPixel(x, y, overlay.pixel(x, y));
            }
        }
    }
    return seen;
}

TEST_F(ScenePainterTest, WithoutACompositorTheSpotlightsEdgeShowsOnWhiteAndOnBlack) {
    QtOverlaySurfaceFactory shaped(main, [] { return OverlayMode::shaped; });
    auto overlay = makeOverlay(shaped);
    overlay->pointerStart({PointerTool::spotlight, PointerColor::red, 0.5, false}, 0.5, 0.5);
    main.advance(200ms);
    auto* surface = dynamic_cast<QtOverlaySurface*>(overlay->window());
    ASSERT_NE(surface, nullptr);
    const QImage drawn = surface->render();
    const QRegion shape = surface->shape();

    // R = 81 around (480, 270). Outward from the centre in four directions,
    // the edge must hold a run of pixels far from the slide's colour.
    struct Slide {
        const char* what;
        QColor colour;
    };
    for (const Slide& slide : {Slide{"white", Qt::white}, Slide{"black", Qt::black}}) {
        const QImage seen = overSlide(drawn, shape, slide.colour);
        const int background = qGray(slide.colour.rgb());
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            int run = 0;
            int longest = 0;
            for (int d = 60; d < 110; ++d) {
                const QPoint at = QPoint(480, 270) + step * d;
                run = std::abs(qGray(seen.pixel(at)) - background) > 180 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            EXPECT_GE(longest, 3) << "on " << slide.what << ", towards " << step.x() << ","
                                  << step.y();
        }
        // The lit circle itself shows the slide.
        EXPECT_EQ(seen.pixel(480, 270), slide.colour.rgb()) << slide.what;
        EXPECT_EQ(seen.pixel(480 + 70, 270), slide.colour.rgb()) << slide.what;
    }
}

}  // namespace
}  // namespace varelo
