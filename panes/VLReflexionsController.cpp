// The reflexions pane.
#include "panes/VLReflexionsController.h"

#include "crystal/VLCrystal.h"
#include "panes/ReflexionsHost.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/TaggedTextDelegate.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The position column's title on each x axis (1 2θ … 6 Q).
QString positionTitle(int axisType) {
    switch (axisType) {
    case 2: return QStringLiteral("d (Å)");
    case 3: return QStringLiteral("1/d (Å⁻¹)");
    case 4: return QStringLiteral("TOF (ms)");
    case 5: return QStringLiteral("E (keV)");
    case 6: return QStringLiteral("Q (Å⁻¹)");
    default: return QStringLiteral("2θ (°)");
    }
}

// Row numbers counted in the displayed order.
class DisplayedOrderProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

// ---- the table's rows ----------------------------------------------------------------------------------

void ReflexionTableModel::setRows(std::vector<velmora::ReflexionRow> rows, int axisType) {
    beginResetModel();
    rows_ = std::move(rows);
    axisType_ = axisType;
    endResetModel();
    Q_EMIT headerDataChanged(Qt::Horizontal, X, X);
}

int ReflexionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReflexionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReflexionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const velmora::ReflexionRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
    if (role == kSortRole) {
        switch (index.column()) {
        case H: return r.h;
        case K: return r.k;
        case L: return r.l;
        case D: return r.dSpacing;
        case X: return r.x;
        case F: return r.structureFactor;
        case Intensity: return r.intensity;
        case Relative: return r.relativeIntensity;
        case Multiplicity: return r.multiplicity;
        case N: return static_cast<qlonglong>(r.nValue);
        case Lp: return r.lorentzPol;
        default: return {};
        }
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case H: return r.h;
    case K: return r.k;
    case L: return r.l;
    case D: return velmora::toQString(platform::format("%.5f", r.dSpacing));
    case X: return velmora::toQString(platform::format("%.4f", r.x));
    case F: return velmora::toQString(platform::format("%.3f", r.structureFactor));
    case Intensity: return velmora::toQString(platform::format("%.5e", r.intensity));
    case Relative: return velmora::toQString(platform::format("%.1f", r.relativeIntensity * 100.0));
    case Multiplicity: return r.multiplicity;
    case N: return static_cast<qlonglong>(r.nValue);
    case Lp: return velmora::toQString(platform::format("%.3f", r.lorentzPol));
    default: return {};
    }
}

QVariant ReflexionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role != Qt::DisplayRole) return {};
    switch (section) {
    case H: return QStringLiteral("h");
    case K: return QStringLiteral("k");
    case L: return QStringLiteral("l");
    case D: return QStringLiteral("d (Å)");
    case X: return positionTitle(axisType_);
    case F: return QStringLiteral("|F|");
    case Intensity: return QStringLiteral("Intensity");
    case Relative: return QStringLiteral("I/Imax (%)");
    case Multiplicity: return QStringLiteral("m");
    case N: return QStringLiteral("N");
    case Lp: return QStringLiteral("Lp");
    default: return {};
    }
}

// ---- the pane --------------------------------------------------------------------------------------------

VLReflexionsController::VLReflexionsController(ReflexionsHost& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName("reflexionsPane");
    beep = [] { QApplication::beep(); };
    alert = [](const std::string& message, const std::string& info) {
        VLAppController::showAlertWithMessageText(message, info);
    };

    // The control strip: what the table lists, and the search field.
    auto* strip = new QWidget(this);
    strip->setObjectName("controlStrip");
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(6, 2, 6, 2);
    title_ = new QLabel(strip);
    title_->setObjectName("reflexionsTitle");
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    searchField_ = new QLineEdit(strip);
    searchField_->setObjectName("searchField");
    searchField_->setPlaceholderText(tr("Find h k l"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMaximumWidth(160);
    stripLayout->addWidget(title_, 1);
    stripLayout->addWidget(searchField_);
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { searchReflexionsList(searchField_->text()); });

    model_ = new ReflexionTableModel(this);
    sorted_ = new DisplayedOrderProxy(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(ReflexionTableModel::kSortRole);
    table_ = new QTableView(this);
    table_->setObjectName("refsTableView");
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int narrow = table_->fontMetrics().horizontalAdvance(QStringLiteral("-000")) + 16;
    const int wide = table_->fontMetrics().horizontalAdvance(QStringLiteral("0.00000e+00")) + 16;
    for (int c : {ReflexionTableModel::H, ReflexionTableModel::K, ReflexionTableModel::L,
                  ReflexionTableModel::Multiplicity})
        table_->setColumnWidth(c, narrow);
    for (int c : {ReflexionTableModel::D, ReflexionTableModel::X, ReflexionTableModel::F,
                  ReflexionTableModel::Intensity, ReflexionTableModel::Relative, ReflexionTableModel::N})
        table_->setColumnWidth(c, wide);
    connect(table_, &QTableView::doubleClicked, this, [this] { handleReflexionsListDoubleClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(table_, 1);

    // Positions, widths and intensities are rewritten in place by every
    // recomputation: the table shows them again after each change that may have.
    if (window_)
        observations_.push_back(window_->editor().subscribe([this](const velmora::DocumentChange& change) {
            namespace Change = velmora::Change;
            if (change.touches(Change::Reflexions | Change::Crystal | Change::Restored | Change::List |
                               Change::Selection))
                reload();
        }));
    reload();
}

VLReflexionsController::~VLReflexionsController() {
    refsObservation_ = {};
    observations_.clear();
}

void VLReflexionsController::observeCrystal() {
    VLPattern::Ptr p = window_ ? window_->selectedCrystalPattern() : nullptr;
    std::shared_ptr<VLCrystal> crystal = p ? p->crystal() : nullptr;
    if (crystal.get() == observedCrystal_) return;
    observedCrystal_ = crystal.get();
    refsObservation_ = {};
    if (!crystal) return;
    // A new list, made on any thread, is shown once on the main thread.
    refsObservation_ = crystal->addPropertyObserver({"refs"}, this, [this](const platform::PropertyChange&) {
        if (reloadQueued_) return;
        reloadQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                reloadQueued_ = false;
                reload();
            },
            Qt::QueuedConnection);
    });
}

void VLReflexionsController::reload() {
    VLPattern::Ptr p = window_ ? window_->selectedCrystalPattern() : nullptr;
    std::shared_ptr<VLCrystal> crystal = p ? p->crystal() : nullptr;
    auto specs = window_ ? window_->plotSpecs() : nullptr;
    const int axis = specs ? specs->axisType() : 1;
    model_->setRows(crystal ? velmora::reflexionRows(crystal->refs()) : std::vector<velmora::ReflexionRow>{}, axis);
    if (p)
        TaggedTextDelegate::setTaggedText(*title_, tr("Reflexions of ").toStdString() + p->title(),
                                          tr(" (%1)").arg(model_->rowCount()));
    else
        title_->setText(tr("Reflexions"));
    observeCrystal();
}

std::vector<velmora::ReflexionRow> VLReflexionsController::displayedRows() const {
    std::vector<velmora::ReflexionRow> rows;
    const int n = sorted_->rowCount();
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        rows.push_back(model_->rows()[static_cast<std::size_t>(sorted_->mapToSource(sorted_->index(i, 0)).row())]);
    return rows;
}

std::optional<std::size_t> VLReflexionsController::selectedRow() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(rows.front().row());
}

void VLReflexionsController::selectDisplayedRow(std::size_t row) {
    const QModelIndex i = sorted_->index(static_cast<int>(row), 0);
    if (!i.isValid()) return;
    table_->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(i);
}

void VLReflexionsController::showNotFound(const IntVectorRec& hkl) {
    if (alert)
        alert("Reflexion not found.",
              platform::format("Reflexion %d %d %d not found for this pattern.", hkl.h, hkl.k, hkl.l));
}

void VLReflexionsController::searchReflexionsList(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const velmora::MillerIndexText read = velmora::readMillerIndices(std::string_view(utf8.constData(), utf8.size()));
    if (read.kind == velmora::MillerIndexText::Kind::Empty) return;
    if (read.kind == velmora::MillerIndexText::Kind::Invalid) {
        if (beep) beep();
        return;
    }
    if (!window_ || !window_->documentModel()) return;
    const VLPattern::PatternList crystals = window_->selectedCrystalPatterns();
    if (crystals.size() != 1 || !crystals.front()->crystal()) return;
    const VLCrystal& crystal = *crystals.front()->crystal();
    const IntVectorRec hkl = read.hkl;
    const double d = crystal.dSpacingForH(hkl.h, hkl.k, hkl.l);
    std::vector<IntVectorRec> planes = crystal.planesRelatedBySymmetryTo(hkl, true);
    if (std::none_of(planes.begin(), planes.end(),
                     [&](const IntVectorRec& p) { return p.h == hkl.h && p.k == hkl.k && p.l == hkl.l; }))
        planes.insert(planes.begin(), hkl);
    std::vector<IntVectorRec> shown;
    for (const velmora::ReflexionRow& r : displayedRows()) shown.push_back(IntVectorRec{{r.h, r.k, r.l}});
    if (const std::optional<std::size_t> row = velmora::findRowWithPlanes(shown, planes)) {
        selectDisplayedRow(*row);
        window_->moveCursorToDSpacing(displayedRows()[*row].dSpacing, true);
        return;
    }
    window_->moveCursorToDSpacing(d, true);
    showNotFound(hkl);
}

void VLReflexionsController::searchReflexionsListForIndices(const IntVectorRec& hkl) {
    if (hkl.h == 0 && hkl.k == 0 && hkl.l == 0) {
        if (beep) beep();
        return;
    }
    std::vector<IntVectorRec> shown;
    for (const velmora::ReflexionRow& r : displayedRows()) shown.push_back(IntVectorRec{{r.h, r.k, r.l}});
    if (const std::optional<std::size_t> row = velmora::findRowWithPlanes(shown, std::span(&hkl, 1))) {
        selectDisplayedRow(*row);
        return;
    }
    showNotFound(hkl);
}

void VLReflexionsController::handleReflexionsListDoubleClick() {
    const std::optional<std::size_t> row = selectedRow();
    if (!row || !window_) return;
    const velmora::ReflexionRow reflexion = displayedRows()[*row];
    VLPattern::Ptr p = window_->selectedCrystalPattern();
    if (p && p->visible()) {
        // The tip of the crystal's own reflexion with these indices.
        const std::shared_ptr<VLCrystal> crystal = p->crystal();
        const VLReflexion* shown = nullptr;
        if (crystal)
            for (const VLReflexion& r : crystal->refs())
                if (r.h == reflexion.h && r.k == reflexion.k && r.l == reflexion.l) {
                    shown = &r;
                    break;
                }
        if (shown)
            window_->diffractionView()->showPeakTipForReflexion(shown);
        else
            window_->diffractionView()->requestPeakTipsUpdate();
    } else if (beep) {
        beep();
    }
    window_->moveCursorToDSpacing(reflexion.dSpacing, true);
}

void VLReflexionsController::mousePressEvent(QMouseEvent* event) {
    mouseDownInTitleButton_ = event->button() == Qt::LeftButton &&
                              QRect(-1, 0, width(), kTitleAreaHeight).contains(event->position().toPoint());
    lastTitleDragY_ = qRound(event->globalPosition().y());
    QWidget::mousePressEvent(event);
}

void VLReflexionsController::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (!mouseDownInTitleButton_ || !window_ || window_->isVertical()) return;
    QSplitter* split = window_->centreSplitView();
    const int y = qRound(event->globalPosition().y());
    const int dy = y - lastTitleDragY_;
    lastTitleDragY_ = y;
    setCursor(Qt::SizeVerCursor);
    QList<int> sizes = split ? split->sizes() : QList<int>();
    if (sizes.size() != 2 || dy == 0) return;
    // The divider follows the pointer: the graph grows by what the pane loses.
    const int move = std::clamp(dy, -sizes[0], sizes[1]);
    sizes[0] += move;
    sizes[1] -= move;
    split->setSizes(sizes);
}

void VLReflexionsController::mouseReleaseEvent(QMouseEvent* event) {
    if (mouseDownInTitleButton_) {
        unsetCursor();
        mouseDownInTitleButton_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

bool VLReflexionsController::event(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::RotateNativeGesture) {
            rotateBy(g->value());
            return true;
        }
    }
    return QWidget::event(e);
}

void VLReflexionsController::rotateBy(double clockwise) {
    if (!window_) return;
    const bool beside = window_->isVertical();
    if (!((!beside && clockwise > 0.1) || (beside && clockwise < -0.1))) return;
    window_->performCommand("toggleUseVerticalReflexionsList:");
    if (window_->isVertical() != beside) QCursor::setPos(mapToGlobal(rect().center()));
}

bool VLReflexionsController::saveReflexionsTableWithFilePath(const std::string& path, std::string* message) const {
    const std::vector<velmora::ReflexionRow> rows = displayedRows();
    return velmora::saveReflexionTable(rows, path, message);
}
