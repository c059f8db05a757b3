#include "widgets/disclosure/TWListDisclosureColumn.h"

#include "widgets/disclosure/TWListDisclosureBox.h"
#include "widgets/disclosure/TWListDisclosureButton.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Marks the rows of groups among the column's views.
constexpr const char* kRowName = "TWListDisclosureGroupRow";

} // namespace

TWListDisclosureColumn::TWListDisclosureColumn(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

TWListDisclosureButton* TWListDisclosureColumn::addGroup(const QString& title) {
    return addGroup(new TWListDisclosureButton(title), new TWListDisclosureBox);
}

TWListDisclosureButton* TWListDisclosureColumn::addGroup(TWListDisclosureButton* button,
                                                         TWListDisclosureBox* box) {
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromLatin1(kRowName));
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* header = new QWidget(row);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 6, 0);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(button, 1);
    rowLayout->addWidget(header);
    layout_->insertWidget(layout_->count() - 1, row);
    button->column_ = this;
    groups_.append(button);
    button->contentBox_ = nullptr;
    button->setContentBox(box);
    return button;
}

void TWListDisclosureColumn::addView(QWidget* view) {
    layout_->insertWidget(layout_->count() - 1, view);
}

QWidget* TWListDisclosureColumn::rowOf(const TWListDisclosureButton* button) const {
    QWidget* header = button ? button->parentWidget() : nullptr;
    QWidget* row = header ? header->parentWidget() : nullptr;
    return row && row->parentWidget() == this && row->objectName() == QLatin1String(kRowName) ? row : nullptr;
}

void TWListDisclosureColumn::attachBox(TWListDisclosureButton* button, TWListDisclosureBox* box) {
    QWidget* row = rowOf(button);
    if (!row) return;
    auto* rowLayout = static_cast<QVBoxLayout*>(row->layout());
    if (box && box->parentWidget() != row) {
        box->setVisible(false);
        box->setParent(row);
        rowLayout->addWidget(box);
    }
    if (QAbstractButton* aux = button->auxButton(); aux && aux->parentWidget() != button->parentWidget()) {
        aux->setParent(button->parentWidget());
        static_cast<QHBoxLayout*>(button->parentWidget()->layout())->addWidget(aux, 0, Qt::AlignVCenter);
    }
}

void TWListDisclosureColumn::placeGroup(TWListDisclosureButton* button, Where where) {
    QWidget* row = rowOf(button);
    if (!row) return;
    const bool buttonShown = !button->isGroupHidden();
    button->parentWidget()->setVisible(buttonShown);
    row->setVisible(buttonShown || button->contentVisible());
    row->layout()->invalidate();
    layout_->invalidate();
    if (where == Where::Stay) return;
    layout_->removeWidget(row);
    // The stretch that keeps the groups at the top stays last.
    layout_->insertWidget(where == Where::Top ? 0 : layout_->count() - 1, row);
}

QList<TWListDisclosureButton*> TWListDisclosureColumn::buttons() const {
    QList<TWListDisclosureButton*> result;
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* row = layout_->itemAt(i)->widget();
        if (!row || row->objectName() != QLatin1String(kRowName)) continue;
        for (const QPointer<TWListDisclosureButton>& button : groups_)
            if (button && rowOf(button) == row) result.append(button);
    }
    return result;
}

QList<TWListDisclosureButton*> TWListDisclosureColumn::visibleDisclosureButtons() const {
    QList<TWListDisclosureButton*> result;
    for (TWListDisclosureButton* button : buttons())
        if (!button->isGroupHidden()) result.append(button);
    return result;
}

TWListDisclosureButton* TWListDisclosureColumn::buttonWithTitle(const QString& title) const {
    for (TWListDisclosureButton* button : buttons())
        if (button->title() == title) return button;
    return nullptr;
}
