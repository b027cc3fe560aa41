#pragma once

// The welcome window: the things to do before presenting, each turning
// green as it is done (key strokes can reach the desktop; screen capture
// works, which only the magnifier needs; a phone is connected; optionally,
// LibreOffice may offer its slides, which the step's button allows). A
// step not done yet shows its button, if it has one. Done (also Return)
// hides the window; so does its close button. There is one window for the
// life of the host, shown again by showWelcome().
//
// Main thread only.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "varelo/app/AppModel.h"
#include "varelo/ui/ModelWatch.h"

class QVBoxLayout;

namespace varelo::ui {

class WelcomeWindow final : public QDialog {
public:
    enum class Home { tray, window };
    struct Steps {
        bool accessibility = false;
        bool screenRecording = false;
        bool phone = false;
        // The user let LibreOffice offer its slides (optional).
        bool libreOffice = false;
        // How the permission to press keys stands, for the first step's words.
        PermissionState keys = PermissionState::unavailable;
        bool operator==(const Steps&) const = default;
    };

    static constexpr int contentWidth = 480;

    WelcomeWindow(const std::shared_ptr<AppModel>& model, Home home,
                  std::function<void(const QString& link)> openLink);

    // Shows the window, in front, with the steps as they are now.
    void showWelcome();
    [[nodiscard]] Steps steps() const { return steps_; }
    [[nodiscard]] static Steps stepsOf(const AppModel& model);

private:
    void refresh();
    void rebuildSteps();

    std::weak_ptr<AppModel> model_;
    std::function<void(const QString& link)> openLink_;
    std::shared_ptr<ModelWatch> watch_;
    Steps steps_;
    QVBoxLayout* stepsLayout_ = nullptr;
    QPointer<QWidget> stepsWidget_;
};

}  // namespace varelo::ui
