#pragma once

// The menu's choice of the display the audience sees: each display by the
// name its monitor gives, with the connector it is on ("HDMI-1") in small
// print beside it, in the list and in the closed box alike. Two monitors
// of one model are told apart that way.

#include <QComboBox>
#include <QString>
#include <cstdint>

namespace varelo::ui {

class DisplayPicker final : public QComboBox {
public:
    // The item's data role holding the connector's name.
    static constexpr int connectorRole = Qt::UserRole + 1;

    explicit DisplayPicker(QWidget* parent = nullptr);

    // `connector` is left out when it is empty or the name itself.
    void addDisplay(const QString& name, const QString& connector, std::uint32_t id);
    [[nodiscard]] QString connectorAt(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varelo::ui
