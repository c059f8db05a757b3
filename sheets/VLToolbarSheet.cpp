#include "sheets/VLToolbarSheet.h"

#include "document/WindowCommands.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using velmora::ToolbarConfiguration;
using velmora::ToolbarDisplayMode;

namespace {

const velmora::ToolbarItem* itemOf(const std::string& identifier) {
    for (const velmora::ToolbarItem& item : velmora::toolbarItems())
        if (identifier == item.identifier) return &item;
    return nullptr;
}

constexpr int kIdentifierRole = Qt::UserRole;

} // namespace

VLToolbarSheet::VLToolbarSheet(QWidget* parent, std::function<QIcon(const QString&)> image)
    : QDialog(parent), image_(std::move(image)) {
    setObjectName("toolbarSheet");
    setWindowTitle(tr("Customize Toolbar"));
    setWindowModality(Qt::WindowModal);
    available_ = new QListWidget(this);
    available_->setObjectName("availableItems");
    toolbar_ = new QListWidget(this);
    toolbar_->setObjectName("toolbarItems");
    for (QListWidget* list : {available_, toolbar_}) {
        list->setIconSize(QSize(22, 22));
        list->setMinimumSize(190, 320);
    }
    auto button = [this](const QString& title, const char* name) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    add_ = button(tr("Add \u2192"), "addItem");
    remove_ = button(tr("\u2190 Remove"), "removeItem");
    up_ = button(tr("Move Up"), "moveItemUp");
    down_ = button(tr("Move Down"), "moveItemDown");
    QPushButton* restore = button(tr("Restore Defaults"), "restoreDefaults");
    mode_ = new QComboBox(this);
    mode_->setObjectName("displayMode");
    mode_->addItem(tr("Icon and Text"), int(ToolbarDisplayMode::IconAndText));
    mode_->addItem(tr("Icon Only"), int(ToolbarDisplayMode::IconOnly));
    mode_->addItem(tr("Text Only"), int(ToolbarDisplayMode::TextOnly));
    auto* done = new QDialogButtonBox(this);
    done->addButton(tr("Done"), QDialogButtonBox::AcceptRole)->setObjectName("done");

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(tr("Items you can add"), this), 0, 0);
    lists->addWidget(new QLabel(tr("Toolbar, from left to right"), this), 0, 2);
    lists->addWidget(available_, 1, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add_);
    middle->addWidget(remove_);
    middle->addSpacing(12);
    middle->addWidget(up_);
    middle->addWidget(down_);
    middle->addStretch();
    lists->addLayout(middle, 1, 1);
    lists->addWidget(toolbar_, 1, 2);
    auto* foot = new QHBoxLayout;
    foot->addWidget(new QLabel(tr("Show:"), this));
    foot->addWidget(mode_);
    foot->addSpacing(12);
    foot->addWidget(restore);
    foot->addStretch();
    foot->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(foot);

    connect(add_, &QPushButton::clicked, this, [this] {
        const QListWidgetItem* chosen = available_->currentItem();
        if (!chosen) return;
        // After the toolbar's selected item, else at the end.
        const int row = toolbar_->currentRow();
        const std::size_t at = row < 0 ? configuration_.identifiers().size() : std::size_t(row) + 1;
        if (configuration_.insert(chosen->data(kIdentifierRole).toString().toStdString(), at)) apply(int(at));
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        const int row = toolbar_->currentRow();
        if (row >= 0 && configuration_.remove(std::size_t(row)))
            apply(std::min(row, int(configuration_.identifiers().size()) - 1));
    });
    auto moveBy = [this](int step) {
        const int row = toolbar_->currentRow();
        if (row >= 0 && row + step >= 0 && configuration_.move(std::size_t(row), std::size_t(row + step)))
            apply(row + step);
    };
    connect(up_, &QPushButton::clicked, this, [moveBy] { moveBy(-1); });
    connect(down_, &QPushButton::clicked, this, [moveBy] { moveBy(1); });
    connect(restore, &QPushButton::clicked, this, [this] {
        configuration_.reset();
        apply(-1);
    });
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        configuration_.setDisplayMode(static_cast<ToolbarDisplayMode>(mode_->itemData(index).toInt()));
        apply(toolbar_->currentRow());
    });
    connect(available_, &QListWidget::itemDoubleClicked, add_, &QPushButton::click);
    connect(toolbar_, &QListWidget::itemDoubleClicked, remove_, &QPushButton::click);
    connect(available_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(toolbar_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(done, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

QString VLToolbarSheet::itemTitle(const std::string& identifier) {
    if (identifier == "NSToolbarFlexibleSpaceItem") return tr("Flexible Space");
    if (identifier == "NSToolbarSidebarTrackingSeparatorItemIdentifier") return tr("Separator");
    const velmora::ToolbarItem* item = itemOf(identifier);
    return item ? QString::fromUtf8(item->label) : QString::fromStdString(identifier);
}

void VLToolbarSheet::setConfiguration(const ToolbarConfiguration& configuration) {
    configuration_ = configuration;
    refill(-1);
}

void VLToolbarSheet::apply(int selectedToolbarRow) {
    refill(selectedToolbarRow);
    if (changed) changed(configuration_);
}

void VLToolbarSheet::refill(int selectedToolbarRow) {
    auto fill = [this](QListWidget* list, const std::vector<std::string>& identifiers) {
        list->clear();
        for (const std::string& id : identifiers) {
            auto* row = new QListWidgetItem(itemTitle(id), list);
            row->setData(kIdentifierRole, QString::fromStdString(id));
            const velmora::ToolbarItem* item = itemOf(id);
            if (item && !item->segments.empty())
                row->setIcon(image_(QString::fromUtf8(item->segments.front().image)));
        }
    };
    const int availableRow = available_->currentRow();
    fill(available_, configuration_.availableIdentifiers());
    fill(toolbar_, configuration_.identifiers());
    available_->setCurrentRow(std::min(availableRow, available_->count() - 1));
    toolbar_->setCurrentRow(std::min(selectedToolbarRow, toolbar_->count() - 1));
    mode_->setCurrentIndex(mode_->findData(int(configuration_.displayMode())));
    updateButtons();
}

void VLToolbarSheet::updateButtons() {
    const int row = toolbar_->currentRow();
    add_->setEnabled(available_->currentRow() >= 0);
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < toolbar_->count());
}
