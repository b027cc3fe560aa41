#pragma once

// The pairing question on the desktop: a dialog that names the phone
// and shows the code to compare, in two groups of three, large, with digits
// of one width. "Allow" is the default button (Return); "Don’t Allow" and
// Escape refuse. A request that goes away closes the dialog without an
// answer.
//
// A stranger's phone may ask while a slideshow runs, so the question keeps
// out of the show's way and cannot be answered by a key meant for it:
//  - it opens on the presenter's display, never the audience's when there
//    is another;
//  - it does not take the keyboard focus: the show keeps every key. It
//    stays above a full-screen show without the window manager's help
//    (openbox puts a focused full-screen window above every "above"
//    window), so it is an unmanaged window, as the overlay is; it takes the
//    focus only when the person clicks it, after the moment below;
//  - its buttons are shut (greyed, deaf to keys and clicks) for a moment
//    each time it appears or moves to another display (AnswerGuard);
//  - Space never presses Allow: Space is what advances slides.
//
// QtPairingPromptView is the model's PairingPromptView: it puts the dialog
// on the presenter's display, moves it there again when the displays or the
// presentation display change, and hands the person's choice to the prompt.
//
// Main thread only.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "varelo/app/AppModelObserver.h"
#include "varelo/app/PairingPromptView.h"
#include "varelo/base/Executor.h"
#include "varelo/platform/DisplayDescription.h"
#include "varelo/ui/AnswerGuard.h"

class QLabel;
class QPushButton;

namespace varelo {
class AppModel;
}  // namespace varelo

namespace varelo::ui {

class PairingDialog final : public QDialog {
public:
    // The guard's moment runs on the clock's timers.
    PairingDialog(const PairingPrompt& prompt, Executor& clock, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* codeLabel() const { return code_; }
    [[nodiscard]] QLabel* messageLabel() const { return message_; }
    [[nodiscard]] QPushButton* allowButton() const { return allow_; }
    [[nodiscard]] QPushButton* denyButton() const { return deny_; }
    // Whether the buttons take an answer yet.
    [[nodiscard]] bool answerable() const { return guard_.open(); }

    // Centres the dialog on the display; when that moves it to another
    // display while shown, the buttons shut for a moment again.
    void placeOn(const DisplayBounds& display);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buttonsOpened(bool open);

    QLabel* message_ = nullptr;
    QLabel* code_ = nullptr;
    QPushButton* allow_ = nullptr;
    QPushButton* deny_ = nullptr;
    AnswerGuard guard_;
    std::optional<DisplayBounds> display_;
};

class QtPairingPromptView final : public PairingPromptView, public AppModelObserver {
public:
    // The presenter's display as it is now; none when nothing is known
    // (the dialog then goes where the desktop puts it).
    using PresenterDisplay = std::function<std::optional<DisplayBounds>()>;

    QtPairingPromptView(Executor& clock, PresenterDisplay presenterDisplay);

    // The model's pairing questions, on the model's presenter display, which
    // it watches. The model holds the view weakly: the caller keeps it.
    [[nodiscard]] static std::shared_ptr<QtPairingPromptView> attach(
        const std::shared_ptr<AppModel>& model, Executor& clock);

    void showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) override;
    void pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) override;

    // The displays or the presentation display changed: the dialog follows
    // the presenter's display.
    void modelChanged(ModelChange change) override;
    void displaysChanged();

    // The dialog being shown; null when there is none.
    [[nodiscard]] PairingDialog* dialog() const { return dialog_; }

private:
    Executor& clock_;
    PresenterDisplay presenterDisplay_;
    QPointer<PairingDialog> dialog_;
    std::weak_ptr<PairingPrompt> shown_;
};

}  // namespace varelo::ui
