#pragma once
// Progress of a running sync: which phase, how far, and the entry at hand.
// Fixed once made.
#include "CVLIMediaPlayer.h"
#include "Object.h"

#include <QString>

// The phase names; the program uses them as keys of its progress texts.
struct CVLIMEDIAPLAYER_EXPORT SyncEventName {
    static QString SyncingPlaylists() { return QStringLiteral("Playlists"); }
    static QString SyncingMediaItems() { return QStringLiteral("Tunes"); }
};

class CVLIMEDIAPLAYER_EXPORT CVLSyncEvent : public pf::Object {
public:
    // `title` null: the phase names no entry (the item phase never does).
    CVLSyncEvent(QString eventName, qint64 total, qint64 current, QString title = QString());

    QString eventName() const { return m_eventName; }
    QString title() const { return m_title; }
    qint64 total() const { return m_total; }
    // 1-based.
    qint64 current() const { return m_current; }
    qint64 remaining() const { return m_total - m_current; }
    // current / total; 0 for an empty phase.
    float percentageComplete() const;

private:
    const QString m_eventName;
    const QString m_title;
    const qint64 m_total;
    const qint64 m_current;
};
