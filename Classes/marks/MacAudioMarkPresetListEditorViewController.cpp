#include "MacAudioMarkPresetListEditorViewController.h"

#include "CVLArrayController.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "KeyWatch.h"
#include "MainWindowViewsSupport.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PRPAlertView.h"

#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using MainWindowViewsSupport::text;

namespace {
namespace macaudiomarkpresetlisteditor {

using Column = MacAudioMarkPresetListModel::Column;

// Reads a preset's texts on its own queue.
struct Texts {
    QString label, shortLabel, colorName;
};

Texts textsOf(const std::shared_ptr<CVLAudioMarkLabel> &preset)
{
    Texts texts;
    if (preset)
        preset->cvlPerformBlockAndWait([&] {
            if (preset->isDeleted())
                return;
            texts = {preset->label(), preset->shortLabel(), preset->colorName()};
        });
    return texts;
}

} // namespace macaudiomarkpresetlisteditor
} // namespace

using namespace macaudiomarkpresetlisteditor;

// ---- model ----

MacAudioMarkPresetListModel::MacAudioMarkPresetListModel(std::shared_ptr<CVLArrayController> presets, QObject *parent)
    : QAbstractTableModel(parent), m_presets(std::move(presets))
{
    reload();
}

void MacAudioMarkPresetListModel::reload()
{
    beginResetModel();
    m_rows.clear();
    for (const QVariant &object : m_presets->arrangedObjects())
        if (auto preset = pf::objectFromVariant<CVLAudioMarkLabel>(object))
            m_rows.append(preset);
    endResetModel();
}

void MacAudioMarkPresetListModel::presetsChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount() - 1));
}

std::shared_ptr<CVLAudioMarkLabel> MacAudioMarkPresetListModel::presetAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int MacAudioMarkPresetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MacAudioMarkPresetListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant MacAudioMarkPresetListModel::data(const QModelIndex &index, int role) const
{
    const auto preset = presetAtRow(index.row());
    if (!preset || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    const Texts texts = textsOf(preset);
    switch (Column(index.column())) {
    case Column::Label:
        return texts.label;
    case Column::ShortLabel:
        return texts.shortLabel;
    case Column::Color:
        return texts.colorName;
    }
    return {};
}

QVariant MacAudioMarkPresetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case Column::Label:
        return text("Label");
    case Column::ShortLabel:
        return text("Short Label");
    case Column::Color:
        return text("Color");
    }
    return {};
}

Qt::ItemFlags MacAudioMarkPresetListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

bool MacAudioMarkPresetListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto preset = presetAtRow(index.row());
    if (!preset || role != Qt::EditRole)
        return false;
    const QString entry = value.toString().trimmed();
    bool stored = false;
    preset->cvlPerformBlockAndWait([&] {
        if (preset->isDeleted())
            return;
        switch (Column(index.column())) {
        case Column::Label:
            // A preset keeps a name: clearing it is refused.
            stored = !entry.isEmpty();
            if (stored)
                preset->setLabel(entry);
            break;
        case Column::ShortLabel:
            preset->setShortLabel(entry.isEmpty() ? QString() : entry);
            stored = true;
            break;
        case Column::Color:
            preset->setColorName(entry.isEmpty() ? QString() : entry);
            stored = true;
            break;
        }
    });
    if (stored)
        emit dataChanged(index, index);
    return stored;
}

QStringList MacAudioMarkPresetListModel::mimeTypes() const
{
    return {kRowsMimeType};
}

QMimeData *MacAudioMarkPresetListModel::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray rows;
    QList<int> seen;
    for (const QModelIndex &index : indexes)
        if (!seen.contains(index.row())) {
            seen.append(index.row());
            rows.append(index.row());
        }
    auto *data = new QMimeData;
    data->setData(kRowsMimeType, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    return data;
}

// ---- the table ----

MacAudioMarkPresetTableView::MacAudioMarkPresetTableView(MacAudioMarkPresetListEditorViewController *owner,
                                                         QWidget *parent)
    : QTableView(parent), m_owner(owner)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

int MacAudioMarkPresetTableView::proposedRow(QPoint position, bool *onto) const
{
    const QModelIndex index = indexAt(position);
    *onto = index.isValid();
    return index.isValid() ? index.row() : model()->rowCount();
}

void MacAudioMarkPresetTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() != this || !event->mimeData()->hasFormat(MacAudioMarkPresetListModel::kRowsMimeType)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MacAudioMarkPresetTableView::dragMoveEvent(QDragMoveEvent *event)
{
    bool onto = false;
    int row = proposedRow(event->position().toPoint(), &onto);
    auto operation = onto ? MacAudioMarkPresetListEditorViewController::DropOperation::On
                          : MacAudioMarkPresetListEditorViewController::DropOperation::Above;
    if (m_owner->tableViewValidateDrop(event->source(), row, operation) != Qt::MoveAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MacAudioMarkPresetTableView::dropEvent(QDropEvent *event)
{
    bool onto = false;
    int row = proposedRow(event->position().toPoint(), &onto);
    auto operation = onto ? MacAudioMarkPresetListEditorViewController::DropOperation::On
                          : MacAudioMarkPresetListEditorViewController::DropOperation::Above;
    if (m_owner->tableViewValidateDrop(event->source(), row, operation) != Qt::MoveAction ||
        !m_owner->tableViewAcceptDrop(event->mimeData(), row)) {
        event->ignore();
        return;
    }
    // The rows moved in the store already: nothing is left for Qt to remove.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- controller ----

MacAudioMarkPresetListEditorViewController::MacAudioMarkPresetListEditorViewController(
    std::shared_ptr<CVLConfigData> config, std::shared_ptr<CVLMediaController> mediaController)
    : m_config(std::move(config)), m_presetController(std::make_shared<CVLArrayController>()),
      m_kvoManager(std::make_shared<CVLKVOManager>())
{
    setCVLMediaController(std::move(mediaController));
    m_presetController->setAvoidsEmptySelection(false);
}

MacAudioMarkPresetListEditorViewController::~MacAudioMarkPresetListEditorViewController()
{
    m_kvoManager->removeAllKvos();
    m_presetController->unbindContentArray();
}

QTableView *MacAudioMarkPresetListEditorViewController::tableView()
{
    loadViewIfNeeded();
    return m_table;
}

QPushButton *MacAudioMarkPresetListEditorViewController::updateExistingMarksButton()
{
    loadViewIfNeeded();
    return m_updateExistingMarksButton;
}

QPushButton *MacAudioMarkPresetListEditorViewController::addButton()
{
    loadViewIfNeeded();
    return m_addButton;
}

void MacAudioMarkPresetListEditorViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("audioMarkPresetListEditor"));
    view->setAccessibleName(text("Audiomark Labels"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new MacAudioMarkPresetTableView(this, view);
    m_table->setObjectName(QStringLiteral("audioMarkLabelTable"));
    m_table->setAccessibleName(text("Audiomark Labels"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
    m_table->verticalHeader()->setVisible(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setMinimumHeight(120);
    if (!m_config)
        m_config = configData();
    if (m_config)
        m_presetController->bindContentArray(m_config, CVLConfigData::Keys::audioMarkLabels);
    m_model = new MacAudioMarkPresetListModel(m_presetController, m_table);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setSectionResizeMode(int(Column::Label), QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(int(Column::ShortLabel), QHeaderView::Interactive);
    m_table->horizontalHeader()->setSectionResizeMode(int(Column::Color), QHeaderView::Interactive);
    layout->addWidget(m_table, 1);
    buildButtons(view);
    setView(view);

    m_presetWatch = pf::KeyWatch::create(
        {CVLAudioMarkLabel::Keys::label, CVLAudioMarkLabel::Keys::shortLabel, CVLAudioMarkLabel::Keys::colorName},
        [](pf::Object &, const QString &, pf::Object &observer) {
            auto &self = static_cast<MacAudioMarkPresetListEditorViewController &>(observer);
            if (self.m_model)
                self.m_model->presetsChanged();
            self.updateButtonRule();
        });
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    m_kvoManager->addKvoWithObject(
        m_presetController, this, QStringLiteral("arrangedObjects"), {}, CVLKVOBlockMethodInPlace, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (const auto self = std::static_pointer_cast<MacAudioMarkPresetListEditorViewController>(weak.lock()))
                self->reloadRows();
        });
    reloadRows();
    QObject::connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, m_table,
                     [this] { updateButtonRule(); });
    const bool enabled = m_config != nullptr;
    m_table->setEnabled(enabled);
    m_addButton->setEnabled(enabled);
}

void MacAudioMarkPresetListEditorViewController::reloadRows()
{
    if (!m_model)
        return;
    m_model->reload();
    for (const QVariant &object : m_presetController->arrangedObjects())
        if (auto preset = pf::objectFromVariant<CVLAudioMarkLabel>(object))
            m_presetWatch->attach(*preset, *this);
    updateButtonRule();
}

void MacAudioMarkPresetListEditorViewController::buildButtons(QWidget *view)
{
    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(text("Add Label"), view);
    m_addButton->setObjectName(QStringLiteral("addLabelButton"));
    m_updateExistingMarksButton = new QPushButton(text("Update Existing Marks"), view);
    m_updateExistingMarksButton->setObjectName(QStringLiteral("updateExistingMarksButton"));
    m_updateExistingMarksButton->setEnabled(false);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_updateExistingMarksButton);
    buttons->addStretch(1);
    static_cast<QVBoxLayout *>(view->layout())->addLayout(buttons);
    QObject::connect(m_addButton, &QPushButton::clicked, view, [this] { addButtonPressed(); });
    QObject::connect(m_updateExistingMarksButton, &QPushButton::clicked, view,
                     [this] { updateExistingMarksButtonClicked(); });
}

void MacAudioMarkPresetListEditorViewController::updateButtonRule()
{
    if (!m_updateExistingMarksButton || !m_table)
        return;
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const auto preset = selected.isEmpty() ? nullptr : m_model->presetAtRow(selected.first().row());
    if (!preset) {
        m_updateExistingMarksButton->setEnabled(false);
        return;
    }
    const Texts texts = textsOf(preset);
    const auto library = cvlMediaController();
    const bool any = !texts.label.isNull() && !texts.shortLabel.isNull() && library &&
                     library->numberOfExistingMarksUsingPresetLabel(texts.label, texts.shortLabel) > 0;
    m_updateExistingMarksButton->setEnabled(any);
}

void MacAudioMarkPresetListEditorViewController::addButtonPressed()
{
    if (!m_config)
        return;
    const auto config = m_config;
    bool added = false;
    config->cvlPerformBlockAndWait([&] {
        const auto preset = CVLAudioMarkLabel::createInContext(config->managedObjectContext(), text("New Label"));
        if (!preset)
            return;
        added = config->insertObjectInAudioMarkLabelsAtIndex(preset, 0).ok();
        if (added)
            NSManagedObjectContext_Enhancements::cvlSaveContextAsync(config->managedObjectContext());
    });
    if (!added || !m_table || m_model->rowCount() == 0)
        return;
    const QModelIndex first = m_model->index(0, int(Column::Label));
    m_table->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->edit(first);
}

void MacAudioMarkPresetListEditorViewController::updateExistingMarksButtonClicked()
{
    const QModelIndexList selected = m_table ? m_table->selectionModel()->selectedRows() : QModelIndexList();
    const auto preset = selected.isEmpty() ? nullptr : m_model->presetAtRow(selected.first().row());
    const auto library = cvlMediaController();
    if (!preset || !library)
        return;
    const Texts texts = textsOf(preset);
    QWidget *previous = PRPAlertView::defaultFromWindow();
    PRPAlertView::setDefaultFromWindow(view()->window());
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    (void)library->updateExistingMarksToShortLabel( // the answer comes with the completion
        texts.shortLabel, texts.label, preset->managedObjectContext(), true, [weak, preset] {
            // The marks change on their queue after this: the rule reads them behind that.
            preset->cvlPerformBlock([weak] {
                if (const auto self = std::static_pointer_cast<MacAudioMarkPresetListEditorViewController>(weak.lock()))
                    self->updateButtonRule();
            });
        });
    PRPAlertView::setDefaultFromWindow(previous);
}

// ---- reordering ----

QMimeData *MacAudioMarkPresetListEditorViewController::tableViewWriteRowsWithIndexes(const QList<int> &rows) const
{
    QModelIndexList indexes;
    for (int row : rows)
        indexes.append(m_model->index(row, 0));
    return m_model->mimeData(indexes);
}

Qt::DropAction MacAudioMarkPresetListEditorViewController::tableViewValidateDrop(const QObject *source, int &row,
                                                                                 DropOperation &operation) const
{
    if (!source || source != m_table)
        return Qt::IgnoreAction;
    if (operation == DropOperation::On)
        operation = DropOperation::Above;
    row = std::clamp(row, 0, m_model ? m_model->rowCount() : 0);
    return Qt::MoveAction;
}

std::optional<pf::IndexSet> MacAudioMarkPresetListEditorViewController::draggedRows(const QMimeData *data,
                                                                                    qsizetype count)
{
    if (!data || !data->hasFormat(MacAudioMarkPresetListModel::kRowsMimeType))
        return std::nullopt;
    const QByteArray bytes = data->data(MacAudioMarkPresetListModel::kRowsMimeType);
    // More numbers than rows cannot name distinct rows: refuse before parsing.
    if (bytes.size() > 32 * (count + 1))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
        return std::nullopt;
    pf::IndexSet rows;
    for (const QJsonValue &value : document.array()) {
        const double number = value.toDouble(-1);
        if (!value.isDouble() || number < 0 || number >= double(count) || std::floor(number) != number ||
            rows.contains(qsizetype(number)))
            return std::nullopt;
        rows.add(qsizetype(number));
    }
    return rows;
}

bool MacAudioMarkPresetListEditorViewController::tableViewAcceptDrop(const QMimeData *data, int row)
{
    if (!m_config)
        return false;
    const auto config = m_config;
    bool moved = false;
    config->cvlPerformBlockAndWait([&] {
        const qsizetype count = config->audioMarkLabels().size();
        const auto rows = draggedRows(data, count);
        if (!rows)
            return;
        qsizetype target = std::clamp<qsizetype>(row, 0, count);
        if (target >= rows->firstIndex())
            target -= rows->count();
        target = std::clamp<qsizetype>(target, 0, count - rows->count());
        moved = config->moveAudioMarkLabelsObjectsAtIndexes(*rows, target).ok();
    });
    return moved;
}
