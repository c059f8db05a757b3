#include "refinement/ui/RefinementParametersModel.h"

#include "core/TextUtilities.h"
#include "platform/NumberText.h"
#include "refinement/control/VLRefinementParameterKinds.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <typeinfo>

RefinementParametersModel::RefinementParametersModel(QObject* parent) : QAbstractItemModel(parent) {}

void RefinementParametersModel::setParameters(VLRefinementParameterList parameters) {
    beginResetModel();
    parameters_ = std::move(parameters);
    shape_ = shapeOf(parameters_);
    endResetModel();
}

void RefinementParametersModel::reloadParameters(VLRefinementParameterList parameters) {
    if (parameters != parameters_ || shapeOf(parameters) != shape_) {
        setParameters(std::move(parameters));
        return;
    }
    refreshAll();
}

bool RefinementParametersModel::listed(const VLRefinementParameter* p) const {
    return !showsResults_ || p->showParameterInLog();
}

RefinementParametersModel::Shape
RefinementParametersModel::shapeOf(const VLRefinementParameterList& list) const {
    Shape shape;
    std::vector<VLRefinementParameter*>& top = shape.rows[nullptr];
    std::vector<std::pair<VLRefinementParameter*, const VLRefinementParameter*>> pending;
    for (const VLRefinementParameterPtr& p : list)
        if (p && listed(p.get())) top.push_back(p.get());
    for (auto it = top.rbegin(); it != top.rend(); ++it) pending.emplace_back(*it, nullptr);
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        // A node listed twice keeps its first place.
        if (!shape.parents.emplace(node, parent).second) continue;
        // A node that answers it is a leaf shows no children (the monochromatic
        // wavelength, an isotropic Uiso), so a change of form changes the shape.
        if (node->isLeaf() || !node->children()) continue;
        std::vector<VLRefinementParameter*>& rows = shape.rows[node];
        for (const VLRefinementParameterPtr& child : *node->children())
            if (child && listed(child.get())) rows.push_back(child.get());
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) pending.emplace_back(*it, node);
    }
    return shape;
}

const VLRefinementParameter* RefinementParametersModel::parentOf(const VLRefinementParameter* parameter) const {
    const auto found = shape_.parents.find(parameter);
    return found == shape_.parents.end() ? nullptr : found->second;
}

const std::vector<VLRefinementParameter*>*
RefinementParametersModel::rowsUnder(const VLRefinementParameter* parent) const {
    const auto found = shape_.rows.find(parent);
    return found == shape_.rows.end() ? nullptr : &found->second;
}

bool RefinementParametersModel::opensOptionsPopover(const VLRefinementParameter* p) {
    if (!p) return false;
    if (typeid(*p) == typeid(VLRefinementMasterWavelengthParameter)) return true;
    return typeid(*p) == typeid(VLRefinementDisplacementParameter) && p->isUiso();
}

QString RefinementParametersModel::valueText(double value) {
    if (!std::isfinite(value)) return QString::fromStdString(platform::format("%g", value));
    // Six significant digits in fixed notation, never more than ten decimals,
    // so that a value that noise put a hair off zero reads as zero.
    if (value == 0.0) value = 0.0; // no minus before a zero
    const int magnitude = value == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(5 - magnitude, 1, 10);
    return QString::fromStdString(formatNumberTrimmingZeros(platform::format("%%.%df", decimals).c_str(), value));
}

namespace {

const VLRefinementMasterWavelengthParameter* asMasterWavelength(const VLRefinementParameter* p) {
    return p && typeid(*p) == typeid(VLRefinementMasterWavelengthParameter)
               ? static_cast<const VLRefinementMasterWavelengthParameter*>(p)
               : nullptr;
}

// The number a row shows: the wavelength's primary line in dual mode, where
// the wavelength is the group of the two lines and their ratio.
double shownValue(const VLRefinementParameter* p) {
    const auto* master = asMasterWavelength(p);
    if (master && master->useDualWavelength() && master->primaryWavelength())
        return master->primaryWavelength()->value();
    return p->value();
}

} // namespace

bool RefinementParametersModel::showsValue(const VLRefinementParameter* p) const {
    if (!p) return false;
    if (showsResults_) return p->isLeaf();
    if (asMasterWavelength(p)) return true;
    return p->isLeaf() && p->valuePointer();
}

VLRefinementParameter* RefinementParametersModel::parameterForIndex(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<VLRefinementParameter*>(index.internalPointer());
}

int RefinementParametersModel::rowOf(const VLRefinementParameter* parameter) const {
    // A node hidden under a leaf, or left out of the results, is in no row.
    if (!shape_.parents.count(parameter)) return -1;
    const std::vector<VLRefinementParameter*>* siblings = rowsUnder(parentOf(parameter));
    if (!siblings) return -1;
    const auto found = std::find(siblings->begin(), siblings->end(), parameter);
    return found == siblings->end() ? -1 : static_cast<int>(found - siblings->begin());
}

QModelIndex RefinementParametersModel::indexForParameter(const VLRefinementParameter* parameter, int column) const {
    if (!parameter) return {};
    const int row = rowOf(parameter);
    if (row < 0) return {};
    return createIndex(row, column, const_cast<VLRefinementParameter*>(parameter));
}

QModelIndex RefinementParametersModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    const VLRefinementParameter* p = nullptr;
    if (parent.isValid()) {
        p = parameterForIndex(parent);
        if (!p || parent.column() != 0) return {};
    }
    const std::vector<VLRefinementParameter*>* rows = rowsUnder(p);
    if (!rows || row >= static_cast<int>(rows->size())) return {};
    return createIndex(row, column, (*rows)[static_cast<std::size_t>(row)]);
}

QModelIndex RefinementParametersModel::parent(const QModelIndex& child) const {
    const VLRefinementParameter* p = parameterForIndex(child);
    const VLRefinementParameter* up = p ? parentOf(p) : nullptr;
    if (!up) return {};
    return indexForParameter(up, 0);
}

int RefinementParametersModel::rowCount(const QModelIndex& parent) const {
    const VLRefinementParameter* p = nullptr;
    if (parent.isValid()) {
        if (parent.column() != 0) return 0;
        p = parameterForIndex(parent);
        if (!p) return 0;
    }
    const std::vector<VLRefinementParameter*>* rows = rowsUnder(p);
    return rows ? static_cast<int>(rows->size()) : 0;
}

int RefinementParametersModel::columnCount(const QModelIndex&) const {
    return showsResults_ ? 2 : ColumnCount;
}

QVariant RefinementParametersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NameColumn:
        return tr("Parameter");
    case ValueColumn:
        return tr("Value");
    case RefineColumn:
        return tr("Refine");
    case LimitsColumn:
        return QString(); // the rows' edit buttons
    default:
        return {};
    }
}

QVariant RefinementParametersModel::data(const QModelIndex& index, int role) const {
    const VLRefinementParameter* p = parameterForIndex(index);
    if (!p) return {};
    const bool leaf = p->isLeaf();
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole) return QString::fromStdString(p->name());
        if (role == Qt::ToolTipRole) {
            if (p->toolTip()) return QString::fromStdString(*p->toolTip());
            // The whole path, for a name the column is too narrow for.
            if (!p->prettyPath().empty() && !p->master()) return QString::fromStdString(p->prettyPath());
            if (p->master())
                return tr("Linked to %1").arg(QString::fromStdString(p->master()->prettyPath()));
        }
        break;
    case ValueColumn:
        if (!showsValue(p)) break;
        if (role == Qt::DisplayRole) {
            if (showsResults_) {
                if (const auto text = p->formattedValue()) return QString::fromStdString(*text);
            }
            return valueText(shownValue(p));
        }
        if (role == Qt::EditRole) return shownValue(p);
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole && (!leaf || !p->isEditable() || p->hitLimit()))
            return QVariant::fromValue(p->hitLimit() ? QColor(Qt::red) : QColor(Qt::gray));
        break;
    case RefineColumn:
        if (role == Qt::CheckStateRole && (p->allowInclude() || !leaf)) {
            if (p->include() == 1) return Qt::Checked;
            if (p->include() == -1) return Qt::PartiallyChecked;
            return Qt::Unchecked;
        }
        break;
    case LimitsColumn:
        // The row's edit button; the limits in use are its tool tip.
        if (role == Qt::DisplayRole && leaf && p->allowLimitEditing()) return QStringLiteral("\u22ef");
        if (role == Qt::ToolTipRole && leaf && p->allowLimitEditing() && p->useLimit())
            return valueText(p->minValue()) + QStringLiteral(" \u2013 ") + valueText(p->maxValue());
        // The wavelength and a site's Uiso open their options (dual wavelength; isotropic, equivalent).
        if (role == Qt::DisplayRole && !showsResults_ && opensOptionsPopover(p)) return QStringLiteral("\u22ef");
        // A top-level group offers its actions (the instrument's files) where it shows the edit popover.
        if (role == Qt::DisplayRole && !leaf && !parentOf(p) && p->shouldShowEditPopover())
            return QStringLiteral("\u22ef");
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags RefinementParametersModel::flags(const QModelIndex& index) const {
    const VLRefinementParameter* p = parameterForIndex(index);
    if (!p) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (p->isLeaf()) f |= Qt::ItemNeverHasChildren;
    if (showsResults_) return f;
    if (index.column() == ValueColumn && p->isLeaf() && showsValue(p) && p->isEditable() && allowed())
        f |= Qt::ItemIsEditable;
    if (index.column() == RefineColumn && (p->allowInclude() || !p->isLeaf())) {
        if (allowed())
            f |= Qt::ItemIsUserCheckable;
        else
            f &= ~Qt::ItemIsEnabled;
    }
    return f;
}

bool RefinementParametersModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    VLRefinementParameter* p = parameterForIndex(index);
    if (!p || showsResults_ || !allowed()) return false;
    if (index.column() == ValueColumn && role == Qt::EditRole) {
        if (!(flags(index) & Qt::ItemIsEditable)) return false;
        bool ok = false;
        const double v = value.toDouble(&ok);
        // An emptied or unreadable field keeps the number it had.
        if (!ok || value.toString().trimmed().isEmpty()) return false;
        p->setLastValue(p->value());
        p->setValueForKey(v);
        p->valueChanged();
        p->setValueUsingKVO();
        refreshAll();
        if (valueEdited_) valueEdited_(p);
        return true;
    }
    if (index.column() == RefineColumn && role == Qt::CheckStateRole) {
        if (!(flags(index) & Qt::ItemIsUserCheckable)) return false;
        // A mixed box turns on, an on box off.
        const auto state = static_cast<Qt::CheckState>(value.toInt());
        p->setIncludeForKey(state == Qt::Unchecked ? 0 : 1);
        p->includeChanged();
        if (includeEdited_) includeEdited_(p);
        refreshAll();
        return true;
    }
    return false;
}

void RefinementParametersModel::refreshChildren(const QModelIndex& parent) {
    const int rows = rowCount(parent);
    if (rows == 0) return;
    Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, columnCount() - 1, parent));
    for (int r = 0; r < rows; ++r) refreshChildren(index(r, 0, parent));
}

void RefinementParametersModel::refreshAll() {
    refreshChildren(QModelIndex());
}
