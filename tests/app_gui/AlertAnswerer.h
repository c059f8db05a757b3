// Answers every alert that comes up with its default button (else OK) and
// keeps its text and informative text, for as long as it lives.
#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace velmora::test {

class AlertAnswerer {
public:
    AlertAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    texts.push_back(box->text().toStdString());
                    infos.push_back(box->informativeText().toStdString());
                    if (QAbstractButton* b = box->defaultButton())
                        b->click();
                    else
                        box->button(QMessageBox::Ok)->click();
                }
        });
        timer_.start();
    }
    std::vector<std::string> texts, infos;

private:
    QTimer timer_;
};

} // namespace velmora::test
