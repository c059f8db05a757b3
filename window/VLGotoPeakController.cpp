// The go-to-reflexion sheet.
#include "window/VLGotoPeakController.h"

#include "crystal/VLCrystal.h"
#include "panes/VLReflexionsController.h"
#include "window/VLDocument.h"
#include "window/VLWindowController.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

VLGotoPeakController::VLGotoPeakController(QWidget* parent) : QDialog(parent) {
    setObjectName("gotoPeakSheet");
    setWindowTitle(tr("Go to Reflexion"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Miller indices of the reflexion:"), this));
    auto* row = new QHBoxLayout;
    static const char* const kNames[3] = {"h", "k", "l"};
    for (int i = 0; i < 3; ++i) {
        fields_[i] = new QLineEdit(QString::number(1), this);
        fields_[i]->setObjectName(kNames[i]);
        fields_[i]->setValidator(new QIntValidator(-999, 999, fields_[i]));
        fields_[i]->setAlignment(Qt::AlignRight);
        fields_[i]->setMaximumWidth(60);
        row->addWidget(new QLabel(QString::fromLatin1(kNames[i]), this));
        row->addWidget(fields_[i]);
    }
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] { dismissSheet(1); });
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            [this] { dismissSheet(0); });
}

void VLGotoPeakController::setH(int v) {
    h_ = v;
    fields_[0]->setText(QString::number(v));
}

void VLGotoPeakController::setK(int v) {
    k_ = v;
    fields_[1]->setText(QString::number(v));
}

void VLGotoPeakController::setL(int v) {
    l_ = v;
    fields_[2]->setText(QString::number(v));
}

void VLGotoPeakController::takeFields() {
    // An emptied field is 0; a field still being typed counts as typed.
    int* values[3] = {&h_, &k_, &l_};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = fields_[i]->text().trimmed().toInt(&ok);
        *values[i] = ok ? v : 0;
        fields_[i]->setText(QString::number(*values[i]));
    }
}

void VLGotoPeakController::dismissSheet(int tag) {
    if (tag == 1) takeFields();
    done(tag == 1 ? 1 : 0);
}

void VLGotoPeakController::runForWindow(VLWindowController& window) {
    VLDocument* document = window.doc();
    if (!document || !document->firstVisibleSelectedPattern()) return;
    VLGotoPeakController* sheet = window.gotoPeakController();
    // The sheet's answer arrives once; later uses connect again.
    QObject::disconnect(sheet, &QDialog::finished, nullptr, nullptr);
    QPointer<VLWindowController> guard(&window);
    QObject::connect(sheet, &QDialog::finished, &window, [guard, sheet](int code) {
        if (code != 1 || !guard || !guard->doc()) return;
        const VLPattern::PatternList crystals = guard->doc()->selectedCrystalPatterns();
        if (crystals.size() != 1 || !crystals.front()->crystal()) return;
        IntVectorRec hkl{};
        hkl.h = sheet->h();
        hkl.k = sheet->k();
        hkl.l = sheet->l();
        if (hkl.h == 0 && hkl.k == 0 && hkl.l == 0) return; // no plane: d would divide by zero
        guard->moveCursorToDSpacing(crystals.front()->crystal()->dSpacingForH(hkl.h, hkl.k, hkl.l), true);
        if (VLReflexionsController* pane = guard->reflexionsController())
            pane->searchReflexionsListForIndices(hkl);
    });
    sheet->open();
}
