/*
 * Shows the playback controller's item summaries as a table and keeps its selection in step with
 * the current item. Playback changes arrive by key-value observation and end in reloadRows, which
 * replaces the rows when they differ and selects the stored index again. User actions go the other
 * way: a double click or Space reads the table's selected row and makes it the current item.
 * m_selectionIndex, the index last set, and the table's selection, which the user can move, may
 * therefore differ. The widgets come later than the controller, so methods that can run before
 * them test their pointers first.
 */
#include "MacUpNextQueueViewController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLTableViews.h"
#include "Responder.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace upnextqueue {

QString upNextText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// Control characters such as tabs and line breaks become spaces, so a text holding them still fits
// a single line. The text is taken by value, which leaves the caller's string unchanged.
QString shownLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

// The list never selects by typing; Space and the arrows stay with it while
// it has the focus.
class UpNextTable : public CVLMacTableView {
public:
    using CVLMacTableView::CVLMacTableView;
    // Set by buildWidgets. While it is empty, a plain Space is still consumed but does nothing.
    std::function<void()> spacePressed;

    void keyboardSearch(const QString &) override {}

protected:
    bool event(QEvent *event) override
    {
        // Accepting a ShortcutOverride makes Qt deliver the key as a normal key press instead of
        // triggering a shortcut bound to it. The keypad modifier is masked out because macOS sets
        // it for arrow keys. Shift is let through for the arrows but not for Space.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Space && mods == Qt::NoModifier) ||
                ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && !(mods & ~Qt::ShiftModifier))) {
                event->accept();
                return true;
            }
        }
        return CVLMacTableView::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The base class would use Space to change the selection, so a plain Space stops here.
        // With Shift or another modifier it goes on to the base class.
        if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
            if (spacePressed)
                spacePressed();
            event->accept();
            return;
        }
        CVLMacTableView::keyPressEvent(event);
    }
};

} // namespace upnextqueue

using namespace upnextqueue;

// ---- rows ----

void MacUpNextQueueModel::setSummaries(const QVariantList &summaries)
{
    // A model reset clears the selection in the attached view, which is why reloadRows sets it
    // again afterwards.
    beginResetModel();
    m_summaries = summaries;
    endResetModel();
}

int MacUpNextQueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_summaries.size());
}

QVariant MacUpNextQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_summaries.size())
        return {};
    // The summary is decoded anew for each request. A missing title or second line gives an empty
    // string.
    const auto summary = CVLMediaItemSummaryData::fromVariant(m_summaries.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return shownLine(summary.title.value_or(QString()));
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
    case SecondLineRole:
        return shownLine(summary.albumArtistTitleString().value_or(QString()));
    default:
        return {};
    }
}

// ---- controller ----

MacUpNextQueueViewController::MacUpNextQueueViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback)), m_kvo(std::make_shared<CVLKVOManager>())
{
    // Made here rather than with the table, so arrayController can be used before the view is
    // built.
    m_model = new MacUpNextQueueModel;
}

MacUpNextQueueViewController::~MacUpNextQueueViewController()
{
    // The observations were registered with this pointer, so they are removed while it is still
    // valid.
    m_kvo->removeAllKvos();
    // Until the view is built the list has no parent to delete it.
    if (m_model && !m_model->parent())
        delete m_model.data();
}

QTableView *MacUpNextQueueViewController::tableView()
{
    loadViewIfNeeded();
    return m_table;
}

void MacUpNextQueueViewController::buildWidgets(QWidget *root)
{
    root->setObjectName(QStringLiteral("MacUpNextQueueViewController"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *table = new UpNextTable(root);
    table->setObjectName(QStringLiteral("upNextTableView"));
    table->setAccessibleName(upNextText("Up Next"));
    // From here on the table owns the model, and the destructor leaves its deletion to the table.
    m_model->setParent(table);
    table->setModel(m_model);
    table->setItemDelegate(new CVLTableRowDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setTextElideMode(Qt::ElideRight);
    table->spacePressed = [this] { spacePressed(); };
    QObject::connect(table, &QAbstractItemView::doubleClicked, table,
                     [this](const QModelIndex &) { doubleClickedTableView(); });
    m_table = table;
    column->addWidget(table, 1);

    m_summary = new QWidget(root);
    m_summary->setObjectName(QStringLiteral("playlistInfo"));
    auto *summaryColumn = new QVBoxLayout(m_summary);
    summaryColumn->setContentsMargins(8, 4, 8, 4);
    m_playlistName = new QLabel(m_summary);
    m_playlistName->setObjectName(QStringLiteral("playlistName"));
    m_playlistName->setTextFormat(Qt::PlainText);
    m_playlistName->setWordWrap(true);
    summaryColumn->addWidget(m_playlistName);
    column->addWidget(m_summary);
}

void MacUpNextQueueViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    // An index set before the table existed was merely stored; setting it again now selects and
    // reveals its row.
    setSelectionIndex(m_selectionIndex);
    setShowPlaylistSummary(false);
    // The callbacks hold a weak reference, so they don't keep the controller alive, and they do
    // nothing once it is gone.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto self = [weak] { return std::static_pointer_cast<MacUpNextQueueViewController>(weak.lock()); };
    setCurrentItemIndexChangedBlock(makeBlock<qint64>([self](MacAudioBaseViewController &, qint64 index) {
        if (auto controller = self())
            controller->setSelectionIndex(index);
    }));
    if (const auto playback = audioPlaybackController()) {
        m_kvo->addKvoWithObject(
            playback, this,
            QStringList{AudioPlaybackController::Keys::playbackItemSummaryArray,
                        AudioPlaybackController::Keys::playbackPlaylistName},
            pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync, nullptr,
            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (auto controller = self())
                    controller->reloadRows();
            });
        // The observation reports asynchronously on the main queue; this direct call fills the
        // list before loadView returns.
        reloadRows();
    }
}

void MacUpNextQueueViewController::reloadRows()
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_table)
        return;
    const QVariantList summaries = playback->playbackItemSummaryArray();
    // Equal summaries skip the reset, which keeps the user's selection and scroll position when
    // just the playlist name has changed.
    if (summaries != m_model->summaries()) {
        m_model->setSummaries(summaries);
        setSelectionIndex(m_selectionIndex);
    }
    m_playlistName->setText(shownLine(playback->playbackPlaylistName()));
}

// An index outside the rows is stored all the same, since its row may arrive later. With 2 rows,
// index 3 clears the selection; once reloadRows installs 5 rows, it selects row 3.
void MacUpNextQueueViewController::setSelectionIndex(qsizetype index)
{
    m_selectionIndex = index;
    if (!m_table)
        return;
    if (index < 0 || index >= m_model->rowCount()) {
        m_table->clearSelection();
        return;
    }
    const QModelIndex row = m_model->index(int(index));
    m_table->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(row);
}

// Reads the table's own selection, which the user may have moved away from m_selectionIndex.
qsizetype MacUpNextQueueViewController::arrayControllerSelectionIndex() const
{
    if (!m_table)
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void MacUpNextQueueViewController::setShowPlaylistSummary(bool show)
{
    m_showPlaylistSummary = show;
    // With the height of 40, the offset is 0 when shown and -40 when hidden; layoutSummary shows
    // the area while the offset is above -40.
    m_summaryBottom = show ? 0 : -m_summaryHeight;
    layoutSummary();
}

void MacUpNextQueueViewController::setPlaylistInfoHeight(int height)
{
    m_summaryHeight = height;
    // The hidden offset depends on the height, so it is worked out again: going from 40 to 60
    // while hidden moves it from -40 to -60.
    setShowPlaylistSummary(m_showPlaylistSummary);
}

void MacUpNextQueueViewController::layoutSummary()
{
    if (!m_summary)
        return;
    // Moved below the view by its whole height is the same as not shown.
    m_summary->setMinimumHeight(m_summaryHeight);
    m_summary->setVisible(m_summaryBottom > -m_summaryHeight);
}

void MacUpNextQueueViewController::doubleClickedTableView(const QVariant &)
{
    const qsizetype selected = arrayControllerSelectionIndex();
    const auto playback = audioPlaybackController();
    // With nothing selected there is no song to make current.
    if (selected < 0 || !playback)
        return;
    // m_selectionIndex isn't touched here; it follows through the block that loadView sets for
    // index changes.
    playback->setCurrentItemIndex(selected);
}

void MacUpNextQueueViewController::spacePressed()
{
    const qsizetype selected = arrayControllerSelectionIndex();
    const auto playback = audioPlaybackController();
    if (selected < 0 || !playback)
        return;
    // On the row that is already current, Space sends the play/pause menu action starting from the
    // table. On another row it acts like a double click.
    if (selected == m_selectionIndex) {
        if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), m_table))
            return;
        return;
    }
    playback->setCurrentItemIndex(selected);
}
