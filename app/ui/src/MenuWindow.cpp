/*
 * Draws the menu, as a popup against an icon or as an ordinary window, from a MenuContent
 * snapshot. A model change schedules a refresh on the event loop; refresh takes a new snapshot,
 * and only if it differs from content_ does rebuild replace the whole body. The controls call the
 * model or change removalAsked_, and what is shown follows from the next snapshot. The model is
 * held weakly, so code that needs it locks it first and copes with its being gone. A popup is
 * placed against its icon again whenever it is shown or resized.
 */
#include "varelo/ui/MenuWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "varelo/base/Log.h"
#include "varelo/ui/DisplayPicker.h"
#include "varelo/ui/Glyphs.h"
#include "varelo/ui/KeysWording.h"
#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"
#include "varelo/ui/Widgets.h"

namespace varelo::ui {
namespace {

const Logger logger{"ui"};

// Room for a name in a phone's row, between its symbol and its button.
constexpr int nameWidth = 200;

QLabel* picture(const QPixmap& pixmap, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    return label;
}

// Takes over the layout and, through setLayout, the widgets already in it, which become children
// of the new widget; logControls counts on this when it looks for phoneID on a button's parent.
// The margins are set to zero here, so those a caller set on the layout before are lost. With a
// null parent, the widget gets its owner when it is added to a layout in use.
QWidget* section(const char* name, QBoxLayout* layout, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(layout);
    return widget;
}

QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    return layout;
}

QLabel* sectionHeader(const char* title) {
    auto* label = textLabel(translate(title).toUpper(), FontRole::caption);
    label->setFont(ui::font(FontRole::caption, QFont::DemiBold));
    setSecondary(*label);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A filled circle: green with a phone connected, else faded.
class Dot final : public QWidget {
public:
    Dot(bool on, QWidget* parent) : QWidget(parent), on_(on) {
        setFixedSize(8, 8);
        setObjectName(on ? QStringLiteral("dotConnected") : QStringLiteral("dotIdle"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The faded colour is read from the palette at each paint, so it follows a change of
        // theme.
        QColor color = on_ ? green() : palette().color(QPalette::WindowText);
        if (!on_) {
            color.setAlphaF(0.4);
        }
        p.setBrush(color);
        p.drawEllipse(rect());
    }

private:
    bool on_;
};

}  // namespace

MenuWindow::MenuWindow(const std::shared_ptr<AppModel>& model, Style style, Actions actions,
                       std::optional<std::string> keychainNotice,
                       std::optional<std::string> displayServer)
    : QWidget(nullptr, style == Style::popup ? Qt::Popup : Qt::Window),
      model_(model),
      style_(style),
      actions_(std::move(actions)),
      keychainNotice_(std::move(keychainNotice)),
      displayServer_(std::move(displayServer)) {
    setObjectName(QStringLiteral("menuWindow"));
    setWindowTitle(translate(texts::appName));
    setWindowIcon(appIcon());
    setAccessibleName(translate(texts::appName));
    setFixedWidth(contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the size its content asks for and cannot be resized by hand, so it shrinks
    // and grows with each rebuild.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] {
        if (actions_.quit) {
            quitNow();
        }
    });
    // Only a popup is hidden by Escape; an ordinary window is closed through closeEvent, with its
    // question.
    if (style == Style::popup) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::hide);
    }
    // A change only schedules a refresh, so no widget is replaced from within the model's own
    // notification. The first content is read directly, so the window is complete when the
    // constructor returns.
    watch_ = std::make_shared<ModelWatch>([this](ModelChange) { scheduleRefresh(); });
    model->addObserver(watch_);
    content_ = MenuContent::of(*model, keychainNotice_, displayServer_);
    rebuild();
}

// No ID withdraws the question. The refresh runs at once, so the button that was clicked can lose
// its body while its handler is still running; rebuild allows for that.
void MenuWindow::askToRemove(std::optional<std::string> deviceID) {
    removalAsked_ = std::move(deviceID);
    refresh();
}

MenuWindow::~MenuWindow() = default;

void MenuWindow::scheduleRefresh() {
    // exchange returns the old flag: of three changes in one turn of the event loop, the first
    // starts the timer and the other two find the flag set, so one refresh covers them all. It is
    // cleared before refreshing, so that a change made meanwhile schedules another. With this
    // window as its context, the timer does not fire after the window is destroyed.
    if (!std::exchange(refreshScheduled_, true)) {
        QTimer::singleShot(0, this, [this] {
            refreshScheduled_ = false;
            refresh();
        });
    }
}

// Comparing before rebuilding lets an unchanged menu keep its widgets, and with them the keyboard
// focus and an open display list. Once the model is gone, the last content stays.
void MenuWindow::refresh() {
    const auto model = model_.lock();
    if (!model) {
        return;
    }
    auto content =
        MenuContent::of(*model, keychainNotice_, displayServer_).askingToRemove(removalAsked_);
    if (!content.removalAsked) {
        removalAsked_.reset();  // removed meanwhile, by a phone or another way
    }
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    rebuild();
}

// Makes the body anew from content_ alone, without asking the model, in the order that
// MenuContent::sections reports to the log. If the size changes, resizeEvent puts a popup back
// against its icon.
void MenuWindow::rebuild() {
    // The old content may be in the middle of its own click: it goes once
    // control is back in the event loop.
    if (body_) {
        body_->hide();
        layout()->removeWidget(body_);
        // Once detached, the old body no longer turns up in searches among the window's children
        // while it waits to be deleted.
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("menuContent"));
    auto* layout = column(12);
    layout->setContentsMargins(14, 14, 14, 14);
    body_->setLayout(layout);
    layout->addWidget(header());
    if (content_.accessibilityCard) {
        layout->addWidget(accessibilityCard());
    }
    if (content_.networkWarning) {
        layout->addWidget(networkWarning());
    }
    if (content_.presentation) {
        layout->addWidget(presentationRow());
    }
    if (!content_.displays.empty()) {
        layout->addWidget(displayPicker());
    }
    if (!content_.connected.empty()) {
        layout->addWidget(connectedPhones());
    }
    layout->addWidget(pairedPhones());
    layout->addWidget(divider());
    layout->addWidget(switches());
    if (content_.screenRecordingButton) {
        layout->addWidget(screenRecording());
    }
    layout->addWidget(divider());
    layout->addWidget(footer());
    body_->setFixedWidth(contentWidth);
    this->layout()->addWidget(body_);
    // A layout leaves out hidden widgets, and a child created under a window already on screen
    // starts hidden. If it were shown after adjustSize, the body would not count in the new size.
    body_->show();
    adjustSize();
    logger.debug("menu shows {}", fmt::join(content_.sections(), ", "));
    // The controls have their final places only once the layout has run, so they are logged from
    // the event loop. A window not yet visible does this from showEvent.
    if (isVisible()) {
        QTimer::singleShot(0, this, [this] { logControls(); });
    }
}

void MenuWindow::closeEvent(QCloseEvent* event) {
    // The person closing the window, whether the window system's event is
    // spontaneous (X11) or a close() on its behalf (Qt's Wayland platform);
    // not the application closing its windows as it quits.
    if (style_ == Style::window && !quitting_) {
        // Stays open until the answer, if there is a question.
        event->ignore();
        closeAsked();
        return;
    }
    QWidget::closeEvent(event);
}

// Callers must have checked that actions_.quit is set, as an empty std::function throws when
// called. The flag is set first because quitting may close this window, and closeEvent must then
// let it go instead of asking.
void MenuWindow::quitNow() {
    quitting_ = true;
    actions_.quit();
}

// Quits at once when no phone is connected or the model is gone, else asks without blocking; the
// answer arrives through buttonClicked. Without a quit action it does nothing.
void MenuWindow::closeAsked() {
    if (!actions_.quit) {
        return;
    }
    const auto model = model_.lock();
    const std::size_t phones = model ? model->connectedPeers().size() : 0;
    if (phones == 0) {
        quitNow();
        return;
    }
    if (findChild<QMessageBox*>(QStringLiteral("quitQuestion")) != nullptr) {
        return;  // already asking
    }
    const QString question =
        phones == 1 ? translate(texts::quitOnePhone)
                    : translate(texts::quitPhones).arg(static_cast<qulonglong>(phones));
    auto* box = new QMessageBox(QMessageBox::Question, translate(texts::appName), question,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("quitQuestion"));
    // Deletes the box after any answer. The search by object name above would otherwise find the
    // old one at the next close, and the question would not be put again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* quit = box->addButton(translate(texts::quit), QMessageBox::AcceptRole);
    quit->setObjectName(QStringLiteral("quitAnyway"));
    auto* stay = box->addButton(translate(texts::cancel), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("stay"));
    // A stray Return keeps the phones connected.
    box->setDefaultButton(stay);
    // Escape and the box's own close button count as staying.
    box->setEscapeButton(stay);
    connect(box, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* clicked) {
        if (clicked == quit && actions_.quit) {
            quitNow();
        }
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MenuWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    keepAgainstIcon();
    QTimer::singleShot(0, this, [this] { logControls(); });
}

void MenuWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keepAgainstIcon();
}

void MenuWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A question left open is not an answer: the next opening starts afresh.
    if (removalAsked_) {
        askToRemove(std::nullopt);
    }
}

void MenuWindow::logControls() const {
    if (!logger.debugEnabled() || !body_ || !isVisible()) {
        return;
    }
    // Where each control is on the screen, with the phone its row is for:
    // what a person (or a script) clicks.
    for (const QAbstractButton* control : body_->findChildren<QAbstractButton*>()) {
        const QWidget* owner = control->parentWidget();
        // Rows set phoneID on the widget that holds the button. A control elsewhere gives an empty
        // string and is logged with "-".
        const QString phone = owner != nullptr ? owner->property("phoneID").toString() : QString();
        const QRect area(control->mapToGlobal(QPoint(0, 0)), control->size());
        logger.debug("menu control {} {} at {},{} {}x{}", control->objectName().toStdString(),
                     phone.isEmpty() ? "-" : phone.toStdString(), area.x(), area.y(), area.width(),
                     area.height());
    }
}

QWidget* MenuWindow::header() {
    auto* layout = row(10);
    layout->addWidget(picture(appIconPixmap(36, devicePixelRatioF())));
    auto* titles = column(2);
    titles->addWidget(textLabel(translate(texts::appName), FontRole::headline));
    auto* status = nameLabel(content_.statusText, FontRole::subheadline, 230);
    status->setObjectName(QStringLiteral("statusText"));
    setSecondary(*status);
    titles->addWidget(status);
    if (content_.displayServer) {
        auto* server = textLabel(displayName(*content_.displayServer), FontRole::caption);
        server->setWordWrap(true);
        server->setObjectName(QStringLiteral("displayServer"));
        setSecondary(*server);
        titles->addWidget(server);
    }
    layout->addLayout(titles);
    layout->addStretch();
    layout->addWidget(new Dot(content_.phoneConnected, nullptr));
    layout->setAlignment(Qt::AlignVCenter);
    return section("header", layout, nullptr);
}

QWidget* MenuWindow::accessibilityCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("accessibility"));
    QColor fill = orange();
    fill.setAlphaF(0.12);
    // The selector names the card because a QLabel is a QFrame too: without #accessibility, the
    // labels inside would get the same fill and corners. It has to match the object name set
    // above. HexArgb keeps the alpha of 0.12, which the default form of the colour's name drops.
    card->setStyleSheet(
        QStringLiteral("QFrame#accessibility { background: %1; border-radius: 8px; }")
            .arg(fill.name(QColor::HexArgb)));
    auto* layout = column(8);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* title = row(6);
    title->addWidget(picture(glyph(Glyph::warning, 16, orange(), devicePixelRatioF())));
    // Title, detail and button come from one call, so they fit one another. The button is off
    // while the state is asking, so the request cannot be repeated from here then.
    const KeysWording words = keysWording(content_.keysState, KeysPlace::menuCard);
    auto* titleText = textLabel(translate(words.title), FontRole::callout);
    titleText->setFont(ui::font(FontRole::callout, QFont::DemiBold));
    title->addWidget(titleText);
    title->addStretch();
    layout->addLayout(title);
    auto* detail = textLabel(translate(words.detail), FontRole::callout);
    detail->setWordWrap(true);
    setSecondary(*detail);
    layout->addWidget(detail);
    auto* button = new QPushButton(translate(words.button));
    button->setObjectName(QStringLiteral("requestAccessibility"));
    button->setEnabled(words.buttonEnabled);
    button->setFont(ui::font(FontRole::caption));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this] {
        if (const auto model = model_.lock()) {
            model->requestAccessibility();
        }
    });
    layout->addWidget(button, 0, Qt::AlignLeft);
    card->setLayout(layout);
    return card;
}

QWidget* MenuWindow::networkWarning() {
    auto* layout = column(4);
    auto* warning = row(6);
    warning->addWidget(picture(glyph(Glyph::network, 16, orange(), devicePixelRatioF())), 0,
                       Qt::AlignTop);
    auto* text = textLabel(displayName(*content_.networkWarning), FontRole::callout);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("networkWarningText"));
    setTextColor(*text, orange());
    // A wrapped label beside another widget is given the height of one
    // line; the width it has is known: the content's, less the margins,
    // the icon and the gap.
    constexpr int iconWidth = 16 + 6;
    // The 2 * 14 stands for the left and right margins that rebuild gives the body; if those
    // change, this has to change with them.
    text->setMinimumHeight(text->heightForWidth(contentWidth - 2 * 14 - iconWidth));
    warning->addWidget(text, 1);
    layout->addLayout(warning);
    // Under the text, and selectable, so that an address can be copied.
    for (const auto& address : content_.addresses) {
        auto* line = textLabel(QString::fromStdString(address), FontRole::callout);
        line->setObjectName(QStringLiteral("networkAddress"));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // 22 is the icon's 16 plus the gap of 6, so the addresses line up with the warning's text.
        line->setContentsMargins(22, 0, 0, 0);
        layout->addWidget(line);
    }
    return section("network", layout, nullptr);
}

QWidget* MenuWindow::presentationRow() {
    const auto& presentation = *content_.presentation;
    auto* layout = row(8);
    layout->setAlignment(Qt::AlignVCenter);
    const bool playing = presentation.playing;
    auto* symbol = picture(glyph(playing ? Glyph::play : Glyph::slides, 16,
                                 playing ? green() : secondaryColor(*this), devicePixelRatioF()));
    symbol->setObjectName(playing ? QStringLiteral("playing") : QStringLiteral("notPlaying"));
    layout->addWidget(symbol);
    auto* name = nameLabel(presentation.appName, FontRole::callout, 170);
    name->setObjectName(QStringLiteral("appName"));
    layout->addWidget(name);
    if (presentation.slide) {
        auto* slide = textLabel(QString::fromStdString(*presentation.slide), FontRole::callout);
        slide->setObjectName(QStringLiteral("slide"));
        setSecondary(*slide);
        layout->addWidget(slide);
    }
    layout->addStretch();
    return section("presentation", layout, nullptr);
}

QWidget* MenuWindow::displayPicker() {
    auto* layout = column(6);
    layout->addWidget(sectionHeader(texts::pointerDisplay));
    auto* picker = new DisplayPicker;
    picker->setObjectName(QStringLiteral("displayPicker"));
    picker->setAccessibleName(translate(texts::pointerDisplay));
    for (const auto& display : content_.displays) {
        picker->addDisplay(displayName(display.name), displayName(display.connector), display.id);
        if (display.id == content_.presentationDisplay) {
            picker->setCurrentIndex(picker->count() - 1);
        }
    }
    // A combo box selects the first item it is given by itself. If the chosen display is not among
    // those listed, that would show a choice the model does not hold, so the selection is cleared.
    if (std::none_of(content_.displays.begin(), content_.displays.end(),
                     [this](const auto& d) { return d.id == content_.presentationDisplay; })) {
        picker->setCurrentIndex(-1);
    }
    // activated is sent for the user's choice and not for setCurrentIndex, so setting the index in
    // code does not write back to the model.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const auto model = model_.lock();
        if (model && index >= 0) {
            model->setPresentationDisplay(picker->itemData(index).value<std::uint32_t>());
        }
    });
    layout->addWidget(picker);
    auto* hint = textLabel(translate(texts::pointerDisplayDetail), FontRole::caption);
    hint->setWordWrap(true);
    setSecondary(*hint);
    layout->addWidget(hint);
    return section("displays", layout, nullptr);
}

QWidget* MenuWindow::connectedPhones() {
    auto* layout = column(6);
    layout->addWidget(sectionHeader(texts::connected));
    for (const auto& phone : content_.connected) {
        auto* button = linkButton(translate(texts::disconnect));
        button->setObjectName(QStringLiteral("disconnect"));
        // Only the ID is captured: by the time of the click the phone may have gone, and then no
        // peer matches and nothing happens. Returning right after disconnect() also keeps the loop
        // off a list that the call may have altered.
        connect(button, &QPushButton::clicked, this, [this, id = phone.id] {
            const auto model = model_.lock();
            if (!model) {
                return;
            }
            for (const auto& peer : model->connectedPeers()) {
                if (peer->id() == id) {
                    peer->disconnect();
                    return;
                }
            }
        });
        layout->addWidget(phoneRow("connectedPhone", phone, Glyph::phoneWaves, button));
    }
    return section("connected", layout, nullptr);
}

QWidget* MenuWindow::pairedPhones() {
    auto* layout = column(6);
    layout->addWidget(sectionHeader(texts::pairedPhones));
    for (const auto& phone : content_.paired) {
        // The question takes the place of the phone's row. removalAsked_ holds one ID, so asking
        // about another phone turns the first question back into a row.
        if (content_.removalAsked && content_.removalAsked->id == phone.id) {
            layout->addWidget(removalQuestion(phone));
            continue;
        }
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(glyph(Glyph::minusCircle, 16, secondaryColor(*this), 2.0)));
        remove->setToolTip(translate(texts::removeHelp));
        remove->setAccessibleName(translate(texts::removeHelp));
        // This click removes nothing yet; the removal is done by the confirming button in
        // removalQuestion.
        connect(remove, &QToolButton::clicked, this, [this, id = phone.id] { askToRemove(id); });
        layout->addWidget(phoneRow("pairedPhone", phone, Glyph::phone, remove));
    }
    if (content_.paired.empty()) {
        auto* hint = textLabel(translate(texts::noPairedPhones), FontRole::callout);
        hint->setObjectName(QStringLiteral("pairHint"));
        hint->setWordWrap(true);
        setSecondary(*hint);
        layout->addWidget(hint);
    }
    return section("paired", layout, nullptr);
}

// Serves both lists. The caller makes and connects the button, which becomes a child of the row;
// phoneID is set on the row so that logControls can tell whose button it is.
QWidget* MenuWindow::phoneRow(const char* name, const MenuContent::Phone& phone, Glyph symbol,
                              QWidget* button) {
    auto* line = row(6);
    line->addWidget(
        picture(glyph(symbol, 16, palette().color(QPalette::WindowText), devicePixelRatioF())));
    if (phone.detail.empty()) {
        line->addWidget(nameLabel(phone.name, FontRole::callout, nameWidth));
    } else {
        // The small print goes under the name.
        auto* names = column(0);
        names->addWidget(nameLabel(phone.name, FontRole::callout, nameWidth));
        auto* small = nameLabel(phone.detail, FontRole::caption, nameWidth);
        small->setObjectName(QStringLiteral("phoneDetail"));
        setSecondary(*small);
        names->addWidget(small);
        line->addLayout(names);
    }
    line->addStretch();
    line->addWidget(button);
    auto* widget = section(name, line, nullptr);
    widget->setProperty("phoneID", QString::fromStdString(phone.id));
    return widget;
}

// In the row's place: the question, naming the phone, with Cancel first.
QWidget* MenuWindow::removalQuestion(const MenuContent::Phone& phone) {
    auto* layout = column(6);
    // The detail joins the name in brackets, so that with two phones called Pixel the question
    // says which one is meant.
    QString name = displayName(phone.name);
    if (!phone.detail.empty()) {
        name += QStringLiteral(" (%1)").arg(displayName(phone.detail));
    }
    auto* question = textLabel(translate(texts::removeQuestion).arg(name), FontRole::callout);
    question->setObjectName(QStringLiteral("removeQuestionText"));
    question->setWordWrap(true);
    layout->addWidget(question);
    auto* buttons = row(6);
    buttons->addStretch();
    auto* cancel = new QPushButton(translate(texts::cancel));
    cancel->setObjectName(QStringLiteral("cancelRemove"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { askToRemove(std::nullopt); });
    buttons->addWidget(cancel);
    auto* remove = new QPushButton(translate(texts::remove));
    remove->setObjectName(QStringLiteral("confirmRemove"));
    remove->setAutoDefault(false);
    setTextColor(*remove, orange());
    // The ID is copied because phone refers to an entry in content_, which the refresh below
    // replaces.
    connect(remove, &QPushButton::clicked, this, [this, id = phone.id] {
        // The pending question is dropped before the removal, and the refresh at the end shows the
        // result at once. If the model's change schedules a refresh too, that one finds equal
        // content and stops there.
        removalAsked_.reset();
        if (const auto model = model_.lock()) {
            logger.info("removing a paired phone");
            model->removePairedDevice(id);
        }
        refresh();
    });
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    auto* widget = section("removeQuestion", layout, nullptr);
    widget->setProperty("phoneID", QString::fromStdString(phone.id));
    return widget;
}

QWidget* MenuWindow::switches() {
    auto* layout = column(6);
    // The boxes differ only in text, name, state and setter. The setter is passed as a pointer to
    // a member of AppModel and called on the model if it still exists at the click.
    const auto addSwitch = [&](const char* text, const char* name, bool on,
                               void (AppModel::*set)(bool)) {
        auto* box = new QCheckBox(translate(text));
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(ui::font(FontRole::callout));
        box->setChecked(on);
        // clicked, unlike toggled, is not sent by setChecked, so showing a state does not set it.
        connect(box, &QCheckBox::clicked, this, [this, set](bool checked) {
            if (const auto model = model_.lock()) {
                ((*model).*set)(checked);
            }
        });
        layout->addWidget(box);
    };
    addSwitch(texts::allowPairing, "allowPairing", content_.allowPairing,
              &AppModel::setAllowPairing);
    addSwitch(texts::openAtLogin, "launchAtLogin", content_.launchAtLogin,
              &AppModel::setLaunchAtLogin);
    layout->addWidget(libreOfficeSwitch());
    if (content_.keychainNotice) {
        auto* notice = textLabel(displayName(*content_.keychainNotice), FontRole::caption);
        notice->setWordWrap(true);
        notice->setObjectName(QStringLiteral("keychainNotice"));
        setSecondary(*notice);
        layout->addWidget(notice);
    }
    return section("switches", layout, nullptr);
}

// The switch, and under it what the user must do for it to count.
QWidget* MenuWindow::libreOfficeSwitch() {
    // The box and its note have a column of their own, with a gap of 4 instead of the 6 between
    // switches, so the note reads as part of this switch.
    auto* layout = column(4);
    auto* box = new QCheckBox(translate(texts::readLibreOffice));
    box->setObjectName(QStringLiteral("readLibreOffice"));
    box->setFont(ui::font(FontRole::callout));
    box->setChecked(content_.readLibreOffice);
    connect(box, &QCheckBox::clicked, this, [this](bool checked) {
        if (const auto model = model_.lock()) {
            model->setReadLibreOffice(checked);
        }
    });
    layout->addWidget(box);
    if (content_.libreOfficeNote) {
        auto* note =
            textLabel(QString::fromStdString(*content_.libreOfficeNote), FontRole::caption);
        note->setWordWrap(true);
        note->setObjectName(QStringLiteral("libreOfficeNote"));
        setTextColor(*note, orange());
        layout->addWidget(note);
    }
    return section("libreOffice", layout, nullptr);
}

// Shown while the model cannot record the screen. The click only makes the request; the section
// goes when a later snapshot finds that recording is possible.
QWidget* MenuWindow::screenRecording() {
    auto* layout = column(0);
    auto* button = linkButton(translate(texts::screenRecording));
    button->setObjectName(QStringLiteral("requestScreenRecording"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (const auto model = model_.lock()) {
            model->requestScreenRecording();
        }
    });
    layout->addWidget(button, 0, Qt::AlignLeft);
    return section("screenRecording", layout, nullptr);
}

QWidget* MenuWindow::footer() {
    auto* layout = row(6);
    auto* link = linkButton(translate(texts::getPhoneApp));
    link->setObjectName(QStringLiteral("getPhoneApp"));
    connect(link, &QPushButton::clicked, this, [this] {
        if (actions_.openLink) {
            actions_.openLink(QString::fromLatin1(phoneAppLink));
        }
    });
    layout->addWidget(link);
    layout->addStretch();
    auto* quit = new QPushButton(translate(texts::quit));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setAutoDefault(false);
    // Spells out the shortcut made in the constructor, so the two key sequences have to be changed
    // together.
    quit->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText));
    // This button and the shortcut quit without a question, even with phones connected; closeAsked
    // puts it only when the window is being closed.
    connect(quit, &QPushButton::clicked, this, [this] {
        if (actions_.quit) {
            quitNow();
        }
    });
    layout->addWidget(quit);
    return section("footer", layout, nullptr);
}

namespace {

QRect availableAround(const QRect& icon) {
    // An icon whose centre lies on no screen is treated as being on the primary one. The fixed
    // size is used only when Qt has no screen to offer.
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

}  // namespace

void MenuWindow::openBelow(const QRect& icon) {
    // The size comes first because placement needs it, and anchor_ is set before show() because
    // showEvent places the popup against it again. Without a valid icon, a square of 24 by 24 at
    // the top right serves instead: on an area 1920 wide that starts at 0, right() is 1919, so the
    // square begins at x 1895.
    adjustSize();
    const QRect area = availableAround(icon);
    anchor_ = icon.isValid() ? icon : QRect(area.right() - 24, area.top(), 24, 24);
    move(placement(anchor_, frameGeometry().size(), area));
    show();
    raise();
    activateWindow();
}

// A popup above a bottom panel that kept its top left corner would leave a
// gap over the icon when its content shrinks, and run into the panel when
// it grows: it is placed against the icon again instead.
void MenuWindow::keepAgainstIcon() {
    // An ordinary window stays where it is when its content changes, and a popup without a valid
    // anchor has nothing to be placed against.
    if (style_ != Style::popup || !anchor_.isValid()) {
        return;
    }
    move(placement(anchor_, frameGeometry().size(), availableAround(anchor_)));
}

// Centres the window under the icon, or puts it above if it would run off the bottom, then moves
// it inside the screen. Take a 24 by 24 icon at 1800,1048, a window of 320 by 400 and a screen
// area of 1920 by 1040 from 0,0. x is 1800 + 12 - 160 = 1652, cut to 1600. y is 1076, which would
// end at 1476, so it becomes 1048 - 4 - 400 = 644, cut to 640.
QPoint MenuWindow::placement(const QRect& icon, const QSize& size, const QRect& screen) {
    constexpr int gap = 4;
    int x = icon.left() + icon.width() / 2 - size.width() / 2;
    // bottom() and right() of a QRect give the last pixel inside it, hence the + 1 wherever the
    // edge itself is needed.
    int y = icon.bottom() + 1 + gap;
    if (y + size.height() > screen.bottom() + 1) {
        y = icon.top() - gap - size.height();
    }
    // std::clamp needs a lower bound that does not exceed the upper. For a window larger than the
    // screen, the inner max makes both equal, which pins it to the left or top edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

}  // namespace varelo::ui
