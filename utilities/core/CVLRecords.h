#pragma once
// Small records with readable and writable properties and no behaviour.
#include <QDateTime>
#include <QString>
#include <QVariant>

// A title and message pair filled in while songs or playlists are deleted.
class CVLMessageHolder {
public:
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString message() const { return m_message; }
    void setMessage(const QString &message) { m_message = message; }

private:
    QString m_title;
    QString m_message;
};

// One name and value slot.
class CVLNameValue {
public:
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value) { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};

// A status entry of a media item. Made only with all of its fixed fields.
class CVLStatus {
public:
    CVLStatus(const QVariant &persistentID, qint32 code, const QString &statusText, const QVariant &statusImage)
        : m_persistentID(persistentID), m_code(code), m_statusText(statusText), m_statusImage(statusImage),
          m_queryStartedTimestamp(QDateTime::currentDateTimeUtc())
    {
    }
    CVLStatus() = delete;

    QVariant persistentID() const { return m_persistentID; }
    qint32 code() const { return m_code; }
    QString statusText() const { return m_statusText; }
    QVariant statusImage() const { return m_statusImage; }
    QDateTime queryStartedTimestamp() const { return m_queryStartedTimestamp; }
    QVariant albumArtImage() const { return m_albumArtImage; }
    void setAlbumArtImage(const QVariant &image) { m_albumArtImage = image; }
    QDateTime updatedTimestamp() const { return m_updatedTimestamp; }
    void setUpdatedTimestamp(const QDateTime &timestamp) { m_updatedTimestamp = timestamp; }

private:
    QVariant m_persistentID;
    qint32 m_code;
    QString m_statusText;
    QVariant m_statusImage;
    QDateTime m_queryStartedTimestamp;
    QVariant m_albumArtImage;
    QDateTime m_updatedTimestamp;
};
