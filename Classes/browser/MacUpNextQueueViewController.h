#pragma once
// The up-next list: the play queue's songs in queue order, so that a row is a
// queue index. Its selection follows the song that plays; selecting another
// row changes nothing until the user double-clicks it or presses Space. Below
// the list, a summary area names the queue's playlist. Main thread only.
#include "MacAudioBaseViewController.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTableView>

class QLabel;

class MacUpNextQueueModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The playback controller's summaries, unsorted.
    void setSummaries(const QVariantList &summaries);
    const QVariantList &summaries() const { return m_summaries; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    static constexpr int SecondLineRole = Qt::UserRole + 1;

private:
    QVariantList m_summaries;
};

class MacUpNextQueueViewController : public MacAudioBaseViewController {
public:
    explicit MacUpNextQueueViewController(Playback playback);
    ~MacUpNextQueueViewController() override;

    qsizetype selectionIndex() const { return m_selectionIndex; }
    // Stores it and, once the view exists, selects and reveals that row.
    void setSelectionIndex(qsizetype index);
    bool showPlaylistSummary() const { return m_showPlaylistSummary; }
    // NO moves the summary area out of view by exactly its height.
    void setShowPlaylistSummary(bool show);
    QTableView *tableView();
    MacUpNextQueueModel *arrayController() const { return m_model.data(); }
    // The selected row of the list (-1 for none).
    qsizetype arrayControllerSelectionIndex() const;
    // The summary area's height and the offset of its bottom edge.
    int playlistInfoHeight() const { return m_summaryHeight; }
    int playlistInfoBottomConstant() const { return m_summaryBottom; }
    void setPlaylistInfoHeight(int height);

    // Makes the selected row the current song; no selection does nothing.
    void doubleClickedTableView(const QVariant &sender = {});
    // Space: plays or pauses the current row, else makes the selected row current.
    void spacePressed();

protected:
    void loadView() override;
    void buildWidgets(QWidget *root) override;

private:
    void reloadRows();
    void layoutSummary();

    QPointer<MacUpNextQueueModel> m_model;
    QPointer<QTableView> m_table;
    QPointer<QWidget> m_summary;
    QPointer<QLabel> m_playlistName;
    qsizetype m_selectionIndex = -1;
    bool m_showPlaylistSummary = false;
    int m_summaryHeight = 40;
    int m_summaryBottom = -40;
    std::shared_ptr<class CVLKVOManager> m_kvo;
};
