#pragma once
// The band-type picker of the equalizer pane's add-filter popover: one row
// per band type that may still be added (at most one band at each end of
// the spectrum), each with its picture, name and one-line description. A
// double click on a row hands its type to the selection block. Main thread only.
#include "Controllers.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <functional>
#include <memory>

class CVLEqualizerDataSource;
class EqualizerController;

class CVLEqualizerFilterTypeObject {
public:
    explicit CVLEqualizerFilterTypeObject(int type);
    static CVLEqualizerFilterTypeObject filterTypeWithType(int type) { return CVLEqualizerFilterTypeObject(type); }

    int type() const { return m_type; }
    const QString &name() const { return m_name; }
    const QString &eqDescription() const { return m_eqDescription; }
    const QImage &image() const { return m_image; }

    static QString typeToString(int type);
    static QString typeToDetail(int type);
    // The type's picture; "label_eq_filter_default" for a type without one
    // of its own or whose picture is missing.
    static QImage typeToImage(int type);
    // The picture's name, empty for a type without one of its own.
    static QString imageNameForType(int type);
    // The types that may still be added to the data source's bands.
    static QList<CVLEqualizerFilterTypeObject> filterTypeArray(const EqualizerController *dataSource);

private:
    int m_type;
    QString m_name, m_eqDescription;
    QImage m_image;
};

class MacEqualizerAddFilterViewController : public pf::ui::ViewController {
public:
    static constexpr int kRowHeight = 62;
    static constexpr int kImageSide = 44;
    static constexpr int kWidth = 420;
    using SelectionBlock = std::function<void(int type)>;

    MacEqualizerAddFilterViewController();
    ~MacEqualizerAddFilterViewController() override;

    // The pane's controller, held weakly.
    std::shared_ptr<EqualizerController> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<EqualizerController> &dataSource) { m_dataSource = dataSource; }
    const SelectionBlock &selectionBlock() const { return m_selectionBlock; }
    void setSelectionBlock(SelectionBlock block) { m_selectionBlock = std::move(block); }
    const QList<CVLEqualizerFilterTypeObject> &filterTypes() const { return m_filterTypes; }
    // Points that show every row.
    double height() const { return m_height; }
    QTableWidget *tableView() const { return m_tableView; }

    // Rebuilds the rows from the bands present now.
    void update();
    // A double click on a row (-1: below the rows).
    void tableViewDoubleClickAction(int clickedRow);
    // The row under a point of the table's viewport, -1 for none.
    int rowAt(QPoint viewportPoint) const;

protected:
    void loadView() override;

private:
    void fillTable();

    std::weak_ptr<EqualizerController> m_dataSource;
    SelectionBlock m_selectionBlock;
    QList<CVLEqualizerFilterTypeObject> m_filterTypes;
    double m_height = 0;
    QPointer<QTableWidget> m_tableView;
};
