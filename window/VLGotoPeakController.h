// The go-to-reflexion sheet: three fields for the Miller indices h, k and l
// (1 1 1 at first; the sheet keeps the values of its last use; an emptied
// field gives 0). On OK the window moves its cursor to the reflexion's
// d-spacing and selects it in the reflexions pane.
#pragma once

#include <QDialog>

class QLineEdit;
class VLWindowController;

class VLGotoPeakController : public QDialog {
public:
    explicit VLGotoPeakController(QWidget* parent = nullptr);

    int h() const { return h_; }
    int k() const { return k_; }
    int l() const { return l_; }
    void setH(int v);
    void setK(int v);
    void setL(int v);
    // Tag 1 (OK) takes the typed values first and ends the sheet with 1; any other tag with 0.
    void dismissSheet(int tag);
    QLineEdit* field(int index) const { return fields_[index]; }

    // The window's go-to-reflexion command: nothing without a visible
    // selected pattern; on OK, with exactly one crystal pattern selected, the
    // cursor goes to the d-spacing of (h k l) and the reflexions pane selects it.
    static void runForWindow(VLWindowController& window);

private:
    void takeFields();
    int h_ = 1, k_ = 1, l_ = 1;
    QLineEdit* fields_[3] = {nullptr, nullptr, nullptr};
};
