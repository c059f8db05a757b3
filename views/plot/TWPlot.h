// One data series of the plot kit: ordered (x, y) points, the style in which
// a plot view draws them, optional text labels, y-range and value queries, a
// text export of an x window and keyed archiving. A plain model object: it
// draws nothing itself.
#pragma once

#include "views/plot/TWPlotLabel.h"

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWPlot : public platform::Archivable {
public:
    using Ptr = std::shared_ptr<TWPlot>;
    using Points = std::vector<platform::Point>;

    TWPlot() = default;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
    bool selected() const { return selected_; }
    void setSelected(bool v) { selected_ = v; }
    // Only visible series are drawn and autoscaled; a new series is invisible.
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    const std::optional<platform::Color>& color() const { return color_; }
    void setColor(std::optional<platform::Color> v) { color_ = v; }
    int lineStyle() const { return lineStyle_; }
    void setLineStyle(int v) { lineStyle_ = v; }
    int markerStyle() const { return markerStyle_; }
    void setMarkerStyle(int v) { markerStyle_ = v; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double v) { lineWidth_ = v; }
    double markerSize() const { return markerSize_; }
    void setMarkerSize(double v) { markerSize_ = v; }
    bool useShadow() const { return useShadow_; }
    void setUseShadow(bool v) { useShadow_ = v; }
    bool fillFromZero() const { return fillFromZero_; }
    void setFillFromZero(bool v) { fillFromZero_ = v; }
    bool fillFromBaseline() const { return fillFromBaseline_; }
    void setFillFromBaseline(bool v) { fillFromBaseline_ = v; }
    double opacity() const { return opacity_; }
    void setOpacity(double v) { opacity_ = v; }
    const Points& points() const { return points_; }
    void setPoints(Points v) { points_ = std::move(v); }
    std::vector<TWPlotLabel>& labels() { return labels_; }
    const std::vector<TWPlotLabel>& labels() const { return labels_; }
    void setLabels(std::vector<TWPlotLabel> v) { labels_ = std::move(v); }

    // The points every query, export and drawing reads.
    virtual const Points& pointsToPlot() const { return points_; }

    // The largest (smallest) y of the points with xMin ≤ x ≤ xMax; the window
    // (0, 0) is the whole axis; 0 when no point counts.
    double yMaxInRange(double xMin, double xMax) const;
    double yMinInRange(double xMin, double xMax) const;
    double yMax() const { return yMaxInRange(0.0, 0.0); }
    double yMin() const { return yMinInRange(0.0, 0.0); }
    // The value at x, linear between neighbours, the end values beyond the
    // ends; 0 with fewer than two points. Points ordered in x either way.
    double yValueAtX(double x) const;
    // The x of the first and last point, lower first; false without points.
    bool getDataRange(double& xMin, double& xMax) const;
    // Writes "%.4f\t%10.4e" lines of the points with xMin ≤ x ≤ xMax (the
    // points taken as ascending) to a text file; false, with the message,
    // when the file cannot be written or there are no points.
    bool saveProfile(double xMin, double xMax, const std::string& path, std::string* message) const;
    std::string description() const;

    bool operator==(const TWPlot& o) const;

    std::string archiveClassName() const override { return "TWPlot"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static TWPlot fromCoder(const platform::KeyedUnarchiver& coder);
    // The classes a reader of series archives allows: the series and its labels.
    static platform::ArchiveClasses archiveClasses();
    platform::Bytes archivedData() const { return platform::KeyedArchiver::archivedData(*this); }
    static std::optional<TWPlot> fromArchivedData(const platform::Bytes& data);

private:
    std::optional<std::string> title_;
    bool selected_ = false, visible_ = false;
    std::optional<platform::Color> color_;
    int lineStyle_ = 1, markerStyle_ = 0;
    double lineWidth_ = 1.0, markerSize_ = 4.0;
    bool useShadow_ = false, fillFromZero_ = false, fillFromBaseline_ = false;
    double opacity_ = 1.0;
    Points points_;
    std::vector<TWPlotLabel> labels_;
};
