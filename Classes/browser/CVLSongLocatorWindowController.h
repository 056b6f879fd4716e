#pragma once
// The sheet that offers replacements for a song whose source is gone: the
// song's values and status, the music-library items the bridge recommends,
// and the ways on ("Use Suggested", "Locate iTunes", "Locate Filesystem",
// "Cancel"). The relinking itself is the song library's.
#include "CVLRelinkSheetParts.h"
#include "Controllers.h"

#include <QString>
#include <QVariant>

#include <memory>

class CVLIMediaItem;
class CVLMediaController;
class CVLMediaItemLocalData;
class QLabel;
class QPushButton;
class QTableWidget;

class CVLSongLocatorWindowController : public pf::ui::WindowController {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using MediaItem = std::shared_ptr<CVLIMediaItem>;

    // The recommendations are taken once, here.
    CVLSongLocatorWindowController(const std::shared_ptr<CVLMediaController> &library, const Song &mild);

    QList<MediaItem> findRecommendedSongs(const Song &song);

    Song mild() const { return m_mild; }
    QList<MediaItem> recommendedSongs() const { return m_recommendedSongs; }
    MediaItem selectedMPMediaItem() const { return m_selectedMPMediaItem; }
    bool isITunesLibraryAvailable() const { return m_isITunesLibraryAvailable; }

    // The table's data.
    int numberOfRowsInTableView() const { return int(m_recommendedSongs.size()); }
    QVariant objectValueForTableColumn(const QString &identifier, int row) const;

    // The table's action: a row of the list becomes the selection; anything
    // else keeps the one there was.
    void click(int row);
    void doubleClick();
    // The buttons.
    void useRecommended();
    void locateITunes();
    void locateFilesystem();
    void cancel();

    // The window's parts, for whoever drives it.
    QTableWidget *tableView() const { return m_tableView; }
    QLabel *songTitleTextField() const { return m_values.title; }
    QLabel *songAlbumTextField() const { return m_values.album; }
    QLabel *songArtistTextField() const { return m_values.artist; }
    QLabel *durationTextField() const { return m_values.duration; }
    QLabel *mildStatusTextField() const { return m_status; }
    QPushButton *useSuggestedButton() const { return m_useSuggested; }
    QPushButton *locateITunesButton() const { return m_locateITunes; }
    QPushButton *locateFilesystemButton() const { return m_locateFilesystem; }
    QPushButton *cancelButton() const { return m_cancel; }

    static const QStringList &columnIdentifiers();

protected:
    void loadWindow() override;

private:
    void endSheet(int response);

    std::weak_ptr<CVLMediaController> m_library;
    Song m_mild;
    QList<MediaItem> m_recommendedSongs;
    MediaItem m_selectedMPMediaItem;
    bool m_isITunesLibraryAvailable = false;
    QTableWidget *m_tableView = nullptr;
    CVLRelinkSheetParts::SongValueFields m_values;
    QLabel *m_status = nullptr;
    QPushButton *m_useSuggested = nullptr;
    QPushButton *m_locateITunes = nullptr;
    QPushButton *m_locateFilesystem = nullptr;
    QPushButton *m_cancel = nullptr;
};
