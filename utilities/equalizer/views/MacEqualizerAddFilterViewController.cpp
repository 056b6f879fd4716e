/*
 * Offers the filter types that can still be added to the equalizer and reports the one picked. The
 * type objects gather a name, description and picture for each type, and the list leaves out the
 * shelf and pass types of an end that a band already holds. The controller copies that list into a
 * one-column table, which a delegate draws row by row. A double click or an activated row leads to
 * one method that hands the type to the selection block. Row numbers are indexes into the type
 * list, so the two have to be refilled together.
 */
#include "MacEqualizerAddFilterViewController.h"

#include "CVLBundleStrings.h"
#include "CVLEqualizerFilter.h"
#include "EqualizerController.h"
#include "NSImage_CVLEnhancements.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kDefaultImageName = QStringLiteral("label_eq_filter_default");

// Draws a row: the picture at the left, the name above the description.
class FilterTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A copy, since the option is const; initStyleOption() then fills in the font and palette
        // that apply to this index.
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QPalette &pal = opt.palette;
        const bool selected = opt.state & QStyle::State_Selected;
        // The painter is shared by all rows, so the font and pen set below must not leak into the
        // next one.
        painter->save();
        if (selected)
            painter->fillRect(opt.rect, pal.highlight());
        const int side = MacEqualizerAddFilterViewController::kImageSide;
        // The picture sits 8 from the left edge and is centred vertically: with a side of 40 in a
        // row of 60, it starts 10 below the row's top.
        const QRect imageRect(opt.rect.left() + 8, opt.rect.top() + (opt.rect.height() - side) / 2, side, side);
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull())
            painter->drawImage(QRectF(imageRect), image);
        // The 18 is the 8 before the picture plus a gap of 10 after it.
        const QRect text = opt.rect.adjusted(side + 18, 6, -8, -6);
        QFont bold = opt.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const QFontMetrics boldMetrics(bold);
        // This drawText() takes the baseline, not the top, hence the added ascent. The name stays
        // on one line and is cut with an ellipsis.
        painter->drawText(text.left(), text.top() + boldMetrics.ascent(),
                          boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        QFont small = opt.font;
        // A 15 point font gives 12 points for the description.
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter->setFont(small);
        // The description starts 2 below the name's line and wraps in what remains of the row.
        const QRect below = text.adjusted(0, boldMetrics.height() + 2, 0, 0);
        painter->drawText(below, Qt::TextWordWrap | Qt::AlignTop, index.data(Qt::ToolTipRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {MacEqualizerAddFilterViewController::kWidth, MacEqualizerAddFilterViewController::kRowHeight};
    }
};

// Sees double clicks on the table's viewport, on a row or below the rows.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(MacEqualizerAddFilterViewController *owner, QObject *parent) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The filter sits on the viewport, so the position is already in the coordinates that
            // rowAt() expects. Below the last row it gives -1, which the action ignores.
            m_owner->tableViewDoubleClickAction(m_owner->rowAt(mouse->position().toPoint()));
            // Consumed, because the table would otherwise go on to emit activated() for the same
            // double click where the style activates that way, and the type would be picked twice.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MacEqualizerAddFilterViewController *m_owner;
};

} // namespace

// ---- type objects ----

CVLEqualizerFilterTypeObject::CVLEqualizerFilterTypeObject(int type)
    : m_type(type), m_name(typeToString(type)), m_eqDescription(typeToDetail(type)), m_image(typeToImage(type))
{
}

QString CVLEqualizerFilterTypeObject::typeToString(int type)
{
    return CVLEqualizerFilter::typeToString(type);
}

QString CVLEqualizerFilterTypeObject::typeToDetail(int type)
{
    return CVLEqualizerFilter::typeToDetail(type);
}

// The empty name for an unlisted type is what makes typeToImage() use the default picture.
QString CVLEqualizerFilterTypeObject::imageNameForType(int type)
{
    switch (type) {
    case CVLEqualizerFilterTypeParametric:
        return QStringLiteral("label_eq_filter_parametric");
    case CVLEqualizerFilterTypeLowPass:
        return QStringLiteral("label_eq_filter_lowpass");
    case CVLEqualizerFilterTypeHighPass:
        return QStringLiteral("label_eq_filter_highpass");
    case CVLEqualizerFilterTypeResonantLowPass:
        return QStringLiteral("label_eq_filter_reslowpass");
    case CVLEqualizerFilterTypeResonantHighPass:
        return QStringLiteral("label_eq_filter_reshighpass");
    case CVLEqualizerFilterTypeBandStop:
        return QStringLiteral("label_eq_filter_bandstop");
    case CVLEqualizerFilterTypeLowShelf:
        return QStringLiteral("label_eq_filter_lowshelf");
    case CVLEqualizerFilterTypeHighShelf:
        return QStringLiteral("label_eq_filter_highshelf");
    case CVLEqualizerFilterTypeResonantLowShelf:
        return QStringLiteral("label_eq_filter_reslowshelf");
    case CVLEqualizerFilterTypeResonantHighShelf:
        return QStringLiteral("label_eq_filter_reshighshelf");
    default:
        return {};
    }
}

QImage CVLEqualizerFilterTypeObject::typeToImage(int type)
{
    const QSizeF size(MacEqualizerAddFilterViewController::kImageSide, MacEqualizerAddFilterViewController::kImageSide);
    // Rendered for the sharper of the usual ratios; the row scales it down.
    const QImage fallback = NSImage_CVLEnhancements::imageNamed(kDefaultImageName, size, 2.0);
    const QString name = imageNameForType(type);
    return name.isEmpty() ? fallback : NSImage_CVLEnhancements::imageNamed(name, fallback, size, 2.0);
}

// The order here is the order of the rows. Parametric and band stop are offered whatever bands
// exist; each free end adds four more. With no bands, or no data source, that makes 10 types, with
// one end taken 6, and with both taken 2.
QList<CVLEqualizerFilterTypeObject> CVLEqualizerFilterTypeObject::filterTypeArray(const EqualizerController *dataSource)
{
    QList<CVLEqualizerFilterTypeObject> types{CVLEqualizerFilterTypeObject(CVLEqualizerFilterTypeParametric),
                                              CVLEqualizerFilterTypeObject(CVLEqualizerFilterTypeBandStop)};
    bool lowEnd = false, highEnd = false;
    if (dataSource) {
        for (const auto &band : dataSource->equalizerFilters()) {
            // A single band is enough to take an end: one justified right holds the low end, one
            // justified left the high end.
            lowEnd |= band->justification() == CVLEqualizerFilterJustificationRight;
            highEnd |= band->justification() == CVLEqualizerFilterJustificationLeft;
        }
    }
    if (!lowEnd)
        for (int t : {CVLEqualizerFilterTypeLowShelf, CVLEqualizerFilterTypeResonantLowShelf,
                      CVLEqualizerFilterTypeHighPass, CVLEqualizerFilterTypeResonantHighPass})
            types << CVLEqualizerFilterTypeObject(t);
    if (!highEnd)
        for (int t : {CVLEqualizerFilterTypeHighShelf, CVLEqualizerFilterTypeResonantHighShelf,
                      CVLEqualizerFilterTypeLowPass, CVLEqualizerFilterTypeResonantLowPass})
            types << CVLEqualizerFilterTypeObject(t);
    return types;
}

// ---- the picker ----

MacEqualizerAddFilterViewController::MacEqualizerAddFilterViewController() = default;
MacEqualizerAddFilterViewController::~MacEqualizerAddFilterViewController() = default;

void MacEqualizerAddFilterViewController::update()
{
    // Locked for the whole update, so the source cannot go away while its bands are read. An
    // expired source gives the full list.
    const auto source = m_dataSource.lock();
    m_filterTypes = CVLEqualizerFilterTypeObject::filterTypeArray(source.get());
    // Follows the number of types, so it has to be worked out again whenever the list changes: 6
    // types give six row heights less 2.
    m_height = double(m_filterTypes.size()) * kRowHeight - 2;
    fillTable();
}

void MacEqualizerAddFilterViewController::loadView()
{
    // On the first load there is no table yet, so this prepares the types and the height, and the
    // rows are filled at the end.
    update();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("MacEqualizerAddFilterViewController"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new QTableWidget(view);
    m_tableView->setObjectName(QStringLiteral("filterTypesTable"));
    m_tableView->setAccessibleName(CVLBundleStrings::localizedString(
        QStringLiteral("Filter Types"), QStringLiteral("Filter Types"), QStringLiteral("Localizable")));
    m_tableView->setColumnCount(1);
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    // Default and minimum are both the row height that the delegate's size hint and update()
    // reckon with; another value here would put the table out of step with the computed height.
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->verticalHeader()->setMinimumSectionSize(kRowHeight);
    m_tableView->setShowGrid(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not own its delegate, so the table is made its parent and deletes it. The event
    // filter below is owned the same way.
    m_tableView->setItemDelegate(new FilterTypeDelegate(m_tableView));
    m_tableView->viewport()->installEventFilter(new DoubleClickFilter(this, m_tableView));
    // Return picks the current row as a double click does.
    QObject::connect(m_tableView, &QTableWidget::activated, m_tableView,
                     [this](const QModelIndex &index) { tableViewDoubleClickAction(index.row()); });
    layout->addWidget(m_tableView);
    setView(view);
    fillTable();
}

void MacEqualizerAddFilterViewController::fillTable()
{
    // update() may be called before the view is loaded; the list is kept and loadView() fills the
    // table from it.
    if (!m_tableView)
        return;
    // Deletes the old items but keeps the columns; the row count is then set to fit the new list.
    m_tableView->clearContents();
    m_tableView->setRowCount(int(m_filterTypes.size()));
    for (int row = 0; row < m_filterTypes.size(); ++row) {
        const CVLEqualizerFilterTypeObject &type = m_filterTypes.at(row);
        auto *item = new QTableWidgetItem(type.name());
        // These roles are the ones the delegate reads: the picture from the decoration, the
        // description from the tool tip. A change here needs the same change in paint().
        item->setData(Qt::DecorationRole, type.image());
        item->setData(Qt::ToolTipRole, type.eqDescription());
        item->setData(Qt::AccessibleDescriptionRole, type.eqDescription());
        // The table takes ownership of the item.
        m_tableView->setItem(row, 0, item);
    }
    if (!m_filterTypes.isEmpty())
        m_tableView->setCurrentCell(0, 0);
}

int MacEqualizerAddFilterViewController::rowAt(QPoint viewportPoint) const
{
    // Only the height matters, as there is one column. The result is -1 below the last row and
    // also before the table exists.
    return m_tableView ? m_tableView->rowAt(viewportPoint.y()) : -1;
}

void MacEqualizerAddFilterViewController::tableViewDoubleClickAction(int clickedRow)
{
    // Turns away the -1 of a click below the rows and does nothing while no block is set.
    if (!m_selectionBlock || clickedRow < 0 || clickedRow >= m_filterTypes.size())
        return;
    // The block may close the popover and rebuild the rows: keep the type first.
    const int type = m_filterTypes.at(clickedRow).type();
    m_selectionBlock(type);
}
