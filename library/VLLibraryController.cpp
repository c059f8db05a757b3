/*
 * Shows the structure library as a sheet in which the user browses folders, searches and picks
 * structures for a document. The first show schedules loadLibraryContents, which sets rootObject_
 * and curFolder_. Moving between folders goes through setCurFolder, and a search puts its matches
 * in the outline without changing curFolder_, so cancelling can return there. Both fill the model
 * through setContents; until its first call contents_ is empty, and searching and the status text
 * do nothing. Accepting ends the dialog with code 1, upon which showLibrarySheet passes the
 * selected files to its host.
 */
#include "library/VLLibraryController.h"

#include "document/LibrarySearch.h"
#include "document/LibraryTree.h"
#include "library/LibraryHost.h"
#include "library/LibraryItemModel.h"
#include "widgets/ChoiceSheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// One library tree for the whole process, null until a sheet loads it or setLibraryRootObject
// supplies it. Later sheets reuse it instead of reading the library again.
VLLibraryObject::Ptr& sharedRoot() {
    static VLLibraryObject::Ptr root;
    return root;
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip, const char* name) {
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setObjectName(name);
    b->setAutoRaise(true);
    return b;
}

} // namespace

VLLibraryObject::Ptr VLLibraryController::libraryRootObject() {
    return sharedRoot();
}

// A root set before a sheet loads is used in place of reading the library. A sheet that has
// already loaded keeps its own rootObject_ until it loads again.
void VLLibraryController::setLibraryRootObject(VLLibraryObject::Ptr root) {
    sharedRoot() = std::move(root);
}

VLLibraryController::VLLibraryController(QWidget* parent) : QDialog(parent) {
    setObjectName("LibrarySheet");
    setWindowTitle(tr("Structure Library"));
    setWindowModality(Qt::WindowModal);
    resize(860, 520);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    QToolButton* back = toolButton(this, QStyle::SP_ArrowBack, tr("Back"), "goBack:");
    QToolButton* forward = toolButton(this, QStyle::SP_ArrowForward, tr("Forward"), "goForward:");
    QToolButton* up = toolButton(this, QStyle::SP_ArrowUp, tr("Enclosing Folder"), "goUp:");
    QToolButton* home = toolButton(this, QStyle::SP_DirHomeIcon, tr("Library"), "goHome:");
    connect(back, &QToolButton::clicked, this, [this] { goBack(); });
    connect(forward, &QToolButton::clicked, this, [this] { goForward(); });
    connect(up, &QToolButton::clicked, this, [this] { goUp(); });
    connect(home, &QToolButton::clicked, this, [this] { goHome(); });
    pathPopup_ = new QComboBox(this);
    pathPopup_->setObjectName("pathPopup");
    pathPopup_->setMinimumContentsLength(18);
    // The activated signal comes only from a choice by the user, so rebuildPathPopup can refill
    // the box without setting off a change of folder.
    connect(pathPopup_, &QComboBox::activated, this, [this](int i) { changePath(i); });
    showFoldersBox_ = new QCheckBox(tr("Folders"), this);
    showFoldersBox_->setObjectName("VLLibraryFoldersToolbarItem");
    showFoldersBox_->setToolTip(tr("Show folders, or every structure in one list"));
    // Checked before the signal is connected: the handler reaches searchField_, which has not been
    // created at this point.
    showFoldersBox_->setChecked(true);
    connect(showFoldersBox_, &QCheckBox::toggled, this, [this](bool on) { setShowFolders(on); });
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName("searchField");
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(260);
    connect(searchField_, &QLineEdit::textEdited, this, [this] {
        showSearchPanel();
        runSearch();
    });
    // The clear button empties the field without an edit of the user's.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && contents_) cancelSearch();
    });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { search(); });
    for (QWidget* w : {static_cast<QWidget*>(back), static_cast<QWidget*>(forward), static_cast<QWidget*>(up),
                       static_cast<QWidget*>(home)})
        bar->addWidget(w);
    bar->addWidget(pathPopup_);
    bar->addSpacing(8);
    bar->addWidget(showFoldersBox_);
    bar->addStretch(1);
    bar->addWidget(searchField_);
    layout->addLayout(bar);

    model_ = new LibraryItemModel(this);
    outline_ = new QTreeView(this);
    outline_->setObjectName("outlineView");
    // The model is set before the reset handler below is connected, so the view and its selection
    // model handle a reset first and selectionChanged then reads the cleared selection. The
    // selection model used further down also exists only from here on.
    outline_->setModel(model_);
    // A reset clears the outline's selection without a word: the status follows it.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { selectionChanged(); });
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline_->setUniformRowHeights(true);
    outline_->setAlternatingRowColors(true);
    outline_->header()->setStretchLastSection(true);
    outline_->setColumnWidth(LibraryItemModel::Title, 250);
    outline_->setColumnWidth(LibraryItemModel::Formula, 110);
    outline_->setColumnWidth(LibraryItemModel::SpaceGroup, 95);
    outline_->setColumnWidth(LibraryItemModel::Density, 110);
    outline_->setColumnWidth(LibraryItemModel::Volume, 90);
    // A double click on a folder makes it the current folder through itemDoubleClicked; expanding
    // it in place as well would conflict with that.
    outline_->setExpandsOnDoubleClick(false);
    connect(outline_, &QTreeView::doubleClicked, this, [this] { itemDoubleClicked(); });
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    // Expanding or collapsing changes the number of rows shown, which is the second number in the
    // status text.
    connect(outline_, &QTreeView::expanded, this, [this] { updateStatusString(); });
    connect(outline_, &QTreeView::collapsed, this, [this] { updateStatusString(); });
    layout->addWidget(outline_, 1);

    auto* bottom = new QHBoxLayout;
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("statusString");
    bottom->addWidget(statusLabel_, 1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* accept = new QPushButton(tr("Add to Document"), this);
    accept->setObjectName("acceptButton");
    accept->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { dismissSheet(0); });
    connect(accept, &QPushButton::clicked, this, [this] { dismissSheet(1); });
    bottom->addWidget(cancel);
    bottom->addWidget(accept);
    layout->addLayout(bottom);

    // The search options: a panel under the search field while a search runs.
    searchPanel_ = new QFrame(this);
    searchPanel_->setObjectName("searchPanel");
    searchPanel_->setFrameShape(QFrame::StyledPanel);
    searchPanel_->setAutoFillBackground(true);
    auto* panel = new QVBoxLayout(searchPanel_);
    panel->setContentsMargins(8, 6, 8, 6);
    auto* locations = new QHBoxLayout;
    locations->addWidget(new QLabel(tr("Search:"), searchPanel_));
    locationButtons_ = new QButtonGroup(this);
    const std::pair<int, QString> locationTitles[] = {{1, tr("Whole Library")}, {2, tr("Current Folder")}};
    for (const auto& [location, title] : locationTitles) {
        auto* b = new QToolButton(searchPanel_);
        b->setText(title);
        b->setCheckable(true);
        b->setAutoRaise(true);
        locationButtons_->addButton(b, location);
        locations->addWidget(b);
    }
    locations->addStretch(1);
    panel->addLayout(locations);
    auto* types = new QHBoxLayout;
    types->addWidget(new QLabel(tr("By:"), searchPanel_));
    typeButtons_ = new QButtonGroup(this);
    // The numbers are button ids and are passed unchanged to searchLibrary as the search type, so
    // they must keep their meaning even if the buttons are reordered.
    const std::pair<int, QString> typeTitles[] = {{6, tr("Name or Notes")}, {1, tr("Name")},
                                                  {2, tr("Notes")},         {3, tr("Elements")},
                                                  {4, tr("Only Elements")}, {5, tr("Formula")}};
    for (const auto& [type, title] : typeTitles) {
        auto* b = new QToolButton(searchPanel_);
        b->setText(title);
        b->setCheckable(true);
        b->setAutoRaise(true);
        typeButtons_->addButton(b, type);
        types->addWidget(b);
    }
    panel->addLayout(types);
    connect(typeButtons_, &QButtonGroup::idClicked, this, [this](int id) { applySearchType(id); });
    connect(locationButtons_, &QButtonGroup::idClicked, this, [this](int id) { applySearchLocation(id); });
    searchPanel_->hide();
    // Installed on the application to see presses in every window, and only after searchPanel_
    // exists, because the filter asks whether the panel is visible.
    qApp->installEventFilter(this);

    statusString_ = tr("Loading...");
    statusLabel_->setText(statusString_);
    // Sets the starting type and location along with their buttons and placeholder. Both calls end
    // in runSearch, which returns at once because nothing has been loaded yet.
    applySearchType(6);
    applySearchLocation(1);
}

VLLibraryController::~VLLibraryController() {
    // Removed before the base class destroys the child widgets, so events sent meanwhile no longer
    // come through this filter.
    qApp->removeEventFilter(this);
}

void VLLibraryController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Typing searches at once.
    searchField_->setFocus();
    // The sheet shows before the library is read.
    if (!contents_ && !loadScheduled_) {
        // The flag stops a second show from queueing another load before the timer fires. The zero
        // timer runs when control returns to the event loop, and it is dropped if the sheet is
        // destroyed first.
        loadScheduled_ = true;
        QTimer::singleShot(0, this, [this] { loadLibraryContents(); });
    }
}

bool VLLibraryController::eventFilter(QObject* watched, QEvent* event) {
    // A click outside the options panel closes it; the click goes on.
    if (event->type() == QEvent::MouseButtonPress && isSearchPanelVisible()) {
        // The press may belong to any widget, so its position is compared in global coordinates
        // mapped into the panel. The cast holds because the event type was tested first.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!searchPanel_->rect().contains(searchPanel_->mapFromGlobal(global))) closeSearchPanel();
    }
    return QDialog::eventFilter(watched, event);
}

// ---- loading and folders ------------------------------------------------------------------------

void VLLibraryController::loadLibraryContents() {
    VLLibraryObject::Ptr root = libraryRootObject();
    if (!root) {
        root = velmora::loadLibrary();
        setLibraryRootObject(root);
    }
    rootObject_ = root;
    // Assigned directly and not through jumpToFolder, so the starting folder leaves no entry in
    // the Back history.
    curFolder_ = root;
    updateContents();
    outline_->clearSelection();
    rebuildPathPopup();
    for (const char* title : {"Hybrid Materials", "Inorganics"}) {
        const int row = indexOfLibraryWithTitle(title);
        if (row >= 0) outline_->expand(model_->index(row, 0));
    }
    updateStatusString();
}

void VLLibraryController::setContents(VLLibraryObject::List contents) {
    // Stored before the model is filled: a model reset leads to updateStatusString, which does
    // nothing while contents_ is empty. The model gets the original list and contents_ keeps a
    // copy.
    contents_ = contents;
    model_->setContents(std::move(contents));
}

void VLLibraryController::updateContents() {
    if (!curFolder_) return;
    setContents(showFolders_ ? *curFolder_->children : curFolder_->descendants());
    updateStatusString();
}

// Switches between the children of the current folder and a flat list of its descendants. Changing
// the box emits toggled, which calls this again with the same value; the comparison then ends the
// loop. An active search is run again because its results depend on the setting too.
void VLLibraryController::setShowFolders(bool show) {
    showFolders_ = show;
    if (showFoldersBox_->isChecked() != show) showFoldersBox_->setChecked(show);
    updateContents();
    if (searchActive()) search();
}

// The route for moves that Back should undo: it records the current folder and then changes it.
// Null and leaf nodes are ignored, so Home does nothing before the library is loaded.
void VLLibraryController::jumpToFolder(const VLLibraryObject::Ptr& folder) {
    if (!folder || folder->isLeaf()) return;
    if (curFolder_) prevFolders_.push_back(curFolder_);
    setCurFolder(folder);
}

// Changes the folder without touching the history, which lets goBack, goForward and cancelSearch
// use it. curFolder_ is set first because the contents and the path popup are both derived from
// it.
void VLLibraryController::setCurFolder(const VLLibraryObject::Ptr& folder) {
    if (!folder || folder->isLeaf()) return;
    curFolder_ = folder;
    updateContents();
    outline_->clearSelection();
    rebuildPathPopup();
    updateStatusString();
}

void VLLibraryController::goHome() {
    jumpToFolder(rootObject_);
}

void VLLibraryController::goUp() {
    if (!curFolder_ || !rootObject_ || curFolder_ == rootObject_) return;
    jumpToFolder(rootObject_->parentOfChild(curFolder_.get()));
}

// Moves one folder between the two stacks. After visiting A, B and C, prevFolders_ holds A, B;
// going back shows B and leaves A in prevFolders_ and C in nextFolders_. jumpToFolder would be
// wrong here, as it would push C onto the Back stack again.
void VLLibraryController::goBack() {
    if (prevFolders_.empty()) {
        QApplication::beep();
        return;
    }
    VLLibraryObject::Ptr folder = prevFolders_.back();
    prevFolders_.pop_back();
    // Must come before setCurFolder, which overwrites curFolder_.
    nextFolders_.push_back(curFolder_);
    setCurFolder(folder);
}

void VLLibraryController::goForward() {
    if (nextFolders_.empty()) {
        QApplication::beep();
        return;
    }
    VLLibraryObject::Ptr folder = nextFolders_.back();
    nextFolders_.pop_back();
    prevFolders_.push_back(curFolder_);
    setCurFolder(folder);
}

// The popup lists the current folder first and its ancestors after it, so the index is the number
// of steps up. For a folder two levels below the root, index 0 is the folder itself and index 2
// the root. The climb stops early where no parent is found.
void VLLibraryController::changePath(int item) {
    if (!rootObject_ || !curFolder_) return;
    VLLibraryObject::Ptr folder = curFolder_;
    for (int i = 0; i < item && folder; ++i) {
        VLLibraryObject::Ptr parent = rootObject_->parentOfChild(folder.get());
        if (!parent) break;
        folder = parent;
    }
    jumpToFolder(folder);
}

void VLLibraryController::rebuildPathPopup() {
    pathPopup_->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (VLLibraryObject::Ptr folder = curFolder_; folder;
         folder = rootObject_ ? rootObject_->parentOfChild(folder.get()) : nullptr)
        pathPopup_->addItem(icon, QString::fromStdString(folder->title));
    pathPopup_->setCurrentIndex(0);
}

// A folder is opened in the outline. Anything else, including no selected row, accepts the sheet
// as the Add button does.
void VLLibraryController::itemDoubleClicked() {
    VLLibraryObject::Ptr node = selectedRow();
    if (node && !node->isLeaf()) {
        jumpToFolder(node);
        return;
    }
    dismissSheet(1);
}

void VLLibraryController::dismissSheet(int tag) {
    if (tag == 1) {
        // Ends any editing in progress before done() closes the sheet and emits finished. Only
        // code 1 makes showLibrarySheet add files.
        velmora::endEditingForWindow(this);
        done(1);
    } else {
        done(0);
    }
}

// ---- searching --------------------------------------------------------------------------------------

bool VLLibraryController::searchActive() const {
    return !searchField_->text().isEmpty();
}

void VLLibraryController::search() {
    runSearch();
    closeSearchPanel();
}

// A search leaves curFolder_ alone, so setting it again brings back the normal listing. Clearing
// the field emits textChanged, which calls this once more; the field is empty by then, so it goes
// no deeper.
void VLLibraryController::cancelSearch() {
    closeSearchPanel();
    if (!searchField_->text().isEmpty()) searchField_->clear();
    setCurFolder(curFolder_);
}

void VLLibraryController::applySearchType(int type) {
    searchType_ = type;
    if (type >= 1 && type <= 6) searchField_->setPlaceholderText(tr(velmora::librarySearchPlaceholder(type)));
    updateSearchPanel();
    runSearch();
}

void VLLibraryController::applySearchLocation(int location) {
    searchLocation_ = location;
    updateSearchPanel();
    runSearch();
}

// Checks the buttons that match the stored type and location. Their handlers listen to idClicked,
// which setChecked does not emit, so this does not start a search.
void VLLibraryController::updateSearchPanel() {
    for (QAbstractButton* b : typeButtons_->buttons()) b->setChecked(typeButtons_->id(b) == searchType_);
    for (QAbstractButton* b : locationButtons_->buttons()) b->setChecked(locationButtons_->id(b) == searchLocation_);
}

void VLLibraryController::runSearch() {
    if (!contents_) return;
    const std::string text = searchField_->text().toStdString();
    // Empty text means that there is no search, so the folder's listing is restored instead of
    // looking for matches to an empty string.
    if (text.empty()) {
        cancelSearch();
        return;
    }
    const VLLibraryObject::Ptr start = searchLocation_ == 1 ? rootObject_ : curFolder_;
    if (!start) return;
    const std::optional<VLLibraryObject::List> found = velmora::searchLibrary(*start, searchType_, text, showFolders_);
    // No value from the search leaves the present rows and selection as they are.
    if (!found) return;
    setContents(*found);
    outline_->clearSelection();
    updateStatusString();
}

void VLLibraryController::showSearchPanel() {
    const QPoint corner = searchField_->mapTo(this, QPoint(0, searchField_->height()));
    // The panel is at least as wide as the field and is moved left where it would pass the sheet's
    // right edge. In a sheet 860 wide, with the field at x 590 and a panel needing 420, x becomes
    // min(590, 440) = 440. A panel wider than the sheet starts at 0.
    const int width = std::max(searchField_->width(), searchPanel_->sizeHint().width());
    const int x = std::min(corner.x(), std::max(0, this->width() - width));
    searchPanel_->setGeometry(x, corner.y(), width, searchPanel_->sizeHint().height());
    searchPanel_->show();
    searchPanel_->raise();
}

void VLLibraryController::closeSearchPanel() {
    if (searchPanel_->isVisible()) searchPanel_->hide();
}

bool VLLibraryController::isSearchPanelVisible() const {
    return searchPanel_->isVisible();
}

// ---- selection and status ----------------------------------------------------------------------------

VLLibraryObject::Ptr VLLibraryController::selectedRow() const {
    const QModelIndexList rows = outline_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const QModelIndex current = outline_->currentIndex();
    // With several rows selected the current one is preferred, but it counts only if it is itself
    // selected. It may lie in any column, so the node is looked up through column 0.
    if (current.isValid() && outline_->selectionModel()->isRowSelected(current.row(), current.parent()))
        return model_->nodeAtIndex(current.siblingAtColumn(0));
    return model_->nodeAtIndex(rows.front());
}

VLLibraryObject::List VLLibraryController::selectedLibraryObjects() const {
    QModelIndexList rows = outline_->selectionModel()->selectedRows();
    // In row order as the outline shows them.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        // Compares positions on screen because a row number counts only within its own parent and
        // cannot order rows from different folders.
        return outline_->visualRect(a).top() < outline_->visualRect(b).top();
    });
    VLLibraryObject::List out;
    for (const QModelIndex& row : rows)
        if (VLLibraryObject::Ptr node = model_->nodeAtIndex(row)) out.push_back(node);
    return out;
}

void VLLibraryController::selectionChanged() {
    // Rebuilt from scratch before the status text is updated, since that text counts this list.
    // Nodes without a file address, though selected, add nothing to the count.
    selectedFileURLs_.clear();
    for (const VLLibraryObject::Ptr& node : selectedLibraryObjects())
        if (!node->fileURL.empty()) selectedFileURLs_.push_back(node->fileURL);
    updateStatusString();
}

int VLLibraryController::indexOfLibraryWithTitle(const QString& title) const {
    for (int row = 0; row < model_->rowCount(); ++row)
        if (QString::fromStdString(model_->nodeAtIndex(model_->index(row, 0))->title) == title) return row;
    return -1;
}

int VLLibraryController::shownRowCount() const {
    int count = 0;
    // Held in a std::function so that it can call itself. It descends only into expanded rows:
    // three top rows, one of them expanded with four children, count as 7.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            ++count;
            const QModelIndex index = model_->index(row, 0, parent);
            if (outline_->isExpanded(index)) walk(index);
        }
    };
    walk(QModelIndex());
    return count;
}

void VLLibraryController::updateStatusString() {
    // Keeps the "Loading..." text until there are contents to count.
    if (!contents_) return;
    statusString_ = QString::asprintf("%ld of %ld selected", static_cast<long>(selectedFileURLs_.size()),
                                      static_cast<long>(shownRowCount()));
    statusLabel_->setText(statusString_);
}

// Follows folder titles separated by slashes down from the root, loading the library first if
// needed. "Inorganics/Oxides" has its slash at 10, so the first component is "Inorganics" and the
// next starts at 11. The first child with an equal title is taken, and a component without a match
// gives no value. An absent subpath means the whole library, whereas an empty one looks for a
// child with an empty title.
std::optional<VLLibraryObject::List> VLLibraryController::libraryObjectsWithSubpath(
    const std::optional<std::string>& subpath) {
    if (!rootObject_) loadLibraryContents();
    if (!subpath) return rootObject_->descendants();
    VLLibraryObject::Ptr node = rootObject_;
    std::size_t start = 0;
    while (start <= subpath->size()) {
        const std::size_t slash = subpath->find('/', start);
        const std::string component = subpath->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        VLLibraryObject::Ptr next;
        if (node->children)
            for (const VLLibraryObject::Ptr& child : *node->children)
                if (child->title == component) {
                    next = child;
                    break;
                }
        if (!next) return std::nullopt;
        node = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return node->descendants();
}

// An absent subpath counts as 0 here, unlike in libraryObjectsWithSubpath, where it stands for
// everything. A path that is not found gives 0 too.
long VLLibraryController::countOfLibraryObjectsAtSubpath(const std::optional<std::string>& subpath) {
    if (!subpath) return 0;
    const auto found = libraryObjectsWithSubpath(subpath);
    return found ? static_cast<long>(found->size()) : 0;
}

// ---- the document window's command ------------------------------------------------------------------

namespace velmora {

// Replaces each selected folder by its descendants and keeps every file once, at its first
// position. Selecting a folder with files x and y, and x as well, gives x, y.
std::vector<std::string> libraryFilesToAdd(const VLLibraryObject::List& selected) {
    std::vector<std::string> files;
    for (const VLLibraryObject::Ptr& node : selected) {
        const VLLibraryObject::List leaves = node->isLeaf() ? VLLibraryObject::List{node} : node->descendants();
        for (const VLLibraryObject::Ptr& leaf : leaves)
            if (!leaf->fileURL.empty() && std::find(files.begin(), files.end(), leaf->fileURL) == files.end())
                files.push_back(leaf->fileURL);
    }
    return files;
}

void showLibrarySheet(LibraryHost* host) {
    if (!host) return;
    QWidget* window = host->libraryWindow();
    // Each window keeps one sheet, found by its object name among the direct children, so
    // reopening it returns to the same folder and history. The finished handler is connected only
    // on creation; connecting it at every call would add the files several times.
    auto* sheet = window->findChild<VLLibraryController*>("LibrarySheet", Qt::FindDirectChildrenOnly);
    if (!sheet) {
        sheet = new VLLibraryController(window);
        QObject::connect(sheet, &QDialog::finished, window, [host, window, sheet](int code) {
            if (code != 1) return;
            const std::vector<std::string> files = libraryFilesToAdd(sheet->selectedLibraryObjects());
            if (files.empty()) return;
            // The confirmation may be answered after the window has gone. The pointer becomes null
            // in that case, and the host is then not called.
            QPointer<QWidget> target(window);
            auto add = [target, host, files] {
                if (target) host->importFiles(files);
            };
            // Ten files are added at once; from eleven on the user is asked first, and the files
            // are added only through the callback given to the choice sheet.
            if (files.size() > 10)
                velmora::showChoiceSheet(QString::asprintf("Are you sure you want to add %ld patterns?",
                                                           static_cast<long>(files.size())),
                                         "Adding multiple patterns may take some time", "Continue", "Cancel",
                                         add, window);
            else
                add();
        });
    }
    // Returns without waiting for the user, so the outcome arrives through the finished handler
    // above.
    sheet->open();
}

} // namespace velmora
