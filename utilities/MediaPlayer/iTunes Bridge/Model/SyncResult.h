#pragma once
// What one sync of the music library ended with: when it ran and the errors
// its phases collected. Fixed once made, so observers may keep it.
#include "CVLIMediaPlayer.h"
#include "Error.h"
#include "Object.h"

#include <QDateTime>
#include <QList>

class CVLIMEDIAPLAYER_EXPORT SyncResult : public pf::Object {
public:
    SyncResult(QDateTime timeStarted, QDateTime timeCompleted, QList<pf::Error> errors);

    // Empty, never missing, when the sync had no error.
    const QList<pf::Error> &errors() const { return m_errors; }
    QDateTime timeStarted() const { return m_timeStarted; }
    QDateTime timeCompleted() const { return m_timeCompleted; }

private:
    const QDateTime m_timeStarted;
    const QDateTime m_timeCompleted;
    const QList<pf::Error> m_errors;
};
