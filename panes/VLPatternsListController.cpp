// The sidebar's pattern list.
#include "panes/VLPatternsListController.h"
#include "widgets/controls/VLColorCheckboxCell.h"

#include "document/DroppedFiles.h"
#include "document/ImportReport.h"
#include "formats/VLFileImporter.h"
#include "panes/PatternListHost.h"
#include "panes/PatternTreeModel.h"
#include "pattern/DocumentModel.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLMixturePattern.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "services/VLProgressController.h"
#include "sheets/VLProgressWindow.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> draggingMixture{false};

std::string baseName(const std::string& path) {
    return QFileInfo(velmora::toQString(path)).completeBaseName().toStdString();
}

} // namespace

// ---- the outline -------------------------------------------------------------------------------------

VLOutlineView::VLOutlineView(VLPatternsListController& controller, QWidget* parent)
    : QTreeView(parent), controller_(controller) {
    setObjectName("patternsOutline");
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setIconSize(QSize(36, 18));
    setUniformRowHeights(true);
    setAnimated(false);
    setAlternatingRowColors(true);
}

// The outline's own keys go before the window's shortcuts of the same keys
// (Delete is also the menu's key for deleting the selected patterns).
bool VLOutlineView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && state() != QAbstractItemView::EditingState) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Space)) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void VLOutlineView::keyPressEvent(QKeyEvent* event) {
    if (state() != QAbstractItemView::EditingState) {
        // The window's commands, as from the menu: one question, one path.
        const char* action = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace
                                 ? "deleteSelection:"
                             : event->key() == Qt::Key_Space ? "toggleVisibilityForSelection:"
                                                             : nullptr;
        if (action) {
            if (PatternListHost* window = controller_.host()) window->performCommand(action);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void VLOutlineView::startDrag(Qt::DropActions supportedActions) {
    QTreeView::startDrag(supportedActions);
    controller_.draggingEnded();
}

void VLOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex clicked = indexAt(event->pos());
    const VLPattern::PatternList patterns = controller_.findClickedOrSelectedPatterns(clicked);
    if (patterns.empty()) return;
    QMenu menu(this);
    QAction* edit = menu.addAction(tr("Edit Pattern…"));
    edit->setEnabled(patterns.size() == 1 && !patterns.front()->isContainer());
    QAction* colour = menu.addAction(tr("Color…"));
    // The window's list commands, as the Pattern menu runs them.
    if (PatternListHost* window = controller_.host()) {
        menu.addSeparator();
        for (const char* action :
             {"toggleVisibilityForSelection:", "duplicateSelection:", "deleteSelection:"})
            window->addCommandItem(menu, action);
        menu.addSeparator();
        for (const char* action :
             {"addMixtureWithOrWithoutSelection:", "doPatternBringToFront:", "doPatternSendToBack:"})
            window->addCommandItem(menu, action);
    }
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == edit)
        controller_.editPattern(patterns.front());
    else if (chosen == colour)
        controller_.setColor(patterns);
}

// ---- the controller ----------------------------------------------------------------------------------

VLPatternsListController::VLPatternsListController(PatternListHost& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName("patternsList");
    isCopyModifierDown = [] { return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0; };
    isSoloModifierDown = [] { return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0; };
    beep = [] { QApplication::beep(); };
    confirmManyFiles = [this](std::size_t count) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            window_ ? window_->windowWidget() : nullptr, QApplication::applicationDisplayName(),
            tr("Do you want to add %1 files to the document?").arg(count),
            QMessageBox::Yes | QMessageBox::Cancel);
        return answer == QMessageBox::Yes;
    };

    PatternTreeModel::Hooks hooks;
    hooks.rename = [this](const VLPattern::Ptr& p, const QString& title) { renamePattern(p, title); };
    hooks.setVisible = [this](const VLPattern::Ptr& p, bool visible) { setPatternVisible(p, visible); };
    hooks.mimeData = [this](const VLPattern::PatternList& patterns) { return mimeDataForDrag(patterns); };
    hooks.canDrop = [this](const QMimeData* data, Qt::DropAction, int row, const QModelIndex& into) {
        return validateDrop(data, row, into);
    };
    hooks.drop = [this](const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& into) {
        if (action == Qt::CopyAction && dragNodes_.empty() == false) {
            // The view's copy (Ctrl) is the list's copy as well as Alt.
            auto saved = isCopyModifierDown;
            isCopyModifierDown = [] { return true; };
            const bool done = acceptDrop(data, row, into);
            isCopyModifierDown = saved;
            return done;
        }
        return acceptDrop(data, row, into);
    };

    outline_ = new VLOutlineView(*this, this);
    model_ = new PatternTreeModel(*window.documentModel(), std::move(hooks), this);
    outline_->setModel(model_);
    outline_->setItemDelegate(new VLColorCheckboxCell(PatternTreeModel::ColorRole, outline_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(outline_);

    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { respondToSelectionChangedInOutlineView(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpansion();
        showPatternSelection();
        // New contents may come with their own selection (an opened document).
        if (window_) window_->patternSelectionChanged();
    });
    auto expansion = [this](const QModelIndex& index, bool expanded) {
        if (auto* mixture = dynamic_cast<VLMixturePattern*>(model_->patternForIndex(index).get()))
            if (mixture->isExpanded() != expanded) mixture->setIsExpanded(expanded);
    };
    connect(outline_, &QTreeView::expanded, this, [expansion](const QModelIndex& i) { expansion(i, true); });
    connect(outline_, &QTreeView::collapsed, this, [expansion](const QModelIndex& i) { expansion(i, false); });
    restoreExpansion();
    showPatternSelection();
}

VLPatternsListController::~VLPatternsListController() {
    if (progressWindow_) {
        // Running imports stop; the window leaves the document window's
        // children and goes when the last import lets it go.
        progressWindow_->cancel();
        progressWindow_->QDialog::hide();
        progressWindow_->setParent(nullptr);
    }
    // The outline goes first, so that no selection change reaches a half-gone controller.
    QTreeView* outline = outline_;
    outline_ = nullptr;
    if (outline) {
        outline->selectionModel()->disconnect(this);
        outline->disconnect(this);
        model_->disconnect(this);
        delete outline;
    }
}

namespace {
// What the list's commands change: the tree and the patterns in it.
constexpr std::uint32_t kListEdit = velmora::Change::List | velmora::Change::Patterns;
} // namespace

velmora::DocumentModel* VLPatternsListController::doc() const {
    return window_ ? window_->documentModel() : nullptr;
}

void VLPatternsListController::requestReplot() {
    if (window_) window_->requestReplot();
}

void VLPatternsListController::patternOrderChanged() {
    if (window_) window_->patternOrderChanged();
}

void VLPatternsListController::restoreExpansion() {
    if (!outline_) return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex i = model_->index(row, 0);
        auto* mixture = dynamic_cast<VLMixturePattern*>(model_->patternForIndex(i).get());
        if (mixture) outline_->setExpanded(i, mixture->isExpanded());
    }
}

// ---- adding and removing ---------------------------------------------------------------------------

void VLPatternsListController::addPattern(const VLPattern::Ptr& pattern) {
    velmora::DocumentModel* document = doc();
    if (!pattern || !document) return;
    velmora::PatternTree tree(*document);
    tree.insert(pattern, {tree.insertionIndexForAdd()});
    // The inserted pattern becomes the selection.
    tree.setSelection({pattern});
    showPatternSelection();
    if (auto* mixture = dynamic_cast<VLMixturePattern*>(pattern.get()); mixture && mixture->isExpanded())
        openContainerPattern(pattern);
    if (window_) window_->patternSelectionChanged();
}

void VLPatternsListController::addPatternToEndOfList(const VLPattern::Ptr& pattern) {
    velmora::DocumentModel* document = doc();
    if (!pattern || !document) return;
    velmora::PatternTree(*document).insert(pattern, {document->contents().size()});
}

void VLPatternsListController::removePattern(const VLPattern::Ptr& pattern) {
    velmora::DocumentModel* document = doc();
    if (!pattern || !document) return;
    velmora::PatternTree tree(*document);
    if (!tree.indexPathOf(pattern.get())) return;
    tree.remove(pattern.get());
    respondToSelectionChangedInOutlineView();
    patternOrderChanged();
}

void VLPatternsListController::openContainerPattern(const VLPattern::Ptr& pattern) {
    if (!pattern || !outline_) return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex i = model_->index(row, 0);
        if (model_->patternForIndex(i) == pattern) {
            outline_->expand(i);
            return;
        }
    }
}

// ---- selection ---------------------------------------------------------------------------------------

void VLPatternsListController::respondToSelectionChangedInOutlineView() {
    velmora::DocumentModel* document = doc();
    if (showingSelection_ || !document || !outline_) return;
    VLPattern::PatternList chosen;
    for (const QModelIndex& i : outline_->selectionModel()->selectedRows())
        if (VLPattern::Ptr p = model_->patternForIndex(i)) chosen.push_back(p);
    velmora::PatternTree(*document).setSelection(chosen);
    if (window_) window_->patternSelectionChanged();
}

void VLPatternsListController::showPatternSelection() {
    velmora::DocumentModel* document = doc();
    if (!document || !outline_) return;
    QItemSelection selection;
    QModelIndex first;
    for (const VLPattern::Ptr& p : velmora::PatternTree(*document).selectedPatterns()) {
        const QModelIndex i = model_->indexForPattern(p.get());
        if (!i.isValid()) continue;
        selection.select(i, i);
        if (!first.isValid()) first = i;
    }
    showingSelection_ = true;
    outline_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first.isValid()) outline_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    showingSelection_ = false;
}

VLPattern::PatternList VLPatternsListController::selectedPatterns() const {
    velmora::DocumentModel* document = doc();
    return document ? velmora::PatternTree(*document).selectedPatterns() : VLPattern::PatternList{};
}

VLPattern::PatternList VLPatternsListController::flatList() const {
    velmora::DocumentModel* document = doc();
    return document ? velmora::PatternTree(*document).flatList() : VLPattern::PatternList{};
}

VLPattern::Ptr VLPatternsListController::patternAtRowIndex(long row) const {
    if (row < 0 || !outline_) return nullptr;
    long n = 0;
    for (int top = 0; top < model_->rowCount(); ++top) {
        const QModelIndex i = model_->index(top, 0);
        if (n++ == row) return model_->patternForIndex(i);
        if (!outline_->isExpanded(i)) continue;
        const int children = model_->rowCount(i);
        if (row < n + children) return model_->patternForIndex(model_->index(static_cast<int>(row - n), 0, i));
        n += children;
    }
    return nullptr;
}

std::optional<velmora::IndexPath> VLPatternsListController::indexPathForPattern(const VLPattern* pattern) const {
    velmora::DocumentModel* document = doc();
    return document ? velmora::PatternTree(*document).indexPathOf(pattern) : std::nullopt;
}

// ---- commands ----------------------------------------------------------------------------------------

void VLPatternsListController::toggleVisibilityForSelection() {
    const VLPattern::PatternList selected = selectedPatterns();
    if (selected.empty() || !window_) return;
    for (const VLPattern::Ptr& p : selected) {
        p->setVisible(!p->visible());
        if (p->visible()) window_->showPattern(p, false);
    }
    window_->documentEdited(kListEdit);
    requestReplot();
}

void VLPatternsListController::showSelection() {
    const VLPattern::PatternList selected = selectedPatterns();
    if (selected.empty() || !window_) return;
    for (const VLPattern::Ptr& p : selected) {
        p->setVisible(true);
        window_->showPattern(p, false);
    }
    window_->documentEdited(kListEdit);
    requestReplot();
}

void VLPatternsListController::hideSelection() {
    const VLPattern::PatternList selected = selectedPatterns();
    if (selected.empty() || !window_) return;
    for (const VLPattern::Ptr& p : selected) p->setVisible(false);
    window_->documentEdited(kListEdit);
    requestReplot();
}

void VLPatternsListController::selectPatternsWhere(bool visible) {
    velmora::DocumentModel* document = doc();
    if (!document || !window_) return;
    VLPattern::PatternList chosen;
    for (const VLPattern::Ptr& p : flatList())
        if (p->visible() == visible) chosen.push_back(p);
    velmora::PatternTree(*document).setSelection(chosen);
    showPatternSelection();
    window_->patternSelectionChanged();
}

void VLPatternsListController::selectVisible() {
    selectPatternsWhere(true);
}

void VLPatternsListController::selectHidden() {
    selectPatternsWhere(false);
}

void VLPatternsListController::deleteSelection() {
    velmora::DocumentModel* document = doc();
    if (!document || !window_) return;
    const VLPattern::PatternList removed = velmora::PatternTree(*document).deleteSelection();
    if (removed.empty()) return;
    // Hidden patterns leave the graph's list too.
    patternOrderChanged();
    window_->patternSelectionChanged();
    window_->documentEdited(kListEdit);
}

void VLPatternsListController::duplicateSelection() {
    velmora::DocumentModel* document = doc();
    if (!document || !window_) return;
    const VLPattern::PatternList copies = velmora::PatternTree(*document).duplicatesOfSelection();
    for (const VLPattern::Ptr& copy : copies) {
        addPattern(copy);
        if (copy->visible()) window_->showPattern(copy);
    }
    if (copies.empty()) return;
    // The graph draws in the list's order.
    patternOrderChanged();
    window_->documentEdited(kListEdit);
}

bool VLPatternsListController::canAddGroupWithSelection() const {
    velmora::DocumentModel* document = doc();
    return document && velmora::PatternTree(*document).canGroupSelection();
}

void VLPatternsListController::addGroupWithSelection(const std::shared_ptr<VLMixturePattern>& mixture) {
    velmora::DocumentModel* document = doc();
    if (!mixture || !document || !window_ || !canAddGroupWithSelection()) return;
    const VLPattern::PatternList members = selectedPatterns();
    // The mixture stands where the first member stood; the members go in
    // hidden, the mixture is selected, opened and drawn, all in one edit.
    addGroup(mixture);
    velmora::PatternTree(*document).groupIntoMixture(members, mixture);
    showPatternSelection();
    openContainerPattern(mixture);
    mixture->setVisible(true);
    window_->patternSelectionChanged();
    window_->showPattern(mixture);
    window_->patternOrderChanged();
    window_->documentEdited(kListEdit);
}

void VLPatternsListController::sort(velmora::PatternTree::SortKey key, bool ascending) {
    velmora::DocumentModel* document = doc();
    if (!document) return;
    velmora::PatternTree(*document).sort(key, ascending);
    patternOrderChanged();
    if (window_) window_->documentEdited(kListEdit);
}

namespace {

// A z-order command: the order changed, or a beep when the command can say nothing moved.
template <class Move>
void zOrder(VLPatternsListController& list, Move move, bool beepWhenStill) {
    velmora::DocumentModel* document = list.doc();
    if (!document) return;
    velmora::PatternTree tree(*document);
    if (tree.selectedPaths().empty()) return;
    const bool moved = move(tree);
    if (!moved && beepWhenStill) {
        if (list.beep) list.beep();
        return;
    }
    if (PatternListHost* window = list.host()) {
        window->patternOrderChanged();
        window->documentEdited(kListEdit);
    }
}

} // namespace

void VLPatternsListController::bringSelectionToFront() {
    zOrder(*this, [](velmora::PatternTree& t) { return t.bringSelectionToFront(); }, false);
}

void VLPatternsListController::bringSelectionForward() {
    zOrder(*this, [](velmora::PatternTree& t) { return t.bringSelectionForward(); }, true);
}

void VLPatternsListController::sendSelectionBackward() {
    zOrder(*this, [](velmora::PatternTree& t) { return t.sendSelectionBackward(); }, true);
}

void VLPatternsListController::sendSelectionToBack() {
    zOrder(*this, [](velmora::PatternTree& t) { return t.sendSelectionToBack(); }, false);
}

void VLPatternsListController::renamePattern(const VLPattern::Ptr& pattern, const QString& title) {
    if (!pattern) return;
    if (title.isEmpty()) {
        if (beep) beep();
        pattern->setTitle("Untitled");
    } else {
        pattern->setTitle(velmora::toStdString(title));
    }
    if (pattern->visible()) requestReplot();
    if (window_) window_->documentEdited(kListEdit);
}

void VLPatternsListController::setPatternVisible(const VLPattern::Ptr& pattern, bool visible) {
    if (!pattern || !window_ || pattern->visible() == visible) return;
    pattern->setVisible(visible);
    if (visible && isSoloModifierDown && isSoloModifierDown()) {
        // Alt-click: this pattern alone.
        for (const VLPattern::Ptr& p : flatList()) p->setVisible(p == pattern);
        window_->showPattern(pattern, false);
    } else if (pattern->selected()) {
        // The whole selection follows the clicked box.
        for (const VLPattern::Ptr& p : selectedPatterns()) {
            p->setVisible(visible);
            if (visible) window_->showPattern(p, false);
        }
    } else if (visible) {
        window_->showPattern(pattern, false);
    }
    window_->documentEdited(kListEdit);
    requestReplot();
}

VLPattern::PatternList VLPatternsListController::findClickedOrSelectedPatterns(const QModelIndex& clicked) const {
    VLPattern::PatternList patterns = selectedPatterns();
    if (VLPattern::Ptr p = model_->patternForIndex(clicked))
        if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
    return patterns;
}

void VLPatternsListController::editPattern(const VLPattern::Ptr& pattern) {
    if (window_ && pattern) window_->editPattern(pattern);
}

void VLPatternsListController::setColor(const VLPattern::PatternList& patterns) {
    if (patterns.empty() || !window_) return;
    const QColor start = patterns.front()->color() ? velmora::toQColor(*patterns.front()->color()) : QColor(Qt::black);
    auto* panel = new QColorDialog(start, window_->windowWidget());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::ShowAlphaChannel);
    HostPointer<PatternListHost> window = window_;
    connect(panel, &QColorDialog::currentColorChanged, panel, [patterns, window](const QColor& colour) {
        for (const VLPattern::Ptr& p : patterns) p->setColor(velmora::fromQColor(colour));
        if (window) {
            window->requestReplot();
            window->documentEdited(kListEdit);
        }
    });
    panel->show();
}

// ---- drag and drop ---------------------------------------------------------------------------------------

bool VLPatternsListController::isDraggingMixture() {
    return draggingMixture.load();
}

QMimeData* VLPatternsListController::mimeDataForDrag(const VLPattern::PatternList& patterns) {
    dragNodes_ = patterns;
    draggingMixture.store(std::any_of(patterns.begin(), patterns.end(), [](const VLPattern::Ptr& p) {
        return p->isContainer();
    }));
    const platform::Bytes archive = velmora::archivedPatterns(patterns);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(VLPattern::kPasteboardType),
                  QByteArray(reinterpret_cast<const char*>(archive.data()), static_cast<qsizetype>(archive.size())));
    return data;
}

void VLPatternsListController::draggingEnded() {
    dragNodes_.clear();
    draggingMixture.store(false);
}

bool VLPatternsListController::validateDrop(const QMimeData* data, int row, const QModelIndex& parent) const {
    if (!data) return false;
    const bool patterns = data->hasFormat(QString::fromLatin1(VLPattern::kPasteboardType));
    if (!patterns && !data->hasUrls()) return false;
    if (parent.isValid()) {
        // Onto a row, or into anything but a mixture.
        if (row < 0) return false;
        const VLPattern::Ptr p = model_->patternForIndex(parent);
        if (!p || !p->isContainer()) return false;
        // Mixtures do not nest.
        if (patterns && isDraggingMixture()) return false;
    }
    return true;
}

bool VLPatternsListController::acceptDrop(const QMimeData* data, int row, const QModelIndex& parent) {
    velmora::DocumentModel* document = doc();
    if (!data || !document || !window_) return false;
    velmora::IndexPath target;
    if (parent.isValid()) {
        const std::optional<velmora::IndexPath> at = indexPathForPattern(model_->patternForIndex(parent).get());
        if (!at || row < 0) return false;
        target = *at;
        target.push_back(static_cast<std::size_t>(row));
    } else {
        target = {row < 0 ? document->contents().size() : static_cast<std::size_t>(row)};
    }
    velmora::PatternTree tree(*document);
    const QString type = QString::fromLatin1(VLPattern::kPasteboardType);
    if (data->hasFormat(type)) {
        const bool fromThisList = !dragNodes_.empty();
        if (!fromThisList || (isCopyModifierDown && isCopyModifierDown())) {
            const QByteArray bytes = data->data(type);
            const std::optional<VLPattern::PatternList> decoded =
                velmora::patternsFromArchivedData(platform::Bytes(bytes.begin(), bytes.end()));
            // Nothing read is nothing accepted.
            if (!decoded || decoded->empty()) {
                draggingEnded();
                return false;
            }
            VLPattern::PatternList inserted;
            for (const VLPattern::Ptr& p : *decoded) {
                if (fromThisList) p->setTitle(window_->uniqueTitleForDuplicateOfPattern(*p));
                p->setSelected(false);
                if (!tree.insert(p, target)) continue;
                inserted.push_back(p);
                // The inserted pattern becomes the selection.
                tree.setSelection({p});
                if (p->visible()) window_->showPattern(p);
            }
            if (inserted.empty()) {
                draggingEnded();
                return false;
            }
        } else {
            // Only the rows still in the tree move.
            VLPattern::PatternList nodes;
            for (const VLPattern::Ptr& p : dragNodes_)
                if (tree.indexPathOf(p.get())) nodes.push_back(p);
            if (nodes.empty() || !tree.moveNodes(nodes, target)) {
                draggingEnded();
                return false;
            }
        }
        draggingEnded();
        showPatternSelection();
        window_->patternSelectionChanged();
        patternOrderChanged();
        window_->documentEdited(kListEdit);
        return true;
    }
    if (data->hasUrls()) {
        std::vector<std::string> paths;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        if (paths.empty()) return false;
        addURLs(paths, target, false, true);
        return true;
    }
    return false;
}

// ---- file import -----------------------------------------------------------------------------------------

namespace {

std::string fileName(const std::string& path) {
    return QFileInfo(velmora::toQString(path)).fileName().toStdString();
}

// One file's patterns, or why it gave none. The reader raises no alert of
// its own: the import tells the user once for all its files. A file found
// in a folder that no reader takes is passed over in silence.
struct FileRead {
    VLPattern::PatternList patterns;
    std::optional<velmora::ImportFailure> failure;
    std::vector<velmora::ImportRemark> remarks; // of a file that was read
};

FileRead readPatternFile(const std::string& path, bool named) {
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path);
    if (!importer) {
        if (!named) return {};
        return {{}, velmora::ImportFailure{fileName(path), velmora::kNoReaderReason}};
    }
    importer->setShowErrors(false);
    VLPattern::PatternList patterns;
    if (importer->importData()) patterns = importer->patterns().value_or(VLPattern::PatternList{});
    if (patterns.empty()) return {{}, velmora::ImportFailure{fileName(path), importer->lastError()}, {}};
    FileRead read{std::move(patterns), std::nullopt, {}};
    for (const VLFileImporter::Message& m : importer->messages())
        read.remarks.push_back({fileName(path), m.text, m.info.value_or(std::string())});
    return read;
}

// What the readers said, in the log line by line and in one alert for the failures.
void reportImport(const std::vector<velmora::ImportFailure>& failures,
                  const std::vector<velmora::ImportRemark>& remarks, std::size_t fileCount) {
    for (const velmora::ImportFailure& f : failures)
        VLAppController::writeToLog(
            "Could not add the file '" + f.file + "'" +
            (f.reason.empty() ? std::string() : ": " + f.reason.substr(0, f.reason.find('\n'))));
    for (const velmora::ImportRemark& r : remarks)
        VLAppController::writeToLog("'" + r.file + "': " + r.message);
    if (const auto alert = velmora::importFailureAlert(failures, fileCount))
        VLAppController::showAlertWithMessageText(alert->message, alert->info);
    for (const velmora::ImportAlert& alert : velmora::importRemarkAlerts(remarks))
        VLAppController::showAlertWithMessageText(
            alert.message, alert.info.empty() ? std::nullopt : std::optional(alert.info));
}

} // namespace

void VLPatternsListController::addURLs(const std::vector<std::string>& paths, bool visible, bool select,
                                       ImportDone done) {
    velmora::DocumentModel* document = doc();
    if (!document) return;
    addURLs(paths, {document->contents().size()}, visible, select, std::move(done));
}

void VLPatternsListController::addURLs(const std::vector<std::string>& paths, const velmora::IndexPath& path,
                                       bool visible, bool select, ImportDone done) {
    velmora::DocumentModel* document = doc();
    auto finish = [&done](const VLPattern::PatternList& added) {
        if (done) done(added);
    };
    if (!document || !window_ || path.empty() || paths.empty()) return finish({});
    if (path.size() >= 2) {
        FileReport report;
        VLPattern::PatternList added;
        for (const std::string& url : paths) {
            const VLPattern::PatternList in = addURL(url, path, false, report);
            added.insert(added.end(), in.begin(), in.end());
        }
        if (!added.empty()) window_->documentEdited(kListEdit);
        reportImport(report.failures, report.remarks, report.count);
        return finish(added);
    }
    velmora::DroppedFiles dropped = velmora::filesOfDroppedPaths(paths);
    std::vector<std::string>& files = dropped.files;
    if (dropped.cutShort)
        VLAppController::writeToLog(platform::format(
            "Only the first %zu files of the dropped folders (at most %d folders deep) are added.",
            files.size(), velmora::kDroppedFolderMaxDepth));
    if (files.empty()) return finish({});
    if (files.size() > velmora::kManyDroppedFiles && confirmManyFiles && !confirmManyFiles(files.size()))
        return finish({});

    const bool sheet = files.size() >= 2;
    std::shared_ptr<VLProgressWindow> progress;
    if (sheet) progress = showProgressSheet(platform::format("Loading %ld files...", static_cast<long>(files.size())));
    ++importsRunning_;
    struct Import {
        std::vector<std::string> files;
        std::vector<char> named;
        std::vector<VLPattern::PatternList> patterns; // per file; empty: skipped
        std::vector<velmora::ImportFailure> failures;
        std::vector<velmora::ImportRemark> remarks;
    };
    auto import = std::make_shared<Import>();
    import->files = std::move(files);
    import->named = std::move(dropped.named);
    import->patterns.resize(import->files.size());
    const bool selectFirst = select && paths.size() == 1;
    const std::size_t index = path.front();
    QPointer<VLPatternsListController> self(this);
    platform::globalAsync(platform::QueuePriority::Default, [self, import, progress, visible, selectFirst,
                                                             index, done = std::move(done)] {
        const double step = 1.0 / static_cast<double>(import->files.size());
        double amount = 0.0;
        const long count = static_cast<long>(import->files.size());
        for (std::size_t i = 0; i < import->files.size(); ++i) {
            const std::string& file = import->files[i];
            if (progress) {
                if (progress->userCancelled()) break;
                progress->setProgressMessage(
                    platform::format("Loading file %ld of %ld (\"%s\")...", static_cast<long>(i + 1), count,
                                     baseName(file).c_str()),
                    "", amount);
            }
            FileRead read = readPatternFile(file, import->named[i] != 0);
            if (read.failure) import->failures.push_back(std::move(*read.failure));
            import->remarks.insert(import->remarks.end(), read.remarks.begin(), read.remarks.end());
            if (read.patterns.empty()) continue;
            for (const VLPattern::Ptr& p : read.patterns) {
                if (!visible)
                    p->setVisible(false);
                else if (read.patterns.size() == 1)
                    p->setVisible(true);
            }
            import->patterns[i] = std::move(read.patterns);
            amount += step;
            if (progress) progress->setProgressAmount(amount);
        }
        platform::MainQueue::async([self, import, progress, selectFirst, index, done] {
            VLPattern::PatternList added;
            if (self) {
                --self->importsRunning_;
                if (progress) self->hideProgressSheet();
                for (const VLPattern::PatternList& list : import->patterns)
                    added.insert(added.end(), list.begin(), list.end());
                const VLPattern::Ptr first =
                    selectFirst && !import->patterns.empty() && !import->patterns.front().empty()
                        ? import->patterns.front().front()
                        : nullptr;
                self->finishImport(added, index, selectFirst,
                                   selectFirst && import->files.size() == 1 ? first : nullptr);
                reportImport(import->failures, import->remarks, import->files.size());
            }
            if (done) done(added);
        });
    });
}

std::shared_ptr<VLProgressWindow> VLPatternsListController::showProgressSheet(const std::string& message) {
    if (!progressWindow_) {
        progressWindow_ = VLProgressWindow::makeShared(window_ ? window_->windowWidget() : nullptr);
        progressWindow_->setObjectName("importProgressSheet");
        progressWindow_->setWindowModality(Qt::WindowModal);
    }
    // A second import while the sheet is up shares it (and its cancel button).
    if (sheetImports_++ == 0) progressWindow_->reset();
    progressWindow_->setMessage(message);
    progressWindow_->show();
    return progressWindow_;
}

void VLPatternsListController::hideProgressSheet() {
    if (!progressWindow_ || sheetImports_ == 0) return;
    if (--sheetImports_ == 0) progressWindow_->hide();
}

VLProgressWindow* VLPatternsListController::progressSheet() const {
    return progressWindow_.get();
}

std::shared_ptr<VLProgressController> VLPatternsListController::progressController() const {
    return sheetImports_ > 0 ? progressWindow_ : nullptr;
}

void VLPatternsListController::addPatterns(const VLPattern::PatternList& patterns, bool selectFirst) {
    velmora::DocumentModel* document = doc();
    if (!document || patterns.empty()) return;
    finishImport(patterns, velmora::PatternTree(*document).insertionIndexForAdd(), selectFirst, patterns.front());
}

void VLPatternsListController::finishImport(const VLPattern::PatternList& added, std::size_t index, bool selectFirst,
                                            const VLPattern::Ptr& first) {
    velmora::DocumentModel* document = doc();
    if (!document || !window_) return;
    // Titles unique against the document and each other, on the main thread
    // where the document's titles are read, in one step with the joining.
    const VLPattern::PatternList contents = document->contents();
    std::vector<std::string> titles;
    for (const VLPattern::Ptr& p : added) titles.push_back(p->title());
    titles = velmora::uniqueTitles(titles, velmora::treeTitles(contents));
    for (std::size_t i = 0; i < added.size(); ++i) {
        added[i]->setTitle(titles[i]);
        added[i]->setSelected(false);
    }
    velmora::PatternTree tree(*document);
    if (selectFirst) tree.setSelection(first ? VLPattern::PatternList{first} : VLPattern::PatternList{});
    window_->reportMeasuredDataOutsideAxis(added);
    if (!added.empty()) document->setContents(velmora::PatternTree::joinedContents(contents, index, added));
    for (const VLPattern::Ptr& p : added)
        if (p->visible()) window_->showPattern(p, false);
    // The graph draws in the list's order, also for patterns put in before others.
    if (!added.empty()) window_->patternOrderChanged();
    if (!added.empty()) {
        window_->autoscaleY();
        window_->documentEdited(kListEdit);
    }
    showPatternSelection();
    window_->patternSelectionChanged();
    window_->requestReplot();
}

VLPattern::PatternList VLPatternsListController::addURL(const std::string& path, const velmora::IndexPath& at,
                                                        bool visible, FileReport& report) {
    // A folder's files in their listed order, each put in at the same place last first.
    const std::vector<std::string> files = velmora::flatDirectoryContents(path);
    report.count += files.size();
    VLPattern::PatternList added;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        FileRead read = readPatternFile(*it, *it == path);
        if (read.failure) report.failures.insert(report.failures.begin(), std::move(*read.failure));
        report.remarks.insert(report.remarks.begin(), read.remarks.begin(), read.remarks.end());
        const VLPattern::PatternList in = addFilePatterns(read.patterns, at, visible);
        added.insert(added.begin(), in.begin(), in.end());
    }
    return added;
}

VLPattern::PatternList VLPatternsListController::addFilePatterns(const VLPattern::PatternList& patterns,
                                                                 const velmora::IndexPath& at, bool visible) {
    velmora::DocumentModel* document = doc();
    if (!document || !window_ || patterns.empty()) return {};
    std::vector<std::string> titles;
    for (const VLPattern::Ptr& p : patterns) titles.push_back(p->title());
    titles = velmora::uniqueTitles(titles, velmora::treeTitles(document->contents()));
    if (patterns.size() == 1) patterns.front()->setVisible(visible);
    velmora::PatternTree tree(*document);
    VLPattern::PatternList inserted;
    for (std::size_t i = patterns.size(); i-- > 0;) {
        patterns[i]->setTitle(titles[i]);
        patterns[i]->setSelected(false);
        if (tree.insert(patterns[i], at)) inserted.insert(inserted.begin(), patterns[i]);
    }
    for (const VLPattern::Ptr& p : inserted)
        if (p->visible()) window_->showPattern(p);
    return inserted;
}
