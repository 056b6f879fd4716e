#pragma once
// The Get Info window in its least form: the shown song's title, artist,
// album, file and a summary of its settings, read-only. Main thread only.
#include "Controllers.h"

#include <QList>
#include <QPointer>

#include <memory>

class AudioPlaybackController;
class CVLMediaItemLocalData;
class QFormLayout;
class QLabel;

class MacGetInfoWindowController : public pf::ui::WindowController {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    explicit MacGetInfoWindowController(std::shared_ptr<AudioPlaybackController> playback);

    QList<Song> mediaItems() const { return m_songs; }
    void setMediaItems(const QList<Song> &songs);
    int selectedItemIndex() const { return m_selected; }
    void setSelectedItemIndex(int index);
    // The value shown in a row: "title", "artist", "album", "file", "settings".
    QString shownValue(const QString &row);

protected:
    void loadWindow() override;

private:
    void refresh();
    std::shared_ptr<AudioPlaybackController> m_playback;
    QList<Song> m_songs;
    int m_selected = 0;
    QPointer<QLabel> m_title, m_artist, m_album, m_file, m_settings;
};
