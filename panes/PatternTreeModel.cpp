// The item model of the pattern list.
#include "panes/PatternTreeModel.h"

#include "crystal/FormattedError.h"
#include "pattern/DocumentModel.h"
#include "widgets/NamedImages.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/TaggedTextDelegate.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <algorithm>

namespace {

const void* const kContext = &kContext;

// The keys whose change alters a row's look.
const std::vector<std::string>& rowKeys() {
    static const std::vector<std::string> keys = {"title", "visible", "color", "iconImage", "isContainer"};
    return keys;
}

} // namespace

PatternTreeModel::PatternTreeModel(velmora::DocumentModel& document, Hooks hooks, QObject* parent)
    : QAbstractItemModel(parent), document_(document), hooks_(std::move(hooks)) {
    contentsObservation_ = document_.addPropertyObserver(
        {"contents"}, kContext,
        [this](const platform::PropertyChange& change) {
            if (change.prior)
                structureWillChange();
            else
                structureDidChange();
        },
        true);
    rebuild();
}

PatternTreeModel::~PatternTreeModel() = default;

void PatternTreeModel::structureWillChange() {
    if (resetDepth_++ == 0) beginResetModel();
}

void PatternTreeModel::structureDidChange() {
    if (resetDepth_ == 0) {
        // A change announced only afterwards.
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    if (--resetDepth_ == 0) {
        rebuild();
        endResetModel();
    }
}

void PatternTreeModel::rebuild() {
    retired_.clear();
    retired_.swap(observations_);
    top_ = document_.contents();
    children_.clear();
    nodes_.clear();
    for (std::size_t i = 0; i < top_.size(); ++i) {
        const VLPattern::Ptr& p = top_[i];
        nodes_[p.get()] = {nullptr, static_cast<int>(i)};
        observe(p);
        if (!p->isContainer()) continue;
        VLPattern::PatternList kids = p->children();
        for (std::size_t j = 0; j < kids.size(); ++j) {
            nodes_[kids[j].get()] = {p.get(), static_cast<int>(j)};
            observe(kids[j]);
        }
        children_[p.get()] = std::move(kids);
    }
}

void PatternTreeModel::observe(const VLPattern::Ptr& pattern) {
    const VLPattern* raw = pattern.get();
    observations_.push_back(pattern->addPropertyObserver(rowKeys(), kContext, [this, raw](const platform::PropertyChange&) {
        if (QThread::currentThread() == thread()) {
            patternChanged(raw);
            return;
        }
        // Rows change on the main thread; the pattern may be gone by then.
        QMetaObject::invokeMethod(this, [this, raw] { patternChanged(raw); }, Qt::QueuedConnection);
    }));
    if (pattern->isContainer())
        observations_.push_back(pattern->addPropertyObserver(
            {"children"}, kContext,
            [this](const platform::PropertyChange& change) {
                if (change.prior)
                    structureWillChange();
                else
                    structureDidChange();
            },
            true));
}

void PatternTreeModel::patternChanged(const VLPattern* pattern) {
    const QModelIndex i = indexForPattern(pattern);
    if (i.isValid()) Q_EMIT dataChanged(i, i);
}

VLPattern::Ptr PatternTreeModel::patternForIndex(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const auto* raw = static_cast<const VLPattern*>(index.internalPointer());
    const auto node = nodes_.find(raw);
    if (node == nodes_.end()) return nullptr;
    if (!node->second.parent) return top_[static_cast<std::size_t>(node->second.row)];
    return children_.at(node->second.parent)[static_cast<std::size_t>(node->second.row)];
}

QModelIndex PatternTreeModel::indexForPattern(const VLPattern* pattern) const {
    const auto node = nodes_.find(pattern);
    if (node == nodes_.end()) return {};
    return createIndex(node->second.row, 0, const_cast<VLPattern*>(pattern));
}

QModelIndex PatternTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= top_.size()) return {};
        return createIndex(row, 0, top_[static_cast<std::size_t>(row)].get());
    }
    const auto kids = children_.find(static_cast<const VLPattern*>(parent.internalPointer()));
    if (kids == children_.end() || static_cast<std::size_t>(row) >= kids->second.size()) return {};
    return createIndex(row, 0, kids->second[static_cast<std::size_t>(row)].get());
}

QModelIndex PatternTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const auto node = nodes_.find(static_cast<const VLPattern*>(child.internalPointer()));
    if (node == nodes_.end() || !node->second.parent) return {};
    return indexForPattern(node->second.parent);
}

int PatternTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(top_.size());
    if (parent.column() != 0) return 0;
    const auto kids = children_.find(static_cast<const VLPattern*>(parent.internalPointer()));
    return kids == children_.end() ? 0 : static_cast<int>(kids->second.size());
}

int PatternTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QIcon PatternTreeModel::iconFor(const VLPattern& pattern) const {
    const QString name = velmora::toQString(pattern.iconImage());
    const QColor colour = pattern.color() ? velmora::toQColor(*pattern.color()) : QColor(Qt::transparent);
    const QString key = name + '|' + colour.name(QColor::HexArgb);
    if (const auto found = icons_.constFind(key); found != icons_.constEnd()) return *found;
    // The kind's picture beside a dot of the pattern's colour, at twice the resolution.
    constexpr int kSide = 18;
    QPixmap picture(4 * kSide, 2 * kSide);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPixmap kind = velmora::namedImage(name);
        if (!kind.isNull()) painter.drawPixmap(QRectF(1, 1, kSide - 2, kSide - 2), kind, QRectF(kind.rect()));
        if (colour.alpha() > 0) {
            painter.setPen(QPen(colour.darker(140), 1.0));
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(kSide + 4, 5, kSide - 10, kSide - 10));
        }
    }
    QIcon icon(picture);
    icons_.insert(key, icon);
    return icon;
}

QVariant PatternTreeModel::data(const QModelIndex& index, int role) const {
    const VLPattern::Ptr p = patternForIndex(index);
    if (!p) return {};
    switch (role) {
    case Qt::DisplayRole:
        return velmora::toQString(FormattedError::bareTextFromTaggedString(p->title()));
    case Qt::EditRole:
    case TaggedTextDelegate::kTaggedTextRole:
        return velmora::toQString(p->title());
    case Qt::CheckStateRole: return static_cast<int>(p->visible() ? Qt::Checked : Qt::Unchecked);
    case Qt::DecorationRole: return iconFor(*p);
    case Qt::ToolTipRole: return velmora::toQString(p->notes());
    case ColorRole: return p->color() ? QVariant(velmora::toQColor(*p->color())) : QVariant();
    default: return {};
    }
}

bool PatternTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const VLPattern::Ptr p = patternForIndex(index);
    if (!p) return false;
    if (role == Qt::EditRole) {
        if (hooks_.rename) hooks_.rename(p, value.toString());
        return true;
    }
    if (role == Qt::CheckStateRole) {
        const bool visible = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
        if (hooks_.setVisible) hooks_.setVisible(p, visible);
        return true;
    }
    return false;
}

Qt::ItemFlags PatternTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const VLPattern::Ptr p = patternForIndex(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable |
                      Qt::ItemIsDragEnabled;
    if (p && p->isContainer()) f |= Qt::ItemIsDropEnabled;
    if (p && p->isLeaf()) f |= Qt::ItemNeverHasChildren;
    return f;
}

Qt::DropActions PatternTreeModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions PatternTreeModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList PatternTreeModel::mimeTypes() const {
    return {QString::fromLatin1(VLPattern::kPasteboardType), QStringLiteral("text/uri-list")};
}

QMimeData* PatternTreeModel::mimeData(const QModelIndexList& indexes) const {
    // In outline order, each row once.
    QModelIndexList sorted = indexes;
    std::sort(sorted.begin(), sorted.end(), [](const QModelIndex& a, const QModelIndex& b) {
        auto key = [](const QModelIndex& i) {
            const QModelIndex top = i.parent().isValid() ? i.parent() : i;
            return std::make_pair(top.row(), i.parent().isValid() ? i.row() : -1);
        };
        return key(a) < key(b);
    });
    VLPattern::PatternList patterns;
    for (const QModelIndex& i : sorted)
        if (VLPattern::Ptr p = patternForIndex(i); p && std::find(patterns.begin(), patterns.end(), p) == patterns.end())
            patterns.push_back(p);
    if (patterns.empty() || !hooks_.mimeData) return nullptr;
    return hooks_.mimeData(patterns);
}

bool PatternTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent) const {
    return data && hooks_.canDrop && hooks_.canDrop(data, action, row, parent);
}

bool PatternTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) {
    return data && hooks_.drop && hooks_.drop(data, action, row, parent);
}
