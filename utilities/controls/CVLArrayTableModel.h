#pragma once
// A table model over an array controller: one row per arranged object, one
// column per key path, shown through a formatter or a value transformer.
// Editable columns write back to the row's object; clicking a header sets
// the controller's sort descriptors; the view's selection and the
// controller's selection indexes follow each other.
#include "CVLControllers.h"
#include "CVLFormatter.h"
#include "CVLValueTransformer.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <memory>

class CVLArrayTableModel : public QAbstractTableModel {
public:
    struct Column {
        Column() = default;
        Column(QString title, QString keyPath) : title(std::move(title)), keyPath(std::move(keyPath)) {}
        QString title;
        QString keyPath;
        std::shared_ptr<CVLFormatter> formatter;          // display and parsing, or
        std::shared_ptr<CVLValueTransformer> transformer; // a transformer of the value
        bool editable = false;
        QString iconKeyPath;     // decoration (an image) of the column, if any
        QString subtitleKeyPath; // the image-and-text cell's second line, if any
        QString sortKey;         // the key a header click sorts by; the key path when empty
        QString sortSelector;    // the comparison; compare: when empty
    };

    explicit CVLArrayTableModel(std::shared_ptr<ArrayController> controller, QList<Column> columns,
                                QObject *parent = nullptr);
    ~CVLArrayTableModel() override;

    [[nodiscard]] const std::shared_ptr<ArrayController> &controller() const { return m_controller; }
    [[nodiscard]] const QList<Column> &columns() const { return m_columns; }
    // The arranged object of a row.
    [[nodiscard]] QVariant objectAtRow(int row) const;

    // Rows of objects that never change need not be watched: long lists of
    // them then rearrange without one registration per row and key.
    void setObservesRows(bool observes);

    // Keeps the selection model and the controller's selection in step.
    void attachSelectionModel(QItemSelectionModel *selectionModel);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    class Observer;
    void arrangedObjectsChanged();
    void objectChanged(pf::Object *object);
    void selectionChangedInController();
    void selectionChangedInView();
    void observeRows();
    void stopObservingRows();

    std::shared_ptr<ArrayController> m_controller;
    QList<Column> m_columns;
    QVariantList m_rows;
    std::shared_ptr<Observer> m_observer;
    QList<pf::ObjectRef> m_observedRows;
    QStringList m_observedKeys;
    QPointer<QItemSelectionModel> m_selectionModel;
    bool m_syncingSelection = false;
    bool m_observesRows = true;
};
