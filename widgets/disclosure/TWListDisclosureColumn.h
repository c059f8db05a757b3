// A pane's column of collapsible groups, packed from the top: opening a
// group pushes the ones below it down, closing or hiding one pulls them up.
// A pane builds its groups with `addGroup` and fills each content box:
//
//     auto* column = new TWListDisclosureColumn;
//     TWListDisclosureButton* fonts = column->addGroup("Fonts");
//     auto* form = new QFormLayout(fonts->contentBox());
//
// and wraps the column in a QScrollArea (widget resizable) when it may grow
// taller than the pane.
#pragma once

#include "widgets/disclosure/TWListDisclosureButton.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class TWListDisclosureBox;
class TWListDisclosureButton;

class TWListDisclosureColumn : public QWidget {
public:
    explicit TWListDisclosureColumn(QWidget* parent = nullptr);

    // A new group at the bottom of the column, closed, with an empty content
    // box of its own.
    TWListDisclosureButton* addGroup(const QString& title);
    // The given button and box as a group at the bottom; the column takes both.
    TWListDisclosureButton* addGroup(TWListDisclosureButton* button, TWListDisclosureBox* box);
    // A view that is no group, at the bottom of the column.
    void addView(QWidget* view);

    // The groups in their order from the top.
    QList<TWListDisclosureButton*> buttons() const;
    // The groups that are not hidden, from the top.
    QList<TWListDisclosureButton*> visibleDisclosureButtons() const;
    // The group of that title (exact), or null.
    TWListDisclosureButton* buttonWithTitle(const QString& title) const;

private:
    friend class TWListDisclosureButton;
    enum class Where { Stay, Bottom, Top };
    // Shows or hides the group's row and moves it when asked.
    void placeGroup(TWListDisclosureButton* button, Where where);
    // The row of a group: its header (button and aux button) over its box.
    QWidget* rowOf(const TWListDisclosureButton* button) const;
    void attachBox(TWListDisclosureButton* button, TWListDisclosureBox* box);

    QVBoxLayout* layout_ = nullptr;
    QList<QPointer<TWListDisclosureButton>> groups_;
};
