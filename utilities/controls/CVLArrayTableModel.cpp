/*
 * Shows the arranged objects of an array controller as a Qt table and keeps both sides in step.
 * The nested observer hears the controller and the row objects: new arranged objects reset the
 * model, a changed row object redraws its rows, and a changed selection is copied to the view.
 * Edits are parsed and written to the row object, and sorting is passed to the controller, so the
 * model itself never reorders rows. m_syncingSelection stops the two selection directions from
 * triggering each other.
 */
#include "CVLArrayTableModel.h"
#include "CVLValueTransformers.h"

#include "CVLKeyValueObserver.h"
#include "Format.h"
#include "Log.h"
#include "NSObject_CVLObserving.h"

#include <QImage>

// Hears the controller and the rows' objects for the model.
class CVLArrayTableModel::Observer : public pf::Object {
public:
    explicit Observer(CVLArrayTableModel *model) : m_model(model) {}
    void detach() { m_model = nullptr; }
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &, void *) override
    {
        // After detach a late notification finds no model and is dropped, even if something else
        // still holds the observer.
        if (!m_model)
            return;
        // The controller is observed for two keys only, so whatever isn't arrangedObjects is
        // selectionIndexes.
        if (object == m_model->m_controller.get()) {
            if (keyPath == QLatin1String("arrangedObjects"))
                m_model->arrangedObjectsChanged();
            else
                m_model->selectionChangedInController();
        } else {
            m_model->objectChanged(object);
        }
    }

private:
    CVLArrayTableModel *m_model;
};

CVLArrayTableModel::CVLArrayTableModel(std::shared_ptr<ArrayController> controller, QList<Column> columns,
                                       QObject *parent)
    : QAbstractTableModel(parent), m_controller(std::move(controller)), m_columns(std::move(columns)),
      m_observer(std::make_shared<Observer>(this))
{
    // Columns name the program's transformers; they must be there.
    CVLValueTransformers::registerNamedTransformers();
    // Collects each key path once, so two columns reading the same key make one registration per
    // row object. Sort keys are not gathered here.
    for (const Column &column : std::as_const(m_columns)) {
        for (const QString &key : {column.keyPath, column.iconKeyPath, column.subtitleKeyPath})
            if (!key.isEmpty() && !m_observedKeys.contains(key))
                m_observedKeys.append(key);
    }
    if (m_controller) {
        m_rows = m_controller->arrangedObjects();
        // Keys every array controller has.
        (void)m_controller->addObserver(m_observer.get(), QStringLiteral("arrangedObjects"));
        (void)m_controller->addObserver(m_observer.get(), QStringLiteral("selectionIndexes"));
    }
    // Must come after m_observedKeys and m_rows are filled, as it registers for every pair of the
    // two.
    observeRows();
}

CVLArrayTableModel::~CVLArrayTableModel()
{
    // Registrations are removed while m_observer still exists, and it is detached last.
    stopObservingRows();
    if (m_controller) {
        m_controller->removeObserver(m_observer.get(), QStringLiteral("arrangedObjects"));
        m_controller->removeObserver(m_observer.get(), QStringLiteral("selectionIndexes"));
    }
    m_observer->detach();
}

void CVLArrayTableModel::setObservesRows(bool observes)
{
    // Without this check a second call with true would register every row again and append it
    // twice.
    if (observes == m_observesRows)
        return;
    m_observesRows = observes;
    if (observes)
        observeRows();
    else
        stopObservingRows();
}

void CVLArrayTableModel::observeRows()
{
    if (!m_observesRows)
        return;
    for (const QVariant &row : std::as_const(m_rows)) {
        const pf::ObjectRef object = pf::objectFromVariant(row);
        // Rows holding plain values are still shown, but they can't report changes.
        if (!object)
            continue;
        for (const QString &key : std::as_const(m_observedKeys))
            (void)object->addObserver(m_observer.get(), key); // an unknown column key shows nothing
        // Keeps the object alive until its observer is removed, even if the controller drops it
        // first. An object in two rows is registered twice and released twice.
        m_observedRows.append(object);
    }
}

void CVLArrayTableModel::stopObservingRows()
{
    // Walks the recorded objects rather than m_rows, so removal matches exactly what observeRows
    // registered.
    for (const pf::ObjectRef &object : std::as_const(m_observedRows))
        for (const QString &key : std::as_const(m_observedKeys))
            object->removeObserver(m_observer.get(), key);
    m_observedRows.clear();
}

void CVLArrayTableModel::arrangedObjectsChanged()
{
    beginResetModel();
    // The old rows are released before m_rows is replaced and the new ones registered after; the
    // surrounding reset keeps views from reading rows in between.
    stopObservingRows();
    m_rows = m_controller->arrangedObjects();
    observeRows();
    endResetModel();
    // A model reset empties a QItemSelectionModel, so the controller's selection is applied again
    // once the reset has ended.
    selectionChangedInController();
}

void CVLArrayTableModel::objectChanged(pf::Object *object)
{
    // The scan goes on after a match, because one object may stand in several rows.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (pf::objectFromVariant(m_rows.at(row)).get() == object)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

QVariant CVLArrayTableModel::objectAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariant();
}

int CVLArrayTableModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no children in a table, so a valid parent gets 0; columnCount does the same.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CVLArrayTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant CVLArrayTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const Column &column = m_columns.at(index.column());
    const QVariant object = m_rows.at(index.row());
    // A failed key path and a null value both become an invalid QVariant, so the cell stays empty.
    const auto read = [&](const QString &keyPath) {
        const QVariant value = pf::valueForKeyPath(object, keyPath).valueOr(QVariant());
        return pf::isNull(value) ? QVariant() : value;
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QVariant value = read(column.keyPath);
        // The transformer runs before the formatter; setData undoes them in the opposite order, so
        // a change to one side needs the same change in the other.
        if (column.transformer)
            value = column.transformer->transformedValue(value);
        if (column.formatter)
            return role == Qt::EditRole ? column.formatter->editingStringForObjectValue(value)
                                        : column.formatter->stringForObjectValue(value);
        return value;
    }
    case Qt::DecorationRole:
        return column.iconKeyPath.isEmpty() ? QVariant() : read(column.iconKeyPath);
    case Qt::UserRole + 40: // CVLImageAndTextDelegate::SubtitleRole
        return column.subtitleKeyPath.isEmpty() ? QVariant() : read(column.subtitleKeyPath);
    case Qt::UserRole:
        return object;
    default:
        return {};
    }
}

bool CVLArrayTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The row isn't checked here: objectAtRow answers an invalid value for a bad row, which yields
    // no object and ends in false below.
    if (role != Qt::EditRole || !index.isValid() || index.column() >= m_columns.size())
        return false;
    const Column &column = m_columns.at(index.column());
    if (!column.editable)
        return false;
    const pf::ObjectRef object = pf::objectFromVariant(objectAtRow(index.row()));
    if (!object)
        return false;
    QVariant parsed = value;
    if (column.formatter) {
        QString errorText;
        // Text the formatter can't parse refuses the edit before anything is written; the error
        // text is not passed on.
        if (!column.formatter->getObjectValue(parsed, value.toString(), errorText))
            return false;
    }
    if (column.transformer) {
        // A one-way transformer makes the cell refuse the edit even if the column is marked
        // editable.
        if (!column.transformer->allowsReverseTransformation())
            return false;
        parsed = column.transformer->reverseTransformedValue(parsed);
    }
    // Written on the object's own queue; the row shows it when the object reports it.
    const pf::WeakObjectRef weak = object;
    // Copied because column refers into m_columns, which the block must not depend on if it runs
    // later. The weak reference likewise lets it skip an object that is gone.
    const QString keyPath = column.keyPath;
    NSObject_CVLObserving::cvlPerformBlock(object.get(), [weak, keyPath, parsed] {
        if (const auto target = weak.lock()) {
            const pf::Status status = target->setValueForKeyPath(keyPath, parsed);
            if (!status.ok())
                PF_LOG(pf::format("%@ refused %@: %@", target, keyPath, status.error()));
        }
    });
    // True means the value was handed over, not accepted: a refusal is only logged. No dataChanged
    // is sent here, so the redraw depends on the row being observed.
    return true;
}

Qt::ItemFlags CVLArrayTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    if (index.isValid() && index.column() < m_columns.size() && m_columns.at(index.column()).editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant CVLArrayTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section).title;
    // Row headers come from the base class, which numbers them from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CVLArrayTableModel::sort(int column, Qt::SortOrder order)
{
    // Qt uses column -1 for no sorting; it is ignored here, so the controller keeps its present
    // order.
    if (!m_controller || column < 0 || column >= m_columns.size())
        return;
    const Column &c = m_columns.at(column);
    m_controller->setSortDescriptors(
        {pf::SortDescriptor(c.sortKey.isEmpty() ? c.keyPath : c.sortKey, order == Qt::AscendingOrder, c.sortSelector)});
}

void CVLArrayTableModel::attachSelectionModel(QItemSelectionModel *selectionModel)
{
    // Otherwise a selection model attached earlier would go on writing its changes to the
    // controller.
    if (m_selectionModel)
        disconnect(m_selectionModel, nullptr, this, nullptr);
    m_selectionModel = selectionModel;
    if (!selectionModel)
        return;
    connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedInView(); });
    // On attaching, the controller's selection replaces the one in the view.
    selectionChangedInController();
}

void CVLArrayTableModel::selectionChangedInController()
{
    if (!m_selectionModel || m_syncingSelection || !m_controller)
        return;
    // select emits selectionChanged at once, which would send the half-finished state back to the
    // controller; the flag makes selectionChangedInView return.
    m_syncingSelection = true;
    QItemSelection selection;
    for (const auto &[start, count] : m_controller->selectionIndexes().ranges()) {
        // Stopping at the first range past the end relies on the ranges being in ascending order.
        if (start >= m_rows.size())
            break;
        // Cuts a range to the rows the model has: start 3 and count 4 with 5 rows gives min(7, 5)
        // - 1 = 4, so rows 3 and 4 are selected.
        const int last = int(qMin<qsizetype>(start + count, m_rows.size()) - 1);
        selection.select(index(int(start), 0), index(last, qMax(0, columnCount() - 1)));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const pf::IndexSet &indexes = m_controller->selectionIndexes();
    // NoUpdate moves only the current cell and leaves the selection just made as it is.
    if (!indexes.isEmpty())
        m_selectionModel->setCurrentIndex(index(int(indexes.firstIndex()), 0), QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
}

void CVLArrayTableModel::selectionChangedInView()
{
    if (!m_selectionModel || m_syncingSelection || !m_controller)
        return;
    // Setting the controller's selection can notify the observer, and the flag keeps that echo
    // from rebuilding the view's selection.
    m_syncingSelection = true;
    pf::IndexSet indexes;
    for (const QModelIndex &row : m_selectionModel->selectedRows())
        indexes.add(row.row());
    if (!m_controller->setSelectionIndexes(indexes)) {
        // Cleared before the call, since selectionChangedInController returns at once while the
        // flag is set and the view would keep the refused selection.
        m_syncingSelection = false;
        selectionChangedInController(); // the controller kept another selection
        return;
    }
    m_syncingSelection = false;
}
