#pragma once
// Small records with readable and writable (observable) properties and no behaviour.
#include "Object.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// A title and message pair filled in while songs or playlists are deleted.
class CVLMessageHolder : public pf::Object {
public:
    PF_KEY_TABLE
    QString title() const { return m_title; }
    void setTitle(const QString &title) { changeValue("title", m_title, title); }
    QString message() const { return m_message; }
    void setMessage(const QString &message) { changeValue("message", m_message, message); }

private:
    QString m_title;
    QString m_message;
};

// One name and value slot.
class CVLNameValue : public pf::Object {
public:
    PF_KEY_TABLE
    QString name() const { return m_name; }
    void setName(const QString &name) { changeValue("name", m_name, name); }
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value) { changeValue("value", m_value, value); }

private:
    QString m_name;
    QVariant m_value;
};

// A status entry of a media item. Made only with all of its fixed fields
// (initWithPersistentID:code:statusText:statusImage:).
class CVLStatus : public pf::Object {
public:
    PF_KEY_TABLE
    CVLStatus(const QVariant &persistentID, qint32 code, const QString &statusText, const QVariant &statusImage);
    CVLStatus() = delete;

    QVariant persistentID() const { return m_persistentID; }
    qint32 code() const { return m_code; }
    QString statusText() const { return m_statusText; }
    QVariant statusImage() const { return m_statusImage; }
    QDateTime queryStartedTimestamp() const { return m_queryStartedTimestamp; }
    QVariant albumArtImage() const { return m_albumArtImage; }
    void setAlbumArtImage(const QVariant &image) { changeValue("albumArtImage", m_albumArtImage, image); }
    QDateTime updatedTimestamp() const { return m_updatedTimestamp; }
    void setUpdatedTimestamp(const QDateTime &timestamp)
    {
        changeValue("updatedTimestamp", m_updatedTimestamp, timestamp);
    }

private:
    const QVariant m_persistentID;
    const qint32 m_code;
    const QString m_statusText;
    const QVariant m_statusImage;
    const QDateTime m_queryStartedTimestamp;
    QVariant m_albumArtImage;
    QDateTime m_updatedTimestamp;
};
