#pragma once

// The menu window: what a click on the tray icon opens (a popup under the
// icon), or, on a desktop without a system tray, an ordinary small window
// shown at start. Its content is a MenuContent, read again from the model
// after every change of it (changes that come together are drawn once).
//
// Sections, top to bottom: the header with the status line and the
// connection dot; the accessibility card; the network warning; the
// presentation row; the pointer display picker; the connected phones with
// Disconnect; the paired phones with remove, which asks first, in the row's
// place; the switches (the LibreOffice one with its note); the screen
// capture button; the footer with the phone-app link and Quit (Ctrl+Q).
// Each section's widget is named after its MenuContent::sections() entry.
// Two phones of one name carry small print that tells them apart.
//
// As a popup it closes on Escape or a click elsewhere, and stays against
// the icon when its content grows or shrinks. As a window of its own it is
// the host's only face, so closing it quits, as closing the main window of
// any program does; while phones are connected it asks first.
//
// Main thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "varelo/app/AppModel.h"
#include "varelo/ui/Glyphs.h"
#include "varelo/ui/MenuContent.h"
#include "varelo/ui/ModelWatch.h"

namespace varelo::ui {

class MenuWindow final : public QWidget {
public:
    enum class Style { popup, window };
    struct Actions {
        std::function<void()> quit;
        std::function<void(const QString& link)> openLink;
    };

    static constexpr int contentWidth = 330;

    MenuWindow(const std::shared_ptr<AppModel>& model, Style style, Actions actions,
               std::optional<std::string> keychainNotice = std::nullopt,
               std::optional<std::string> displayServer = std::nullopt);
    ~MenuWindow() override;

    [[nodiscard]] const MenuContent& content() const { return content_; }
    // Reads the model now and redraws if anything shown changed.
    void refresh();
    // Shows the window under (or above) the icon's area, inside the screen.
    void openBelow(const QRect& icon);
    // What closing the window of its own does: quits at once, or, while
    // phones are connected, asks first ("quitQuestion", a window-modal box).
    void closeAsked();
    // The application quits for another reason (a signal): closing the
    // window no longer asks.
    void quitting() { quitting_ = true; }

    // Where a window of this size goes for an icon at `icon`: centred under
    // it, or above it when the screen has no room below, and moved inside
    // the screen's available area.
    [[nodiscard]] static QPoint placement(const QRect& icon, const QSize& size,
                                          const QRect& screen);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void quitNow();
    void logControls() const;
    void keepAgainstIcon();
    void askToRemove(std::optional<std::string> deviceID);
    QWidget* phoneRow(const char* name, const MenuContent::Phone& phone, Glyph glyph,
                      QWidget* button);
    QWidget* removalQuestion(const MenuContent::Phone& phone);
    void scheduleRefresh();
    void rebuild();
    QWidget* header();
    QWidget* accessibilityCard();
    QWidget* networkWarning();
    QWidget* presentationRow();
    QWidget* displayPicker();
    QWidget* connectedPhones();
    QWidget* pairedPhones();
    QWidget* switches();
    QWidget* libreOfficeSwitch();
    QWidget* screenRecording();
    QWidget* footer();

    std::weak_ptr<AppModel> model_;
    Style style_;
    Actions actions_;
    std::optional<std::string> keychainNotice_;
    std::optional<std::string> displayServer_;
    bool quitting_ = false;
    std::shared_ptr<ModelWatch> watch_;
    MenuContent content_;
    QPointer<QWidget> body_;
    bool refreshScheduled_ = false;
    // The paired phone whose ⊖ was clicked, until Remove or Cancel.
    std::optional<std::string> removalAsked_;
    // The tray icon's area the popup was opened against.
    QRect anchor_;
};

}  // namespace varelo::ui
