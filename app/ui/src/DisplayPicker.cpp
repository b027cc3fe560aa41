/*
 * A combo box that shows a display's name on the left and its connector in small, faded print on
 * the right. addDisplay stores both with the item; the delegate paints them in the open list and
 * paintEvent in the closed field. Both draw the connector first and then shorten the name to the
 * room that is left.
 */
#include "varelo/ui/DisplayPicker.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "varelo/ui/Widgets.h"

namespace varelo::ui {
namespace {

constexpr int smallPrintGap = 8;

// The connector, right-aligned in the caption font and the faded colour,
// within `area`; returns the room it left for the name.
QRect paintSmallPrint(QPainter& painter, const QRect& area, const QString& connector,
                      const QColor& color) {
    if (connector.isEmpty()) {
        return area;
    }
    const QFont small = font(FontRole::caption);
    const int width = QFontMetrics(small).horizontalAdvance(connector);
    painter.save();
    painter.setFont(small);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, connector);
    painter.restore();
    // With an area 200 wide and a connector 40 wide, the name keeps 200 - (40 + 8) = 152.
    return area.adjusted(0, 0, -(width + smallPrintGap), 0);
}

QColor faded(QColor color) {
    // An alpha of 150 out of 255 lets the background through, so the same rule fades the text on
    // selected and plain rows.
    color.setAlpha(150);
    return color;
}

class SmallPrintDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString connector = index.data(DisplayPicker::connectorRole).toString();
        const QString name = item.text;
        // The style now draws only the row's background and selection. With the text left in, the
        // name would appear twice, once at full width under the connector.
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style != nullptr) {
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        }
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QColor text =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect area = option.rect.adjusted(6, 0, -6, 0);
        const QRect room = paintSmallPrint(*painter, area, connector, faded(text));
        painter->save();
        painter->setPen(text);
        painter->setFont(option.font);
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, room.width()));
        painter->restore();
    }
};

}  // namespace

DisplayPicker::DisplayPicker(QWidget* parent) : QComboBox(parent) {
    // setItemDelegate does not take ownership; the parent passed here deletes the delegate.
    setItemDelegate(new SmallPrintDelegate(this));
}

void DisplayPicker::addDisplay(const QString& name, const QString& connector, std::uint32_t id) {
    addItem(name, QVariant::fromValue(id));
    // The new item is the last one. A connector equal to the name is stored as empty, so
    // paintSmallPrint skips it and the same words are not shown twice.
    setItemData(count() - 1, connector == name ? QString() : connector, connectorRole);
}

// An index of -1, when nothing is selected, gives an empty string, and paintEvent then draws no
// connector.
QString DisplayPicker::connectorAt(int index) const {
    return itemData(index, connectorRole).toString();
}

void DisplayPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QRect room = paintSmallPrint(painter, field.adjusted(0, 0, -2, 0),
                                       connectorAt(currentIndex()), secondaryColor(*this));
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, room.width());
    // The style places the label by this rectangle, so it shrinks by what the connector took: a
    // field 180 wide with a connector 40 wide leaves 180 - 2 - 48 = 130, and the right edge moves
    // 50 to the left.
    option.rect = option.rect.adjusted(0, 0, room.width() - field.width(), 0);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace varelo::ui
