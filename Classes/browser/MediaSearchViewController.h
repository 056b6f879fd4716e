#pragma once
// The library search's popover: one search over the program's own songs and
// playlists and the music library's songs, playlists, albums and artists,
// shown as groups under headers. Choosing a row tells the delegate (the
// browser), which shows the object where it lives.
//
// A search runs on the panes' background queue. The music-library groups
// filter snapshots taken by the first search after the popover opened, so a
// keystroke only filters arrays in memory; the own songs and playlists are
// read afresh for every text. The results and the table live on the main
// thread.
#include "CVLMediaPlaylist.h"
#include "MacAudioBaseViewController.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CVLIMediaItem;
class CVLIMediaItemCollection;
class CVLIMediaQuery;
class CVLMediaController;
class CVLMediaItemLocalData;
class QTableView;
class MediaSearchResultsModel;

class MediaSearchSelectionProtocol {
public:
    virtual ~MediaSearchSelectionProtocol() = default;
    virtual void didSelectSongWithMediaItem(const std::shared_ptr<CVLIMediaItem> &item) = 0;
    virtual void didSelectTuneWithMILD(const std::shared_ptr<CVLMediaItemLocalData> &song) = 0;
    // A music-library playlist (a CVLIPlaylist).
    virtual void didSelectPlaylist(const pf::ObjectRef &playlist) = 0;
    virtual void didSelectArtist(const std::shared_ptr<CVLIMediaItemCollection> &artist) = 0;
    virtual void didSelectAlbum(const std::shared_ptr<CVLIMediaItemCollection> &album) = 0;
    virtual void didSelectPractyxPlaylist(const CVLMediaPlaylistRef &playlist) = 0;
};

class MediaSearchViewController : public MacAudioBaseViewController {
public:
    enum class CellType { Header, Tunes, PractyxPlaylist, Song, Playlist, Album, Artist };
    // "HeaderCell", "TunesCell", …: the names the cells are known by.
    [[nodiscard]] static QString cellTypeName(CellType type);

    // A header row carries its title, an item row the object it stands for.
    struct Row {
        CellType cellType = CellType::Header;
        QString title;
        pf::ObjectRef representedObject;
    };
    using Rows = QList<Row>;

    static constexpr int kPractyxPlaylistRowHeight = 22;
    static constexpr int kRowHeight = 44;

    explicit MediaSearchViewController(std::shared_ptr<CVLMediaController> mediaController);
    ~MediaSearchViewController() override;

    [[nodiscard]] std::shared_ptr<CVLMediaController> cvlMediaController() const { return m_mediaController; }
    void setDelegate(const std::weak_ptr<MediaSearchSelectionProtocol> &delegate) { m_delegate = delegate; }
    // Whether the program's own songs and playlists are searched too.
    [[nodiscard]] bool allowsPractyxLibraryResults() const { return m_allowsPractyxLibraryResults; }
    void setAllowsPractyxLibraryResults(bool allows) { m_allowsPractyxLibraryResults = allows; }

    [[nodiscard]] const Rows &filteredItemsArray() const { return m_filteredItemsArray; }
    void setFilteredItemsArray(Rows rows);
    // How many searches have installed their results; what waits for one reads it.
    [[nodiscard]] quint64 installedSearchCount() const { return m_installedSearchCount; }
    QTableView *tableView();

    // A null text ends the search: the next one reads the music library
    // again; the results shown stay. Any other text is searched in the
    // background, texts in the order given, and the last one's results shown.
    void updateForFilterString(const QString &text);
    // The whole search for one text on the calling thread: what the
    // background work runs. Only on the background queue (or where nothing
    // else searches).
    [[nodiscard]] Rows resultsForFilterString(const QString &text);

    // 22 points for an own playlist's row, 44 for any other (past the end too).
    [[nodiscard]] int heightOfRow(int row) const;
    // The first of the rows counts; a header (or no row) sends nothing.
    void selectedObjectsDidChange(const QList<int> &rows);

    // ---- the groups' match templates (with $FILTER) and orders ----
    [[nodiscard]] static const pf::Predicate &tunesFilterPredicateTemplate();
    [[nodiscard]] static const pf::Predicate &playlistsFilterPredicateTemplate();
    [[nodiscard]] static const pf::Predicate &songsFilterPredicateTemplate();
    [[nodiscard]] static const pf::Predicate &albumsFilterPredicateTemplate();
    [[nodiscard]] static const pf::Predicate &artistsFilterPredicateTemplate();

protected:
    void loadView() override;

private:
    // One candidate: the values its group's template and order read, and the object.
    struct Candidate {
        QVariantMap values;
        pf::ObjectRef object;
    };
    static void addFilteredItems(const QList<Candidate> &candidates, const pf::Predicate &predicateTemplate,
                                 const QList<pf::SortDescriptor> &sortDescriptors, const QString &headerName,
                                 CellType cellType, const QString &filterString, Rows &rows);
    void addFilteredTunesItems(const QString &text, Rows &rows);
    void addFilteredPractyxPlaylistItems(const QString &text, Rows &rows);
    void addFilteredSongs(const QString &text, Rows &rows);
    void addFilteredPlaylists(const QString &text, Rows &rows);
    void addFilteredAlbums(const QString &text, Rows &rows);
    void addFilteredArtists(const QString &text, Rows &rows);
    void dropQueries();
    void applyRowHeights();

    std::shared_ptr<CVLMediaController> m_mediaController;
    std::weak_ptr<MediaSearchSelectionProtocol> m_delegate;
    bool m_allowsPractyxLibraryResults = true;
    Rows m_filteredItemsArray;
    quint64 m_installedSearchCount = 0;
    QPointer<QTableView> m_tableView;
    MediaSearchResultsModel *m_model = nullptr;
    // Touched on the background queue only.
    std::shared_ptr<CVLIMediaQuery> m_songsQuery;
    std::shared_ptr<CVLIMediaQuery> m_playlistsQuery;
    std::shared_ptr<CVLIMediaQuery> m_albumsQuery;
    std::shared_ptr<CVLIMediaQuery> m_artistsQuery;
    // What the groups read of each query's objects, made with the query and dropped with it.
    std::optional<QList<Candidate>> m_songCandidates;
    std::optional<QList<Candidate>> m_playlistCandidates;
    std::optional<QList<Candidate>> m_albumCandidates;
    std::optional<QList<Candidate>> m_artistCandidates;
};
