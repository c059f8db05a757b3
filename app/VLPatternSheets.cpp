#include "app/VLPatternSheets.h"

#include "app/QtConversions.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->done(1); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->done(0); });
    return buttons;
}

QDoubleSpinBox* numberField(QWidget* parent, double lo, double hi, int decimals, const QString& suffix) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(lo, hi);
    field->setDecimals(decimals);
    field->setSuffix(suffix);
    field->setKeyboardTracking(false);
    return field;
}

} // namespace

// ---- crystal sheet --------------------------------------------------------------------------------

VLCrystalController::VLCrystalController(QWidget* parent) : QDialog(parent) {
    setObjectName("crystalSheet");
    setWindowTitle(tr("Crystal Structure"));
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout;
    symbol_ = new QLineEdit(this);
    symbol_->setObjectName("spacegroupSymbol");
    form->addRow(tr("Space group:"), symbol_);
    origin_ = new QSpinBox(this);
    origin_->setObjectName("originChoice");
    origin_->setRange(0, 2);
    form->addRow(tr("Origin choice:"), origin_);
    const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    const QString labels[6] = {"a:", "b:", "c:", "\u03b1:", "\u03b2:", "\u03b3:"};
    for (int i = 0; i < 6; ++i) {
        cell_[i] = i < 3 ? numberField(this, 0.1, 1000.0, 5, QString::fromUtf8(" \u00c5"))
                         : numberField(this, 1.0, 179.0, 4, QString::fromUtf8("\u00b0"));
        cell_[i]->setObjectName(names[i]);
        form->addRow(labels[i], cell_[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

void VLCrystalController::setValues(const velmora::CrystalSheetValues& v) {
    values_ = v;
    symbol_->setText(velmora::toQString(v.spacegroupSymbol));
    origin_->setValue(v.originChoice);
    const double cell[6] = {v.a, v.b, v.c, v.alpha, v.beta, v.gamma};
    for (int i = 0; i < 6; ++i) cell_[i]->setValue(cell[i]);
}

velmora::CrystalSheetValues VLCrystalController::values() const {
    velmora::CrystalSheetValues v = values_;
    v.spacegroupSymbol = symbol_->text().trimmed().toStdString();
    v.originChoice = origin_->value();
    v.a = cell_[0]->value();
    v.b = cell_[1]->value();
    v.c = cell_[2]->value();
    v.alpha = cell_[3]->value();
    v.beta = cell_[4]->value();
    v.gamma = cell_[5]->value();
    return v;
}

// ---- measured-data sheet ------------------------------------------------------------------------

VLObservedController::VLObservedController(QWidget* parent) : QDialog(parent) {
    setObjectName("observedSheet");
    setWindowTitle(tr("Observed Data"));
    setWindowModality(Qt::WindowModal);
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("points");
    table_->setHorizontalHeaderLabels({"x", "y"});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* add = new QPushButton(tr("Add Point"), this);
    add->setObjectName("addPoint");
    auto* remove = new QPushButton(tr("Remove Point"), this);
    remove->setObjectName("removePoint");
    connect(add, &QPushButton::clicked, this, [this] {
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, new QTableWidgetItem("0"));
        table_->setItem(row, 1, new QTableWidgetItem("0"));
        table_->setCurrentCell(row, 0);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(row);
    layout->addWidget(okCancel(this));
    resize(360, 420);
}

void VLObservedController::setPoints(const std::vector<platform::Point>& points) {
    table_->setRowCount(static_cast<int>(points.size()));
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        table_->setItem(i, 0, new QTableWidgetItem(QString::number(points[i].x, 'g', 15)));
        table_->setItem(i, 1, new QTableWidgetItem(QString::number(points[i].y, 'g', 15)));
    }
}

std::vector<platform::Point> VLObservedController::points() const {
    std::vector<platform::Point> out;
    for (int i = 0; i < table_->rowCount(); ++i) {
        const QTableWidgetItem* x = table_->item(i, 0);
        const QTableWidgetItem* y = table_->item(i, 1);
        bool okX = false, okY = false;
        const double vx = x ? x->text().toDouble(&okX) : 0.0;
        const double vy = y ? y->text().toDouble(&okY) : 0.0;
        if (okX && okY) out.push_back({vx, vy});
    }
    return out;
}

// ---- plot-range sheet --------------------------------------------------------------------------

VLRangeController::VLRangeController(QWidget* parent) : QDialog(parent) {
    setObjectName("rangeSheet");
    setWindowTitle(tr("Plot Range"));
    setWindowModality(Qt::WindowModal);
    xMin_ = numberField(this, 0.0, 1e9, 4, QString());
    xMin_->setObjectName("xMin");
    xMax_ = numberField(this, 0.0, 1e9, 4, QString());
    xMax_->setObjectName("xMax");
    auto* form = new QFormLayout;
    form->addRow(tr("From:"), xMin_);
    form->addRow(tr("To:"), xMax_);
    buttons_ = okCancel(this);
    connect(xMin_, &QDoubleSpinBox::valueChanged, this, [this] { validate(); });
    connect(xMax_, &QDoubleSpinBox::valueChanged, this, [this] { validate(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
}

VLRangeController::~VLRangeController() {
    // The fields outlive this part of the dialog and may still commit their text.
    xMin_->disconnect(this);
    xMax_->disconnect(this);
}

void VLRangeController::setRange(double xMin, double xMax, const std::string& units) {
    const QString suffix = velmora::toQString(units);
    xMin_->setSuffix(suffix);
    xMax_->setSuffix(suffix);
    xMin_->setValue(xMin);
    xMax_->setValue(xMax);
    validate();
}

double VLRangeController::xMin() const {
    return xMin_->value();
}

double VLRangeController::xMax() const {
    return xMax_->value();
}

void VLRangeController::validate() {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(xMin() >= 0.0 && xMin() < xMax());
}
