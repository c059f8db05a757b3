#include "pattern/DocumentModel.h"

#include "platform/Dispatch.h"

namespace velmora {

DocumentModel::DocumentModel()
    : winState_(std::make_shared<VLWindowState>()), plotSpecs_(std::make_shared<VLPlotSpecs>()) {}

std::optional<platform::AttributedString> DocumentModel::notes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
}

void DocumentModel::setNotes(std::optional<platform::AttributedString> notes) {
    willChangeValueForKey("notes");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_ = std::move(notes);
    }
    didChangeValueForKey("notes");
}

std::shared_ptr<VLWindowState> DocumentModel::winState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return winState_;
}

void DocumentModel::setWinState(std::shared_ptr<VLWindowState> state) {
    willChangeValueForKey("winState");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        winState_ = std::move(state);
    }
    didChangeValueForKey("winState");
}

std::shared_ptr<VLPlotSpecs> DocumentModel::plotSpecs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plotSpecs_;
}

void DocumentModel::setPlotSpecs(std::shared_ptr<VLPlotSpecs> plotSpecs) {
    willChangeValueForKey("plotSpecs");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plotSpecs_ = std::move(plotSpecs);
    }
    didChangeValueForKey("plotSpecs");
}

VLPattern::PatternList DocumentModel::contents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
}

void DocumentModel::setContents(VLPattern::PatternList contents) {
    willChangeValueForKey("contents");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        contents_ = std::move(contents);
    }
    didChangeValueForKey("contents");
}

std::shared_ptr<const RefinementRecord> DocumentModel::refinementRecord() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refinementRecord_;
}

void DocumentModel::setRefinementRecord(std::shared_ptr<const RefinementRecord> record) {
    willChangeValueForKey("refinementRecord");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refinementRecord_ = std::move(record);
    }
    didChangeValueForKey("refinementRecord");
}

void DocumentModel::saveWindowState() const {
    if (!saveWindowStateHandler_) return;
    platform::MainQueue::sync(saveWindowStateHandler_);
}

std::optional<platform::Bytes> DocumentModel::createDocumentThumbnail() const {
    if (!thumbnailHandler_) return std::nullopt;
    std::optional<platform::Bytes> picture;
    platform::MainQueue::sync([&] { picture = thumbnailHandler_(); });
    return picture;
}

} // namespace velmora
