#include "views/graph/VLExportGraphicsController.h"
#include "widgets/WarningBox.h"

#include "views/graph/GraphExport.h"
#include "views/graph/VLGraphView.h"
#include "widgets/QtConversions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr double kPixelsPerCentimetreAt300dpi = 118.11023622047244;
const char* const kFormatNames[] = {"PDF", "EPS", "TIFF", "PNG", "JPEG", "BMP", "GIF"};

} // namespace

VLExportGraphicsController::VLExportGraphicsController(QWidget* parent) : QDialog(parent) {
    setObjectName("ExportGraphicsSheet");
    setWindowTitle(QStringLiteral("Export Graphics"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    // The header bar with the format tabs.
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    for (int tag = 1; tag <= 7; ++tag) {
        auto* tab = new QToolButton(this);
        tab->setText(QString::fromLatin1(kFormatNames[tag - 1]));
        tab->setCheckable(true);
        tab->setObjectName(QStringLiteral("format%1").arg(tag));
        tab->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tabs_->addButton(tab, tag);
        header->addWidget(tab);
    }
    header->addStretch();
    layout->addLayout(header);
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int tag) { setFormat(tag); });

    auto* form = new QFormLayout;
    magnificationField_ = new QDoubleSpinBox(this);
    magnificationField_->setObjectName("magnification");
    magnificationField_->setRange(0.1, 1000.0);
    magnificationField_->setDecimals(2);
    magnificationField_->setSingleStep(0.5);
    magnificationField_->setSuffix(QStringLiteral(" \u00d7"));
    magnificationField_->setValue(magnification_);
    form->addRow(QStringLiteral("Magnification:"), magnificationField_);
    connect(magnificationField_, &QDoubleSpinBox::valueChanged, this, [this](double m) {
        magnification_ = m;
        magnificationChanged();
    });
    transparencyBox_ = new QCheckBox(QStringLiteral("Transparent background"), this);
    transparencyBox_->setObjectName("useTransparency");
    transparencyBox_->setChecked(useTransparency_);
    connect(transparencyBox_, &QCheckBox::toggled, this, [this](bool on) { useTransparency_ = on; });
    form->addRow(QString(), transparencyBox_);
    outputSizeField_ = new QLabel(this);
    outputSizeField_->setObjectName("outputSizeField");
    form->addRow(QStringLiteral("Output size:"), outputSizeField_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { dismissSheet(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { dismissSheet(0); });
    layout->addWidget(buttons);

    setTabs();
    magnificationChanged();
}

void VLExportGraphicsController::setUseTransparency(bool v) {
    useTransparency_ = v;
    transparencyBox_->setChecked(v);
}

void VLExportGraphicsController::setMagnification(double m) {
    magnification_ = m;
    magnificationField_->setValue(m);
    magnificationChanged();
}

void VLExportGraphicsController::setSourceSize(QSizeF size) {
    sourceSize_ = size;
    magnificationChanged();
}

QAbstractButton* VLExportGraphicsController::formatTab(long tag) const {
    return tabs_->button(int(tag));
}

void VLExportGraphicsController::setFormat(long tag) {
    formatChoice_ = tag;
    setTabs();
}

void VLExportGraphicsController::setTabs() {
    if (formatChoice_ >= 1 && formatChoice_ <= 7)
        if (QAbstractButton* tab = tabs_->button(int(formatChoice_))) tab->setChecked(true);
    update();
}

QString VLExportGraphicsController::outputSizeText() const {
    const QSize pixels = VLGraphView::exportPixelSize(sourceSize_, magnification_);
    const double w = sourceSize_.width() > 0.0 ? pixels.width() : 0.0;
    const double h = sourceSize_.height() > 0.0 ? pixels.height() : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "%.0f \u00d7 %.0f pixels\n%.2f \u00d7 %.2f cm at 300 dpi", w, h,
                  w / kPixelsPerCentimetreAt300dpi, h / kPixelsPerCentimetreAt300dpi);
    return QString::fromUtf8(text);
}

void VLExportGraphicsController::magnificationChanged() {
    outputSizeField_->setText(outputSizeText());
}

double VLExportGraphicsController::maximumMagnification() const {
    return velmora::maximumExportMagnification(sourceSize_);
}

void VLExportGraphicsController::dismissSheet(int tag) {
    if (tag != 1) {
        done(0);
        return;
    }
    magnificationField_->interpretText();
    magnification_ = magnificationField_->value();
    const double maximum = maximumMagnification();
    if (!(magnification_ > 0.0) || magnification_ > maximum) {
        char informative[200];
        std::snprintf(informative, sizeof informative,
                      "A bitmap this large cannot be made. Please choose a magnification of at most %.2f.",
                      maximum);
        alert()(this, "The magnification is too large.", informative);
        return;
    }
    done(1);
}

VLExportGraphicsController::Alert& VLExportGraphicsController::alert() {
    static Alert a = velmora::showWarningBox;
    return a;
}
