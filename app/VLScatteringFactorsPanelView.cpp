/*
 * Shows the atomic scattering factors as an editable table above a plot of the selected ones. The
 * controller owns the list and the chosen table and axis; the model holds a copy of the list for
 * the view, sends edits back through the controller, and takes the list anew on reload. The panel
 * keeps the selected factors in order of choice in selectionOrder_, from which updateGraph
 * computes the curves. Those are plain pointers to factors held by the model's rows, so code that
 * reloads must first turn them into symbols or drop them. Changes to be remembered end with the
 * controller's recordDefaults.
 */
#include "app/VLScatteringFactorsPanelView.h"

#include "crystal/ScatteringFactorCurves.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "views/plot/TWPlot.h"
#include "views/plot/TWPlotView.h"
#include "widgets/QtConversions.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using velmora::toQString;

namespace {

// Flag columns are check boxes without text. The model asks here whenever it has to tell them from
// typed columns, so a new flag key must be added to this list.
bool isFlagKey(const std::string& key) {
    return key == "hasXLo" || key == "hasELo" || key == "hasB";
}

// Notes are free text and may be blank, unlike the symbol and the coefficients.
bool isNoteKey(const std::string& key) {
    return key == "xNote" || key == "eNote" || key == "nNote";
}

// A coefficient as typed: one finite number and nothing else.
std::optional<double> coefficientFromText(const QString& typed) {
    // The number has to use up the whole trimmed text: "0.35" passes, while "0.35x" stops before
    // the x and gives nothing, as do blank text and infinite values.
    const std::string text = typed.trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    std::size_t used = 0;
    const double v = platform::leadingDouble(text, &used);
    if (used != text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

// The factors of the controller's list as rows; the columns are every key of
// the three tables, of which the panel shows those of the table chosen.
class ScatteringFactorTableModel : public QAbstractTableModel {
public:
    // Collects the columns of the three tables in order and takes a key they share, such as the
    // symbol, just once. The columns then stay fixed; a change of table hides or shows them in the
    // view.
    ScatteringFactorTableModel(VLScatteringFactorsController& controller, QObject* parent)
        : QAbstractTableModel(parent), controller_(controller) {
        for (int type : {velmora::XRayTable, velmora::ElectronTable, velmora::NeutronTable})
            for (const std::string& key : velmora::scatteringTableColumnKeys(type))
                if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
        reload();
    }

    // Takes the controller's list anew.
    void reload() {
        // A model reset makes the view's selection model forget its selection without emitting
        // selectionChanged. The caller therefore has to restore the selection or clear
        // selectionOrder_ itself.
        beginResetModel();
        rows_ = controller_.scatteringFactors();
        endResetModel();
    }
    const VLScatteringFactorList& rows() const { return rows_; }
    const std::vector<std::string>& keys() const { return keys_; }
    // Gives -1 for a key that none of the tables has.
    int columnOfKey(const std::string& key) const {
        auto it = std::find(keys_.begin(), keys_.end(), key);
        return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
    }
    // Called with the column's key after an edit was accepted, once the view has been told of the
    // change.
    std::function<void(const std::string& key)> edited;

    // Cells have no children, so a valid parent has no rows; this keeps the table flat.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(keys_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const VLAtomicScatteringFactor* f = factorAt(index);
        if (!f) return {};
        const std::string& key = keys_[static_cast<std::size_t>(index.column())];
        const platform::Value value = f->valueForKey(key);
        // A flag answers just for the check state. Text for it would appear beside the box.
        if (isFlagKey(key)) return role == Qt::CheckStateRole ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked)
                                                                : QVariant();
        if (role == Qt::TextAlignmentRole)
            return key == "symbol" || isNoteKey(key) ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                     : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        if (key == "symbol" || isNoteKey(key)) return value.string() ? toQString(*value.string()) : QString();
        // Up to the places the published tables give.
        return QString::number(value.toDouble(), 'g', role == Qt::EditRole ? 17 : 6);
    }

    // Flags are checkable but not editable, so a double click on one opens no text editor.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!factorAt(index)) return Qt::NoItemFlags;
        const std::string& key = keys_[static_cast<std::size_t>(index.column())];
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return isFlagKey(key) ? base | Qt::ItemIsUserCheckable : base | Qt::ItemIsEditable;
    }

    // Turns the typed text or check state into a value, then lets the controller apply it. False
    // means that nothing was changed, and the cell goes on showing the old value.
    bool setData(const QModelIndex& index, const QVariant& v, int role) override {
        VLAtomicScatteringFactor* f = factorAt(index);
        if (!f) return false;
        const std::string& key = keys_[static_cast<std::size_t>(index.column())];
        platform::Value value;
        if (isFlagKey(key)) {
            if (role != Qt::CheckStateRole) return false;
            value = platform::Value(v.toInt() == Qt::Checked);
        } else {
            if (role != Qt::EditRole) return false;
            const QString typed = v.toString();
            if (key == "symbol") {
                const QString symbol = typed.trimmed();
                // The symbol cannot be blanked, since selections are stored and restored by
                // symbol.
                if (symbol.isEmpty()) return false;
                value = platform::Value(symbol.toStdString());
            } else if (isNoteKey(key)) {
                // A blank note leaves the value null, which is handed on as no note and not as
                // empty text.
                if (!typed.trimmed().isEmpty()) value = platform::Value(typed.toStdString());
            } else {
                const std::optional<double> number = coefficientFromText(typed);
                if (!number) {
                    // Text that is no single finite number is refused with a beep and never
                    // reaches the controller.
                    QApplication::beep();
                    return false;
                }
                value = platform::Value(*number);
            }
        }
        // The controller may refuse the change. The view and the callback hear of it only after it
        // was accepted.
        if (!controller_.changeKeyPath(key, *f, value)) return false;
        Q_EMIT dataChanged(index, index);
        if (edited) edited(key);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(keys_.size())) return {};
        const std::string& key = keys_[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) return toQString(velmora::scatteringTableColumnTitle(key));
        if (role == Qt::ToolTipRole && isFlagKey(key))
            return QObject::tr("Simulations use the coefficients of this table only for elements marked here.");
        return {};
    }

    // Gives the factor of the cell's row, or null for an index outside the table. The pointer is
    // not owned by the caller and is sure to be good only while the model keeps its present rows.
    VLAtomicScatteringFactor* factorAt(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
            index.column() >= static_cast<int>(keys_.size()))
            return nullptr;
        return rows_[static_cast<std::size_t>(index.row())].get();
    }

private:
    VLScatteringFactorsController& controller_;
    // Shares ownership of the factors, which keeps the pointers in the panel's selectionOrder_
    // alive until the next reload.
    VLScatteringFactorList rows_;
    std::vector<std::string> keys_;
};

// ---- set-up ------------------------------------------------------------------------------------------

VLScatteringFactorsPanelView::VLScatteringFactorsPanelView(VLScatteringFactorsController& controller,
                                                           QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Builds the controls from top to bottom, then connects to the controller and loads the stored
    // state. The order counts: the stored table and selection can be applied only when model,
    // table and plot exist.
    setObjectName("ScatteringFactorsPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Table:")));
    typeChooser_ = new QComboBox;
    typeChooser_->setObjectName("scatteringFactorType");
    typeChooser_->addItem(tr("X-ray form factors"), velmora::XRayTable);
    typeChooser_->addItem(tr("Electron scattering amplitudes"), velmora::ElectronTable);
    typeChooser_->addItem(tr("Neutron scattering lengths"), velmora::NeutronTable);
    // Reacts to the user's choice alone, so the setCurrentIndex in scatteringFactorTypeDidChange
    // does not come back here. The item data, not the position, names the table.
    connect(typeChooser_, &QComboBox::activated, this,
            [this](int i) { setTableType(typeChooser_->itemData(i).toInt()); });
    bar->addWidget(typeChooser_);
    bar->addStretch();
    auto* plotButton = new QToolButton;
    plotButton->setObjectName("plotMenuButton");
    plotButton->setText(tr("Plot"));
    plotButton->setPopupMode(QToolButton::InstantPopup);
    plotMenu_ = new QMenu(plotButton);
    plotButton->setMenu(plotMenu_);
    bar->addWidget(plotButton);
    layout->addLayout(bar);

    model_ = new ScatteringFactorTableModel(controller_, this);
    table_ = new QTableView;
    table_->setObjectName("scatteringFactorTable");
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setDefaultSectionSize(68);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(model_->columnOfKey("symbol"), 60);
    for (const char* flag : {"hasXLo", "hasELo", "hasB"}) table_->setColumnWidth(model_->columnOfKey(flag), 44);
    // Has to follow setModel, which gives the view a new selection model. A reload keeps that
    // selection model, so the connection lasts.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    model_->edited = [this](const std::string& key) {
        // The flags are not among the keys the controller watches for the plot.
        if (isFlagKey(key)) {
            updateGraph();
            controller_.recordDefaults();
        }
    };

    plot_ = new TWPlotView;
    plot_->setObjectName("scatteringFactorPlot");
    plot_->setMinimumHeight(120);
    // Lets eventFilter see when the plot is resized.
    plot_->installEventFilter(this);

    split_ = new QSplitter(Qt::Vertical);
    split_->setObjectName("scatteringFactorSplit");
    split_->addWidget(table_);
    split_->addWidget(plot_);
    split_->setCollapsible(0, true);
    split_->setCollapsible(1, true);
    split_->setSizes({220, 260});
    connect(split_, &QSplitter::splitterMoved, this, [this] { dividerMoved(); });
    layout->addWidget(split_, 1);

    auto* buttons = new QHBoxLayout;
    // The outer lambda captures by reference and is used within the constructor alone. The inner
    // one outlives it and so copies the member pointer.
    auto button = [&](const char* name, const QString& title, const QString& tip,
                      void (VLScatteringFactorsPanelView::*run)()) {
        auto* b = new QPushButton(title);
        b->setObjectName(name);
        b->setToolTip(tip);
        // In a dialog an auto-default button would take the Enter key, which here ends the editing
        // of a cell.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
        buttons->addWidget(b);
    };
    button("addScatteringFactor", tr("Add"), tr("Add an element or ion to the table"),
           &VLScatteringFactorsPanelView::addScatteringFactor);
    button("removeScatteringFactor", tr("Delete\u2026"), tr("Delete the selected factors"),
           &VLScatteringFactorsPanelView::removeScatteringFactor);
    buttons->addStretch();
    button("importScatteringFactors", tr("Import\u2026"), tr("Read a table of coefficients from a text file"),
           &VLScatteringFactorsPanelView::importScatteringFactors);
    button("exportScatteringFactors", tr("Export\u2026"), tr("Write the table shown to a text file"),
           &VLScatteringFactorsPanelView::exportScatteringFactors);
    button("resetScatteringFactors", tr("Reset\u2026"), tr("Go back to the factory tables"),
           &VLScatteringFactorsPanelView::resetScatteringFactors);
    layout->addLayout(buttons);

    // The names are the keys by which action() finds the commands again in validateMenuItems. The
    // titles given here are provisional, as they are set afresh each time the menu opens.
    addCommand("doToggleGridlines:", tr("Hide Gridlines"), &VLScatteringFactorsPanelView::toggleGridlines);
    addCommand("doToggleCursor:", tr("Show Cursor"), &VLScatteringFactorsPanelView::toggleCursor);
    addCommand("doToggleLegend:", tr("Show Legend"), &VLScatteringFactorsPanelView::toggleLegend);
    addCommand("doToggleTitle:", tr("Hide Title"), &VLScatteringFactorsPanelView::toggleTitle);
    plotMenu_->addSeparator();
    addCommand("useDStarForXAxis:", tr("d* on the X Axis"), &VLScatteringFactorsPanelView::useDStarForXAxis)
        ->setCheckable(true);
    addCommand("useSinThetaOverLambdaForXAxis:", tr("sin \u03b8 / \u03bb on the X Axis"),
               &VLScatteringFactorsPanelView::useSinThetaOverLambdaForXAxis)
        ->setCheckable(true);
    plotMenu_->addSeparator();
    addCommand("autoScale:", tr("Scale to Fit"), &VLScatteringFactorsPanelView::autoScale);
    QAction* font = plotMenu_->addAction(tr("Font\u2026"));
    font->setObjectName("chooseFont");
    connect(font, &QAction::triggered, plot_, [this] { plot_->chooseFont(); });
    connect(plotMenu_, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });

    // The plot's settings before the first drawing.
    plot_->setXAxisUnits(std::string("\u00c5\u207b\u00b9"));
    plot_->setShowGrid(true);
    plot_->setShowPlotTitle(true);
    plot_->setLogarithmicYAxis(false);
    plot_->setXMin(0.0);
    // A first range; the updateGraph at the end of the constructor replaces the limits of both
    // axes with those of the curves.
    plot_->setXMax(4.0);
    plot_->setYMax(1.0);

    // Done once the widgets exist, because calls such as scatteringFactorsDidChange use the model,
    // the table and the plot.
    controller_.setPanel(this);
    loadInterfaceDefaults();
    updateTableColumns();
    updateGraph();
}

VLScatteringFactorsPanelView::~VLScatteringFactorsPanelView() {
    // Another panel may have registered with the controller since; it must not be signed off by
    // this one.
    if (controller_.panel() == this) controller_.setPanel(nullptr);
}

// Returns the action so that the caller can go on to make it checkable.
QAction* VLScatteringFactorsPanelView::addCommand(const char* name, const QString& title,
                                                  void (VLScatteringFactorsPanelView::*run)()) {
    QAction* a = plotMenu_->addAction(title);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    return a;
}

// Null for an unknown name. validateMenuItems uses the result unchecked, so its names have to
// match those given to addCommand.
QAction* VLScatteringFactorsPanelView::action(const char* name) const {
    return plotMenu_->findChild<QAction*>(name);
}

VLScatteringFactorsPanelView::PathPanel& VLScatteringFactorsPanelView::openPanel() {
    // One function shared by all panels and made on first use. As a reference to it is returned,
    // assigning to the result replaces the dialog for every later call. The prompt serves as both
    // the title and the label of the accept button; cancel gives nothing.
    static PathPanel panel = [](QWidget* parent, const std::string& prompt) -> std::optional<std::string> {
        QFileDialog dialog(parent->window(), toQString(prompt));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, toQString(prompt));
        dialog.setNameFilters({QObject::tr("Scattering-factor tables (*.dat *.txt)"), QObject::tr("All files (*)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    };
    return panel;
}

VLScatteringFactorsPanelView::PathPanel& VLScatteringFactorsPanelView::savePanel() {
    // Shared and replaceable like openPanel. The name comes without a suffix: "Scattering Factors"
    // is proposed as "Scattering Factors.txt", and a name typed without one gets .txt as well.
    static PathPanel panel = [](QWidget* parent, const std::string& name) -> std::optional<std::string> {
        QFileDialog dialog(parent->window());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QObject::tr("Text files (*.txt)"));
        dialog.setDefaultSuffix("txt");
        dialog.selectFile(toQString(name + ".txt"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    };
    return panel;
}

VLScatteringFactorsPanelView::Question& VLScatteringFactorsPanelView::question() {
    // Blocks until the box is closed and gives true only for the confirming button, so Escape and
    // Cancel both count as no. Enter confirms, as that button is the default.
    static Question ask = [](QWidget* parent, const std::string& message, const std::string& informative,
                             const std::string& confirm) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), toQString(message),
                        QMessageBox::NoButton, parent->window());
        box.setInformativeText(toQString(informative));
        QPushButton* yes = box.addButton(toQString(confirm), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(yes);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        return box.clickedButton() == yes;
    };
    return ask;
}

void VLScatteringFactorsPanelView::loadInterfaceDefaults() {
    auto& defaults = platform::UserDefaults::standard();
    // A key without a value leaves the controller's present setting. The key for the Y axis holds
    // the kind of table, since the table decides what is plotted upwards.
    if (defaults.hasValue("AtomicScatteringFactorsYAxis"))
        controller_.setScatteringFactorType(static_cast<int>(defaults.integerForKey("AtomicScatteringFactorsYAxis")));
    if (defaults.hasValue("AtomicScatteringFactorsXAxis"))
        controller_.setScatteringFactorXAxisType(
            static_cast<int>(defaults.integerForKey("AtomicScatteringFactorsXAxis")));
    // The symbols are restored in their stored order; entries that are not strings are passed
    // over.
    std::vector<std::string> symbols;
    if (const std::optional<platform::Array> list = defaults.arrayForKey("AtomicScatteringFactorsSelection"))
        for (const platform::Value& v : *list)
            if (v.string()) symbols.push_back(*v.string());
    selectSymbols(symbols);
    // With nothing restored, because no symbol was stored or none is in the list any more, the
    // first row is selected. This runs through selectionChanged, which fills selectionOrder_ and
    // draws the curve.
    if (selectionOrder_.empty() && model_->rowCount({}) > 0) table_->selectRow(0);
}

// ---- the table ---------------------------------------------------------------------------------------

VLScatteringFactorList VLScatteringFactorsPanelView::arrangedScatteringFactors() const {
    return model_->rows();
}

// The symbols come in order of choice, not in table order. The pointers are followed here, so this
// has to be called before a reload lets go of the old factors.
std::vector<std::string> VLScatteringFactorsPanelView::selectedSymbols() const {
    std::vector<std::string> symbols;
    for (const VLAtomicScatteringFactor* f : selectionOrder_) symbols.push_back(f->symbol());
    return symbols;
}

void VLScatteringFactorsPanelView::clearTabulatedData() {
    // The rows go when the list is taken anew (scatteringFactorsDidChange).
}

void VLScatteringFactorsPanelView::scatteringFactorsDidChange() {
    // The symbols are read first because the reload may free the factors that selectionOrder_
    // points to. The same symbols are then looked up among the new rows.
    const std::vector<std::string> symbols = selectedSymbols();
    model_->reload();
    selectSymbols(symbols);
}

void VLScatteringFactorsPanelView::scatteringFactorTypeDidChange() {
    // Takes the kind of table from the controller, so the chooser also follows a change that did
    // not start with it. If no entry matches, the chooser stays as it is.
    const int i = typeChooser_->findData(controller_.scatteringFactorType());
    if (i >= 0) typeChooser_->setCurrentIndex(i);
    updateTableColumns();
    updateGraph();
}

void VLScatteringFactorsPanelView::selectSymbols(const std::vector<std::string>& symbols) {
    // While the flag is set, selectionChanged ignores the signals of the steps below. It would
    // otherwise redraw for every row and put the rows in table order in place of the order asked
    // for.
    restoringSelection_ = true;
    table_->clearSelection();
    selectionOrder_.clear();
    const VLScatteringFactorList& rows = model_->rows();
    for (const std::string& symbol : symbols) {
        // Takes the first factor with the symbol; a symbol no longer in the list is skipped.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& f) { return f->symbol() == symbol; });
        if (it == rows.end()) continue;
        const int row = static_cast<int>(it - rows.begin());
        // Select without Clear adds the row to those already selected, and Rows extends it over
        // all columns.
        table_->selectionModel()->select(model_->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A symbol given twice still yields one curve.
        if (std::find(selectionOrder_.begin(), selectionOrder_.end(), it->get()) == selectionOrder_.end())
            selectionOrder_.push_back(it->get());
    }
    restoringSelection_ = false;
    updateGraph();
}

void VLScatteringFactorsPanelView::selectionChanged() {
    if (restoringSelection_) return;
    // Keep the order of choice: rows that left go, rows that came are added in table order.
    std::vector<const VLAtomicScatteringFactor*> now;
    // Brings selectionOrder_ in line with the view. With the order O, Fe and a new selection of C,
    // O and Fe, the kept ones stay first and the result is O, Fe, C; dropping O then leaves Fe, C.
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        if (const VLAtomicScatteringFactor* f = model_->factorAt(i)) now.push_back(f);
    std::erase_if(selectionOrder_, [&](const auto* f) { return std::find(now.begin(), now.end(), f) == now.end(); });
    std::vector<const VLAtomicScatteringFactor*> added;
    const VLScatteringFactorList& rows = model_->rows();
    // Walks the rows and not the selection, because selectedRows() promises no order.
    for (const auto& f : rows)
        if (std::find(now.begin(), now.end(), f.get()) != now.end() &&
            std::find(selectionOrder_.begin(), selectionOrder_.end(), f.get()) == selectionOrder_.end())
            added.push_back(f.get());
    selectionOrder_.insert(selectionOrder_.end(), added.begin(), added.end());
    updateGraph();
}

void VLScatteringFactorsPanelView::updateTableColumns() {
    // Hides the columns the chosen table lacks. They stay in the model, so changing the table
    // loses no data.
    const std::vector<std::string>& shown = velmora::scatteringTableColumnKeys(controller_.scatteringFactorType());
    const std::vector<std::string>& keys = model_->keys();
    for (std::size_t c = 0; c < keys.size(); ++c)
        table_->setColumnHidden(static_cast<int>(c), std::find(shown.begin(), shown.end(), keys[c]) == shown.end());
}

void VLScatteringFactorsPanelView::setTableType(int type) {
    // The controller must know the new table first, because the refresh after it reads the type
    // from there.
    controller_.setScatteringFactorType(type);
    scatteringFactorTypeDidChange();
    controller_.recordDefaults();
}

void VLScatteringFactorsPanelView::dividerMoved() {
    const QList<int> sizes = split_->sizes();
    if (sizes.size() != 2) return;
    // collapsedSplit gives new sizes only when the split should change. setSizes does not emit
    // splitterMoved, so this does not call itself.
    if (const auto split = velmora::collapsedSplit(sizes[0], sizes[1])) split_->setSizes({split->first, split->second});
}

// ---- the plot ----------------------------------------------------------------------------------------

void VLScatteringFactorsPanelView::updateGraph() {
    // Computes all curves anew from the selection, table, axis and plot width, and replaces the
    // old ones. It also sets both axis ranges, so a range set by autoScale lasts until the next
    // call.
    const int width = std::max(0, plot_->width());
    const velmora::ScatteringPlot curves = velmora::scatteringFactorPlot(
        selectionOrder_, controller_.scatteringFactorType(), controller_.scatteringFactorXAxisType(), width);
    std::vector<TWPlot::Ptr> plots;
    for (const velmora::ScatteringCurve& c : curves.curves) {
        auto p = std::make_shared<TWPlot>();
        p->setTitle(c.symbol);
        p->setColor(c.color);
        p->setMarkerStyle(0);
        p->setVisible(true);
        p->setPoints(c.points);
        plots.push_back(std::move(p));
    }
    plot_->setPlots(std::move(plots));
    plot_->setXMin(curves.xMin);
    plot_->setXMax(curves.xMax);
    plot_->setXAxisLabel(curves.xLabel);
    // An empty label leaves the earlier one in place.
    if (!curves.yLabel.empty()) plot_->setYAxisLabel(curves.yLabel);
    plot_->setPlotTitle(curves.title);
    plot_->setYMin(curves.yMin);
    plot_->setYMax(curves.yMax);
    plot_->update();
}

void VLScatteringFactorsPanelView::useDStarForXAxis() {
    // The axis is set before the drawing, which asks the controller for it, and recorded
    // afterwards.
    controller_.setScatteringFactorXAxisType(velmora::DStarAxis);
    updateGraph();
    controller_.recordDefaults();
}

void VLScatteringFactorsPanelView::useSinThetaOverLambdaForXAxis() {
    controller_.setScatteringFactorXAxisType(velmora::SinThetaOverLambdaAxis);
    updateGraph();
    controller_.recordDefaults();
}

void VLScatteringFactorsPanelView::toggleGridlines() {
    // This and the three toggles below change the plot alone and, unlike the axis commands, do not
    // call recordDefaults themselves.
    plot_->setShowGrid(!plot_->showGrid());
    updateGraph();
}

void VLScatteringFactorsPanelView::toggleCursor() {
    plot_->setShowCursor(!plot_->showCursor());
    updateGraph();
}

void VLScatteringFactorsPanelView::toggleLegend() {
    plot_->setShowLegend(!plot_->showLegend());
    updateGraph();
}

void VLScatteringFactorsPanelView::toggleTitle() {
    plot_->setShowPlotTitle(!plot_->showPlotTitle());
    updateGraph();
}

void VLScatteringFactorsPanelView::autoScale() {
    // Works on the points already in the plot, without computing curves again. X starts at 0 and
    // both maxima come from autoScaledMaxima; the lower limit of Y stays as updateGraph left it.
    std::vector<std::vector<platform::Point>> curves;
    for (const TWPlot::Ptr& p : plot_->plots()) curves.push_back(p->points());
    const platform::Point most = velmora::autoScaledMaxima(curves);
    plot_->setXMin(0.0);
    plot_->setXMax(most.x);
    plot_->setYMax(most.y);
    plot_->update();
}

void VLScatteringFactorsPanelView::validateMenuItems() {
    // Runs just before the menu opens. Each title names what the command will do next, so a
    // visible grid reads "Hide Gridlines"; the two axis commands show the present axis by a check
    // mark.
    action("doToggleGridlines:")->setText(plot_->showGrid() ? tr("Hide Gridlines") : tr("Show Gridlines"));
    action("doToggleCursor:")->setText(plot_->showCursor() ? tr("Hide Cursor") : tr("Show Cursor"));
    action("doToggleLegend:")->setText(plot_->showLegend() ? tr("Hide Legend") : tr("Show Legend"));
    action("doToggleTitle:")->setText(plot_->showPlotTitle() ? tr("Hide Title") : tr("Show Title"));
    action("useDStarForXAxis:")->setChecked(controller_.scatteringFactorXAxisType() == velmora::DStarAxis);
    action("useSinThetaOverLambdaForXAxis:")
        ->setChecked(controller_.scatteringFactorXAxisType() == velmora::SinThetaOverLambdaAxis);
}

bool VLScatteringFactorsPanelView::eventFilter(QObject* watched, QEvent* event) {
    // One value per point of width: a wider plot gets finer curves.
    if (watched == plot_ && event->type() == QEvent::Resize) updateGraph();
    // The event is passed on and not consumed, so the plot still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void VLScatteringFactorsPanelView::hideEvent(QHideEvent* event) {
    // Selecting rows does not record anything by itself, so the state is recorded here, when the
    // panel goes out of sight with its pane or window.
    controller_.recordDefaults();
    QWidget::hideEvent(event);
}

// ---- list commands -----------------------------------------------------------------------------------

void VLScatteringFactorsPanelView::addScatteringFactor() {
    // A pending edit ends first: the editor hands its text over as it loses the focus.
    table_->setFocus();
    auto factor = std::make_shared<VLAtomicScatteringFactor>();
    // Inserting at the list's size appends the factor, which is why the last row is the new one
    // after the reload.
    controller_.insertObjectInScatteringFactorsAtIndex(factor, controller_.scatteringFactors().size());
    model_->reload();
    const int row = model_->rowCount({}) - 1;
    // Clearing under the flag avoids drawing an empty plot in between. The selectRow that follows
    // is not silenced: its selectionChanged drops the former factors from selectionOrder_ and adds
    // the new one.
    restoringSelection_ = true;
    table_->clearSelection();
    restoringSelection_ = false;
    table_->selectRow(row);
    const QModelIndex symbol = model_->index(row, model_->columnOfKey("symbol"));
    table_->scrollTo(symbol);
    table_->setCurrentIndex(symbol);
    // Opens the editor on the symbol, so the new factor can be named at once.
    table_->edit(symbol);
    controller_.recordDefaults();
}

void VLScatteringFactorsPanelView::removeScatteringFactor() {
    // Without selected rows nothing is asked and nothing happens.
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const std::string informative = platform::format(
        "Do you really want to delete the %ld selected atomic scattering factor(s)?", static_cast<long>(rows.size()));
    if (!question()(this, "Delete", informative, "Delete")) return;
    std::vector<int> indices;
    for (const QModelIndex& i : rows) indices.push_back(i.row());
    // Removes from the highest row down, so that the remaining indices stay right. With rows 2 and
    // 5, taking 2 first would move row 5 to 4, and the next removal would hit the former row 6.
    std::sort(indices.rbegin(), indices.rend());
    for (int i : indices) controller_.removeObjectFromScatteringFactorsAtIndex(static_cast<std::size_t>(i));
    // Emptied before the reload, which may free the removed factors these pointers lead to.
    selectionOrder_.clear();
    model_->reload();
    updateGraph();
    controller_.recordDefaults();
}

void VLScatteringFactorsPanelView::importScatteringFactors() {
    // Cancelling the dialog leaves the table as it is. Reading the file is up to the controller,
    // and rows appear here when the model is reloaded, as scatteringFactorsDidChange does.
    if (const std::optional<std::string> path = openPanel()(this, "Import File")) controller_.importDataFile(*path);
}

void VLScatteringFactorsPanelView::exportScatteringFactors() {
    // Checked before the save dialog, so nobody picks a file name for an empty table.
    if (model_->rowCount({}) == 0) {
        VLAppController::showAlertOnMainThreadWithMessage("No data to export!", std::string());
        return;
    }
    const int type = controller_.scatteringFactorType();
    // The name proposed to savePanel follows the table shown, and the same type picks the export
    // below.
    const char* name = type == velmora::XRayTable       ? "X-Ray Scattering Factors"
                       : type == velmora::ElectronTable ? "Electron Scattering Factors"
                       : type == velmora::NeutronTable  ? "Nuclear Scattering Lengths"
                                                        : "Scattering Factors";
    const std::optional<std::string> path = savePanel()(this, name);
    if (!path) return;
    if (type == velmora::XRayTable)
        controller_.exportXRayScatteringFactorsToFile(*path);
    else if (type == velmora::ElectronTable)
        controller_.exportElectronScatteringFactorsToFile(*path);
    else if (type == velmora::NeutronTable)
        controller_.exportNeutronScatteringLengthsToFile(*path);
}

void VLScatteringFactorsPanelView::resetScatteringFactors() {
    // Edited tables are lost by a reset: ask first.
    if (!question()(this, "Do you want to go back to the factory tables of atomic scattering factors?",
                    "Every factor you added, deleted, imported or edited is replaced.", "Reset"))
        return;
    controller_.resetScatteringFactors();
}
