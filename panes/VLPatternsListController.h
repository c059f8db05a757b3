// The sidebar's pattern list: an outline of the document's pattern tree
// (top-level patterns in order, each mixture with its components) whose
// selection is the patterns' own `selected` flags. A selection made here goes
// to the flags and then to the window controller, which the graph and the
// commands follow; a selection made elsewhere is shown here through
// showPatternSelection(). The controller renames, shows and hides, deletes,
// duplicates, groups into a mixture, adds and removes patterns for the rest
// of the window, sorts and moves patterns in the z-order; rows are dragged
// within the list (moved, or copied with Alt or Ctrl) and to other lists as
// pattern archives, and files and folders dropped on it are imported.
#pragma once

#include "document/ImportReport.h"
#include "document/PatternTree.h"
#include "pattern/VLPattern.h"
#include "widgets/HostPointer.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PatternTreeModel;
class QMimeData;
class VLProgressWindow;
class QTimer;
class PatternListHost;
class VLMixturePattern;
class VLPatternsListController;
class VLProgressController;
namespace velmora {
class DocumentModel;
}

// The outline itself, with its keys: Delete (and Backspace) and Space are the
// window's delete and show-or-hide commands.
class VLOutlineView : public QTreeView {
public:
    explicit VLOutlineView(VLPatternsListController& controller, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    VLPatternsListController& controller_;
};

class VLPatternsListController : public QWidget {
public:
    explicit VLPatternsListController(PatternListHost& window, QWidget* parent = nullptr);
    ~VLPatternsListController() override;

    VLOutlineView* outlineView() const { return outline_; }
    PatternTreeModel* model() const { return model_; }
    PatternListHost* host() const { return window_.get(); }
    velmora::DocumentModel* doc() const;
    void requestReplot();

    // ---- adding and removing for the window ------------------------------------------------------------
    // Before the first selected row's top-level item (at the top without a
    // selection); the pattern becomes the selection. Not shown in the graph.
    void addPattern(const VLPattern::Ptr& pattern);
    void addGroup(const VLPattern::Ptr& pattern) { addPattern(pattern); }
    // At the end of the top level, the selection kept.
    void addPatternToEndOfList(const VLPattern::Ptr& pattern);
    void removePattern(const VLPattern::Ptr& pattern);
    void openContainerPattern(const VLPattern::Ptr& pattern);

    // ---- selection ---------------------------------------------------------------------------------------------
    // The outline's selection becomes the patterns' flags; the window is told.
    void respondToSelectionChangedInOutlineView();
    // The outline selects exactly the patterns whose flag is set.
    void showPatternSelection();
    VLPattern::PatternList selectedPatterns() const;
    VLPattern::PatternList flatList() const;
    // The pattern of an outline row counted over expanded rows; null when there is none.
    VLPattern::Ptr patternAtRowIndex(long row) const;
    std::optional<velmora::IndexPath> indexPathForPattern(const VLPattern* pattern) const;

    // ---- commands ----------------------------------------------------------------------------------------------
    void toggleVisibilityForSelection();
    void showSelection();
    void hideSelection();
    // The selection becomes every visible (hidden) pattern of the tree.
    void selectVisible();
    void selectHidden();
    // Removes the selection at once; the window's delete command asks first.
    void deleteSelection();
    void duplicateSelection();
    bool canAddGroupWithSelection() const;
    // Moves the selection into the new mixture, hidden; the mixture is drawn and selected.
    void addGroupWithSelection(const std::shared_ptr<VLMixturePattern>& mixture);
    void sort(velmora::PatternTree::SortKey key, bool ascending);
    void bringSelectionToFront();
    void bringSelectionForward();
    void sendSelectionBackward();
    void sendSelectionToBack();
    // The user's new title: an empty one beeps and becomes "Untitled".
    void renamePattern(const VLPattern::Ptr& pattern, const QString& title);
    // A row's check box: with Alt the pattern is shown alone; a selected
    // pattern takes the whole selection with it.
    void setPatternVisible(const VLPattern::Ptr& pattern, bool visible);
    // The selected patterns plus a right-clicked row that is not among them.
    VLPattern::PatternList findClickedOrSelectedPatterns(const QModelIndex& clicked) const;
    void editPattern(const VLPattern::Ptr& pattern);
    void setColor(const VLPattern::PatternList& patterns);

    // ---- drag and drop ---------------------------------------------------------------------------------------
    QMimeData* mimeDataForDrag(const VLPattern::PatternList& patterns);
    bool validateDrop(const QMimeData* data, int row, const QModelIndex& parent) const;
    bool acceptDrop(const QMimeData* data, int row, const QModelIndex& parent);
    // A drag of this list's rows ended, wherever it went.
    void draggingEnded();
    const VLPattern::PatternList& dragNodes() const { return dragNodes_; }
    static bool isDraggingMixture();
    // The copy modifier is held (Alt, as Option, or Ctrl); tests replace it.
    std::function<bool()> isCopyModifierDown;
    // The modifier of a check-box click that shows one pattern alone (Alt); tests replace it.
    std::function<bool()> isSoloModifierDown;

    // ---- file import
    // ------------------------------------------------------------------------------------------- Every
    // import of files into the window comes here: the import panel, drops on the list and the graph, the
    // library sheet, the gallery and a loaded candidate. Folders are walked; titles are made unique; the
    // files that could not be read are told in one alert; `done` gets the
    // added patterns once they are in the document.
    using ImportDone = std::function<void(const VLPattern::PatternList& added)>;
    // At the end of the top level.
    void addURLs(const std::vector<std::string>& paths, bool visible, bool select, ImportDone done = {});
    // Into a mixture (a path of two indices) one by one at once; at the top
    // level on a worker, under the progress sheet for two files or more,
    // joined into the document on the main thread.
    void addURLs(const std::vector<std::string>& paths, const velmora::IndexPath& path, bool visible,
                 bool select, ImportDone done = {});
    // Patterns made elsewhere (sent by another program, dropped from another
    // window) join the document as imported files do, where a new pattern
    // goes: titles made unique, one edit of the list; the first is selected when asked.
    void addPatterns(const VLPattern::PatternList& patterns, bool selectFirst);
    bool isImporting() const { return importsRunning_ > 0; }

    // Replaceable for tests: the question before an import of many files and the beep.
    std::function<bool(std::size_t)> confirmManyFiles;
    std::function<void()> beep;
    // The progress of the running import of several files (null: none) and its sheet.
    std::shared_ptr<VLProgressController> progressController() const;
    VLProgressWindow* progressSheet() const;

private:
    // What the readers of an import said.
    struct FileReport {
        std::vector<velmora::ImportFailure> failures;
        std::vector<velmora::ImportRemark> remarks;
        std::size_t count = 0; // files tried
    };
    // One file or folder into a mixture at once; the patterns put in.
    VLPattern::PatternList addURL(const std::string& path, const velmora::IndexPath& at, bool visible,
                                  FileReport& report);
    VLPattern::PatternList addFilePatterns(const VLPattern::PatternList& patterns,
                                           const velmora::IndexPath& at, bool visible);
    void finishImport(const VLPattern::PatternList& added, std::size_t index, bool selectFirst,
                      const VLPattern::Ptr& first);
    void restoreExpansion();
    // Resets the sheet when no other import shows it, sets the message and shows it.
    std::shared_ptr<VLProgressWindow> showProgressSheet(const std::string& message);
    void hideProgressSheet();
    void patternOrderChanged();
    void selectPatternsWhere(bool visible);

    HostPointer<PatternListHost> window_;
    VLOutlineView* outline_ = nullptr;
    PatternTreeModel* model_ = nullptr;
    VLPattern::PatternList dragNodes_;
    bool showingSelection_ = false;
    int importsRunning_ = 0;
    std::shared_ptr<VLProgressWindow> progressWindow_;
    int sheetImports_ = 0;
};
