#include "varelo/ui/WelcomeWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "varelo/ui/Glyphs.h"
#include "varelo/ui/KeysWording.h"
#include "varelo/ui/MenuContent.h"
#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"
#include "varelo/ui/Widgets.h"

namespace varelo::ui {

WelcomeWindow::WelcomeWindow(const std::shared_ptr<AppModel>& model, Home home,
                             std::function<void(const QString& link)> openLink)
    : QDialog(nullptr), model_(model), openLink_(std::move(openLink)) {
    setObjectName(QStringLiteral("welcomeWindow"));
    setWindowTitle(translate(texts::welcomeTitle));
    setWindowIcon(appIcon());
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel;
    icon->setPixmap(appIconPixmap(64, devicePixelRatioF()));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(translate(texts::welcomeHeading), FontRole::title2));
    titles->itemAt(0)->widget()->setFont(ui::font(FontRole::title2, QFont::Bold));
    auto* where = textLabel(
        translate(home == Home::tray ? texts::welcomeSubheading : texts::welcomeSubheadingWindow),
        FontRole::callout);
    where->setWordWrap(true);
    setSecondary(*where);
    titles->addWidget(where);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    stepsLayout_ = new QVBoxLayout;
    stepsLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(stepsLayout_);

    auto* footer = new QHBoxLayout;
    auto* link = linkButton(translate(texts::getPhoneApp));
    link->setObjectName(QStringLiteral("getPhoneApp"));
    connect(link, &QPushButton::clicked, this, [this] {
        if (openLink_) {
            openLink_(QString::fromLatin1(phoneAppLink));
        }
    });
    footer->addWidget(link);
    footer->addStretch();
    auto* done = new QPushButton(translate(texts::done));
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);

    watch_ = std::make_shared<ModelWatch>(
        [this](ModelChange) { QTimer::singleShot(0, this, [this] { refresh(); }); });
    model->addObserver(watch_);
    steps_ = stepsOf(*model);
    rebuildSteps();
    setFixedWidth(contentWidth);
}

WelcomeWindow::Steps WelcomeWindow::stepsOf(const AppModel& model) {
    return {model.isTrusted(), model.canRecordScreen(), !model.connectedPeers().empty(),
            model.readLibreOffice(), model.keysState()};
}

void WelcomeWindow::showWelcome() {
    refresh();
    if (!isVisible()) {
        adjustSize();
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    show();
    raise();
    activateWindow();
}

void WelcomeWindow::refresh() {
    const auto model = model_.lock();
    if (!model) {
        return;
    }
    const Steps now = stepsOf(*model);
    if (now != steps_) {
        steps_ = now;
        rebuildSteps();
    }
}

void WelcomeWindow::rebuildSteps() {
    if (stepsWidget_) {
        stepsWidget_->hide();
        stepsLayout_->removeWidget(stepsWidget_);
        stepsWidget_->setParent(nullptr);
        stepsWidget_->deleteLater();
    }
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    struct Step {
        const char* name;
        bool done;
        Glyph number;
        const char* title;
        const char* detail;
        const char* button;
        std::function<void(AppModel&)> action;
        bool enabled = true;
    };
    const KeysWording keys = keysWording(steps_.keys, KeysPlace::welcomeStep);
    const Step steps[] = {
        {"stepAccessibility", steps_.accessibility, Glyph::step1, texts::stepAccessibility,
         keys.detail, keys.button, &AppModel::requestAccessibility, keys.buttonEnabled},
        {"stepScreenRecording", steps_.screenRecording, Glyph::step2, texts::stepRecording,
         texts::stepRecordingDetail, texts::stepRecordingButton, &AppModel::requestScreenRecording},
        {"stepPhone", steps_.phone, Glyph::step3, texts::stepPhone, texts::stepPhoneDetail, nullptr,
         nullptr},
        {"stepLibreOffice", steps_.libreOffice, Glyph::step4, texts::stepLibreOffice,
         texts::stepLibreOfficeDetail, texts::stepLibreOfficeButton,
         [](AppModel& model) { model.setReadLibreOffice(true); }},
    };
    for (const Step& step : steps) {
        auto* stepWidget = new QWidget;
        stepWidget->setObjectName(QString::fromLatin1(step.name));
        stepWidget->setProperty("done", step.done);
        auto* line = new QHBoxLayout(stepWidget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* icon = new QLabel;
        icon->setObjectName(step.done ? QStringLiteral("check") : QStringLiteral("number"));
        icon->setPixmap(
            glyph(step.done ? Glyph::check : step.number, 26, accent(), devicePixelRatioF()));
        icon->setAccessibleName(step.done ? translate(texts::stepDone) : QString());
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(textLabel(translate(step.title), FontRole::headline));
        auto* detail = textLabel(translate(step.detail), FontRole::callout);
        detail->setWordWrap(true);
        setSecondary(*detail);
        text->addWidget(detail);
        if (!step.done && step.button != nullptr) {
            text->addSpacing(2);
            auto* button = new QPushButton(translate(step.button));
            button->setObjectName(QStringLiteral("action"));
            button->setAutoDefault(false);
            button->setFont(ui::font(FontRole::caption));
            button->setEnabled(step.enabled);
            connect(button, &QPushButton::clicked, this, [this, action = step.action] {
                if (const auto model = model_.lock()) {
                    action(*model);
                }
            });
            text->addWidget(button, 0, Qt::AlignLeft);
        }
        line->addLayout(text, 1);
        column->addWidget(stepWidget);
    }
    stepsWidget_ = widget;
    stepsLayout_->addWidget(widget);
    // As tall as the steps need at the window's fixed width.
    layout()->activate();
    if (const int height = layout()->totalHeightForWidth(contentWidth); height > 0) {
        setFixedHeight(height);
    }
}

}  // namespace varelo::ui
