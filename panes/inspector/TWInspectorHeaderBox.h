// The bar of tab buttons at the top of the inspector (and of the export
// sheet): a rounded translucent fill, the tabs spread evenly across it, and a
// thin separator between two neighbouring tabs of which neither is on.
#pragma once

#include <QFrame>
#include <QList>

#include <vector>

class QAbstractButton;
class QHBoxLayout;

class TWInspectorHeaderBox : public QFrame {
public:
    explicit TWInspectorHeaderBox(QWidget* parent = nullptr);

    void addButton(QAbstractButton* button);
    // The buttons that are not hidden, from left to right.
    QList<QAbstractButton*> visibleButtons() const;
    // The x of each separator: midway between neighbours (left, right) of
    // which neither is on; none with fewer than two buttons.
    struct Tab {
        double left, right;
        bool on;
    };
    static std::vector<double> separatorPositions(const std::vector<Tab>& tabs);
    void redrawSubviews();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QHBoxLayout* layout_ = nullptr;
};
