#pragma once
// The editable list of mark-label presets in the marks preference pane: the
// configuration's ordered presets, each with label, short label and colour,
// a button that adds one on top, reordering by dragging rows inside the list,
// and a button that gives the selected preset's short label to every stored
// mark that uses its label with another short label. Main thread only.
#include "IndexSet.h"
#include "MacPreferencesBaseViewController.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <memory>
#include <optional>

class CVLArrayController;
class CVLAudioMarkLabel;
class CVLConfigData;
class CVLKVOManager;
class CVLMediaController;
class QMimeData;
class QPushButton;

namespace pf {
class IndexSet;
class KeyWatch;
} // namespace pf

// The presets as table rows, read from the editor's array controller.
class MacAudioMarkPresetListModel : public QAbstractTableModel {
public:
    enum class Column { Label = 0, ShortLabel = 1, Color = 2 };
    static inline const QString kRowsMimeType = QStringLiteral("application/x-practyx-marklabel-rows");

    MacAudioMarkPresetListModel(std::shared_ptr<CVLArrayController> presets, QObject *parent);
    [[nodiscard]] std::shared_ptr<CVLAudioMarkLabel> presetAtRow(int row) const;
    void reload();
    void presetsChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    std::shared_ptr<CVLArrayController> m_presets;
    QList<std::shared_ptr<CVLAudioMarkLabel>> m_rows;
};

class MacAudioMarkPresetListEditorViewController;

// Takes drops only from itself; where they land is the controller's to say.
class MacAudioMarkPresetTableView : public QTableView {
public:
    MacAudioMarkPresetTableView(MacAudioMarkPresetListEditorViewController *owner, QWidget *parent);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    [[nodiscard]] int proposedRow(QPoint position, bool *onto) const;
    MacAudioMarkPresetListEditorViewController *m_owner;
};

class MacAudioMarkPresetListEditorViewController : public MacPreferencesBaseViewController {
public:
    enum class DropOperation { On, Above };

    // No configuration: the playback controller's; no library controller:
    // the shared one (the pane's base gives both).
    MacAudioMarkPresetListEditorViewController(std::shared_ptr<CVLConfigData> config,
                                               std::shared_ptr<CVLMediaController> mediaController);
    ~MacAudioMarkPresetListEditorViewController() override;

    [[nodiscard]] QTableView *tableView();
    [[nodiscard]] QPushButton *updateExistingMarksButton();
    [[nodiscard]] QPushButton *addButton();
    [[nodiscard]] const std::shared_ptr<CVLArrayController> &presetController() const { return m_presetController; }
    [[nodiscard]] MacAudioMarkPresetListModel *model() const { return m_model; }

    void addButtonPressed();
    void updateExistingMarksButtonClicked();
    // Re-reads the selected preset and enables the update button by its rule.
    void updateButtonRule();

    // ---- reordering ----
    // The drag's data: the rows as a JSON array of integers under our own type.
    [[nodiscard]] QMimeData *tableViewWriteRowsWithIndexes(const QList<int> &rows) const;
    // Move for a drag from this list (a drop onto a row becomes a drop above
    // it, through `row` and `operation`), nothing for any other source.
    [[nodiscard]] Qt::DropAction tableViewValidateDrop(const QObject *source, int &row, DropOperation &operation) const;
    // Moves the dragged presets so that they land above `row`; false refuses.
    [[nodiscard]] bool tableViewAcceptDrop(const QMimeData *data, int row);
    // The rows of the data when they name distinct rows of a list of `count`.
    [[nodiscard]] static std::optional<pf::IndexSet> draggedRows(const QMimeData *data, qsizetype count);

protected:
    void loadView() override;

private:
    void buildButtons(QWidget *view);
    void reloadRows();

    std::shared_ptr<CVLConfigData> m_config;
    std::shared_ptr<CVLArrayController> m_presetController;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<pf::KeyWatch> m_presetWatch;
    QPointer<MacAudioMarkPresetTableView> m_table;
    QPointer<MacAudioMarkPresetListModel> m_model;
    QPointer<QPushButton> m_updateExistingMarksButton, m_addButton;
};
