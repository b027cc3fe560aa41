#include "varelo/ui/PairingDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "varelo/app/AppModel.h"
#include "varelo/app/AppTexts.h"
#include "varelo/base/Log.h"
#include "varelo/ui/Glyphs.h"
#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"
#include "varelo/ui/Widgets.h"

namespace varelo::ui {
namespace {

const Logger logger{"ui"};

const char* key(std::string_view text) {
    return text.data();  // the texts are literals, so null-terminated
}

}  // namespace

PairingDialog::PairingDialog(const PairingPrompt& prompt, Executor& clock, QWidget* parent)
    : QDialog(parent), guard_(clock, [this](bool open) { buttonsOpened(open); }) {
    setObjectName(QStringLiteral("pairingDialog"));
    setWindowTitle(translate(texts::pairingTitle));
    setWindowIcon(appIcon());
    // Not modal: Qt on X11 hands a modal window the focus as it shows it,
    // and the focus is the show's. Nothing else of ours needs blocking: a
    // second request is refused by the model while this one is asked.
    setWindowModality(Qt::NonModal);
    // Unmanaged, so that it stays above a full-screen slideshow, and shown
    // without taking the focus from it. Not Qt::WindowDoesNotAcceptFocus:
    // that would keep the focus away even when the person clicks it.
    setWindowFlags(Qt::Dialog | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                   Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    auto* icon = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                        .pixmap(iconSize, iconSize));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // The phone's name is its own choice: plain text, inserted as one
    // argument of the translated phrase.
    message_ = textLabel(
        translate(key(varelo::texts::pairingMessage)).arg(displayName(prompt.deviceName())),
        FontRole::headline);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    column->addWidget(message_);
    auto* detail = textLabel(translate(key(varelo::texts::pairingDetail)), FontRole::callout);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setWordWrap(true);
    column->addWidget(detail);

    code_ = textLabel(QString::fromStdString(prompt.groupedCode()), FontRole::callout);
    code_->setObjectName(QStringLiteral("code"));
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPixelSize(34 * 4 / 3);  // 34 points
    codeFont.setWeight(QFont::DemiBold);
    codeFont.setStyleHint(QFont::Monospace);
    code_->setFont(codeFont);
    code_->setAlignment(Qt::AlignCenter);
    code_->setFixedSize(240, 44 * 4 / 3);
    column->addWidget(code_, 0, Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox;
    deny_ =
        buttons->addButton(translate(key(varelo::texts::dontAllow)), QDialogButtonBox::RejectRole);
    deny_->setObjectName(QStringLiteral("dontAllow"));
    // Return on a focused "Don’t Allow" refuses; Allow stays the default
    // whenever the focus is elsewhere.
    deny_->setAutoDefault(true);
    allow_ = buttons->addButton(translate(key(varelo::texts::allow)), QDialogButtonBox::AcceptRole);
    allow_->setObjectName(QStringLiteral("allow"));
    allow_->setDefault(true);
    allow_->setAutoDefault(true);
    allow_->installEventFilter(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    layout->addLayout(column);
    setFixedWidth(460);
    allow_->setFocus();
    adjustSize();
}

void PairingDialog::placeOn(const DisplayBounds& display) {
    const bool moved = isVisible() && display_ && *display_ != display;
    display_ = display;
    move(display.x + (display.width - width()) / 2, display.y + (display.height - height()) / 2);
    logger.debug("pairing dialog at {},{} {}x{}", x(), y(), width(), height());
    if (moved) {
        // Somewhere new: nobody has read it there yet.
        raise();
        guard_.arm();
    }
}

void PairingDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guard_.arm();
}

void PairingDialog::keyPressEvent(QKeyEvent* event) {
    if (!guard_.open()) {
        event->accept();  // Escape too: no key answers before the moment is over
        return;
    }
    QDialog::keyPressEvent(event);
}

void PairingDialog::mousePressEvent(QMouseEvent* event) {
    // The window manager does not hand an unmanaged window the focus: a
    // click on the dialog takes it, so that its keys work from then on.
    // Not within the moment: a click on its way to the show stays a
    // stray, and the show keeps its keys.
    if (guard_.open()) {
        activateWindow();
    }
    QDialog::mousePressEvent(event);
}

void PairingDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // No window manager frame: an edge of its own sets it off the show.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool PairingDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == allow_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            // Space advances slides: it never pairs a phone.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PairingDialog::buttonsOpened(bool open) {
    allow_->setEnabled(open);
    deny_->setEnabled(open);
    if (open && focusWidget() != deny_) {
        allow_->setFocus();
    }
    logger.debug("pairing dialog {}", open ? "takes answers" : "shut for a moment");
}

QtPairingPromptView::QtPairingPromptView(Executor& clock, PresenterDisplay presenterDisplay)
    : clock_(clock), presenterDisplay_(std::move(presenterDisplay)) {}

std::shared_ptr<QtPairingPromptView> QtPairingPromptView::attach(
    const std::shared_ptr<AppModel>& model, Executor& clock) {
    auto view = std::make_shared<QtPairingPromptView>(
        clock, [weak = std::weak_ptr<AppModel>(model)]() -> std::optional<DisplayBounds> {
            const auto live = weak.lock();
            const auto display = live ? live->presenterDisplay() : std::nullopt;
            return display ? std::optional(display->bounds) : std::nullopt;
        });
    model->setPairingPromptView(view);
    model->addObserver(view);
    return view;
}

void QtPairingPromptView::modelChanged(ModelChange change) {
    if (change == ModelChange::displays || change == ModelChange::presentationDisplay) {
        displaysChanged();
    }
}

void QtPairingPromptView::showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) {
    if (dialog_) {
        // One question at a time: the model does not ask twice.
        dialog_->deleteLater();
    }
    auto* dialog = new PairingDialog(*prompt, clock_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    shown_ = prompt;
    const std::weak_ptr<PairingPrompt> weak = prompt;
    QObject::connect(dialog, &QDialog::finished, dialog, [weak](int result) {
        if (const auto live = weak.lock()) {
            logger.info("pairing {}", result == QDialog::Accepted ? "allowed" : "refused");
            live->answer(result == QDialog::Accepted ? PairingAnswer::allow : PairingAnswer::deny);
        }
    });
    logger.info("asking whether to pair with a phone");
    if (const auto display = presenterDisplay_ ? presenterDisplay_() : std::nullopt) {
        dialog->placeOn(*display);
    }
    dialog->show();
    dialog->raise();
}

void QtPairingPromptView::displaysChanged() {
    if (!dialog_ || !presenterDisplay_) {
        return;
    }
    if (const auto display = presenterDisplay_()) {
        dialog_->placeOn(*display);
    }
}

void QtPairingPromptView::pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) {
    if (!dialog_ || shown_.lock() != prompt) {
        return;
    }
    // Closed without an answer: the request went away.
    PairingDialog* dialog = dialog_;
    QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    dialog_ = nullptr;
    shown_.reset();
    dialog->hide();
    dialog->deleteLater();
    logger.info("pairing question withdrawn: the phone went away");
}

}  // namespace varelo::ui
