/*
 * Lists the observable keys of three small record classes and builds the status record. The key
 * names match those the setters pass to changeValue, so a property is read and announced under one
 * name.
 */
#include "CVLRecords.h"

const pf::KeyTable &CVLMessageHolder::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("title", &CVLMessageHolder::title, &CVLMessageHolder::setTitle)
                                          .add("message", &CVLMessageHolder::message, &CVLMessageHolder::setMessage);
    return table;
}

const pf::KeyTable &CVLNameValue::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("name", &CVLNameValue::name, &CVLNameValue::setName)
                                          .add("value", &CVLNameValue::value, &CVLNameValue::setValue);
    return table;
}

// The start time is taken here, in UTC, and not passed in. The album art and updated timestamp
// begin empty and are filled in through their setters.
CVLStatus::CVLStatus(const QVariant &persistentID, qint32 code, const QString &statusText, const QVariant &statusImage)
    : m_persistentID(persistentID), m_code(code), m_statusText(statusText), m_statusImage(statusImage),
      m_queryStartedTimestamp(QDateTime::currentDateTimeUtc())
{
}

const pf::KeyTable &CVLStatus::classKeyTable()
{
    // The first five keys have no setter because their fields are const after construction; the
    // last two can be written and observed.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("persistentID", &CVLStatus::persistentID)
            .add("code", &CVLStatus::code)
            .add("statusText", &CVLStatus::statusText)
            .add("statusImage", &CVLStatus::statusImage)
            .add("queryStartedTimestamp", &CVLStatus::queryStartedTimestamp)
            .add("albumArtImage", &CVLStatus::albumArtImage, &CVLStatus::setAlbumArtImage)
            .add("updatedTimestamp", &CVLStatus::updatedTimestamp, &CVLStatus::setUpdatedTimestamp);
    return table;
}
