#pragma once
// One entry of the library manager's artists: a name and an artwork slot.
#include "CVLIMediaPlayer.h"

#include <QString>
#include <QVariant>

class CVLIMEDIAPLAYER_EXPORT CVLArtist {
public:
    explicit CVLArtist(const QString &name) : m_name(name) {}
    CVLArtist() = delete;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QVariant artwork() const { return m_artwork; }
    void setArtwork(const QVariant &artwork) { m_artwork = artwork; }

private:
    QString m_name;
    QVariant m_artwork;
};
