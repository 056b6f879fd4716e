#pragma once
// One entry of the library manager's albums: a name, its artist, a count and
// an artwork slot.
#include "CVLIMediaPlayer.h"

#include <QString>
#include <QVariant>

class CVLIMEDIAPLAYER_EXPORT CVLAlbum {
public:
    explicit CVLAlbum(const QString &name, const QString &artist = {}, qint64 count = 1)
        : m_name(name), m_artist(artist), m_count(count)
    {
    }
    CVLAlbum() = delete;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString artist() const { return m_artist; }
    void setArtist(const QString &artist) { m_artist = artist; }
    qint64 count() const { return m_count; }
    void setCount(qint64 count) { m_count = count; }
    QVariant artwork() const { return m_artwork; }
    void setArtwork(const QVariant &artwork) { m_artwork = artwork; }

private:
    QString m_name;
    QString m_artist;
    qint64 m_count;
    QVariant m_artwork;
};
