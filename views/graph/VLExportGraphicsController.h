// The graphics-export sheet: the file format (tabs 1 to 7: PDF, EPS, TIFF,
// PNG, JPEG, BMP, GIF), the magnification and a transparent background, with
// a read-out of the bitmap's size. The size read-out is the bitmap the export
// writes: the graph's size in points times the magnification, one pixel per
// point. A magnification at which no bitmap can be made keeps the sheet open
// with an alert.
#pragma once

#include <QDialog>
#include <QSizeF>

#include <functional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;

class VLExportGraphicsController : public QDialog {
public:
    explicit VLExportGraphicsController(QWidget* parent = nullptr);

    bool useTransparency() const { return useTransparency_; }
    void setUseTransparency(bool v);
    // The chosen format's flag is the only one set.
    bool formatFlag(long format) const { return format == formatChoice_; }
    long formatChoice() const { return formatChoice_; }
    double magnification() const { return magnification_; }
    void setMagnification(double m);
    QSizeF sourceSize() const { return sourceSize_; }
    // The graph's size in points; refreshes the read-out.
    void setSourceSize(QSizeF size);

    // A format tab (tag 1 to 7).
    void setFormat(long tag);
    void magnificationChanged();
    // The read-out's text.
    QString outputSizeText() const;
    // The largest magnification a bitmap of the source size can be made at.
    double maximumMagnification() const;
    // OK (tag 1) checks the magnification and ends with 1; any other tag ends with 0.
    void dismissSheet(int tag);

    QLabel* outputSizeField() const { return outputSizeField_; }
    QAbstractButton* formatTab(long tag) const;

    // The alert of a refused magnification (tests replace it).
    using Alert = std::function<void(QWidget*, const std::string& message, const std::string& informative)>;
    static Alert& alert();

private:
    void setTabs();
    bool useTransparency_ = true;
    long formatChoice_ = 1;
    double magnification_ = 2.0;
    QSizeF sourceSize_{0.0, 0.0};
    QLabel* outputSizeField_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    QDoubleSpinBox* magnificationField_ = nullptr;
    QCheckBox* transparencyBox_ = nullptr;
};
