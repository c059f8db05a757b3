// The sheet that arranges the document window's toolbar: the items that may
// still be added, the toolbar's items in order, buttons to add, remove and
// move them, the display mode and a way back to the default set. Every
// change applies at once through `changed`; the arrangement's rules are
// ToolbarConfiguration's.
#pragma once

#include "document/ToolbarConfiguration.h"

#include <QDialog>
#include <QIcon>

#include <functional>
#include <string>

class QComboBox;
class QListWidget;
class QPushButton;

class VLToolbarSheet : public QDialog {
public:
    // `image` gives an item's picture from its artwork's name.
    VLToolbarSheet(QWidget* parent, std::function<QIcon(const QString& image)> image);

    void setConfiguration(const velmora::ToolbarConfiguration& configuration);
    const velmora::ToolbarConfiguration& configuration() const { return configuration_; }
    // Called after each change the user makes.
    std::function<void(const velmora::ToolbarConfiguration&)> changed;

    // The title of an item as the sheet lists it.
    static QString itemTitle(const std::string& identifier);

private:
    void refill(int selectedToolbarRow);
    void apply(int selectedToolbarRow);
    void updateButtons();

    velmora::ToolbarConfiguration configuration_;
    std::function<QIcon(const QString&)> image_;
    QListWidget* available_ = nullptr;
    QListWidget* toolbar_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QComboBox* mode_ = nullptr;
};
