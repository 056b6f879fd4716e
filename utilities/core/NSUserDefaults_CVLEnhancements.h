#pragma once
// Additions to the user defaults: the short support log of import problems, the
// defaults schema version, tolerant reads, a colour and the first-launch date.
// The instance operations take the defaults as their first argument; any
// defaults type with objectForKey, setObject(value, key), removeObjectForKey and
// synchronize will do.
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QVariant>

namespace pf {
class CloudKeyValueStore;
}

namespace NSUserDefaults_CVLEnhancements {

inline const QString kCVLPractyxSupportTextKey = QStringLiteral("CVLPractyxSupportTextKey");
inline const QString kCVLNSUserDefaultsVersionKey = QStringLiteral("CVLNSUserDefaultsVersionKey");
inline const QString kITunesPlaylistsViewControllerSortDescriptorsKey =
    QStringLiteral("ITunesPlaylistsViewControllerSortDescriptorsKey");
inline const QString kDateOfFirstLaunchKey = QStringLiteral("dateOfFirstLaunchKey");
constexpr qint64 kCurrentDefaultsVersion = 4;
constexpr qsizetype kMaximumSupportTextEntries = 10;

// The platform's boolean reading of a stored object: numbers are true when not
// zero, texts when they start (after blanks, a sign and zeros) with Y, y, T, t or 1–9.
bool boolValue(const QVariant &value);
// The platform's integer reading of a stored object (texts are parsed).
qint64 integerValue(const QVariant &value);

// The date of the first launch on any of the user's machines, kept in the cloud
// key-value store; stored now when there is none.
QDateTime dateOfFirstLaunch();
QDateTime dateOfFirstLaunch(pf::CloudKeyValueStore &store);

template <class Defaults> bool boolForKey(Defaults &self, const QString &key, bool defaultValue)
{
    const QVariant value = self.objectForKey(key);
    return value.isValid() ? boolValue(value) : defaultValue;
}

// ---- the support log: at most ten lines, oldest first ----

template <class Defaults> QStringList practyxSupportTextArray(Defaults &self)
{
    QStringList lines;
    const QVariant stored = self.objectForKey(kCVLPractyxSupportTextKey);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return lines;
    for (const QVariant &line : stored.toList()) {
        if (line.typeId() == QMetaType::QString)
            lines.append(line.toString());
    }
    return lines;
}

template <class Defaults> void appendPractyxSupportText(Defaults &self, const QString &text)
{
    if (NSString_CVLDrawing::isBlankString(text))
        return;
    QStringList lines = practyxSupportTextArray(self);
    lines.append(text);
    while (lines.size() > kMaximumSupportTextEntries)
        lines.removeFirst();
    self.setObject(QVariant(QVariantList(lines.cbegin(), lines.cend())), kCVLPractyxSupportTextKey);
    self.synchronize();
}

// The log's lines joined by ", "; null when there are none.
template <class Defaults> QString practyxSupportText(Defaults &self)
{
    const QStringList lines = practyxSupportTextArray(self);
    return lines.isEmpty() ? QString() : lines.join(QStringLiteral(", "));
}

template <class Defaults> void removePractyxSupportText(Defaults &self)
{
    self.removeObjectForKey(kCVLPractyxSupportTextKey);
}

// ---- the defaults schema ----

template <class Defaults> void resetPlaylistTableViewDefaults(Defaults &self)
{
    self.removeObjectForKey(kITunesPlaylistsViewControllerSortDescriptorsKey);
    self.setObject(QVariant(kCurrentDefaultsVersion), kCVLNSUserDefaultsVersionKey);
}

// Brings defaults written by older versions up to the current schema.
template <class Defaults> void performNSUserDefaultMigrations(Defaults &self)
{
    if (integerValue(self.objectForKey(kCVLNSUserDefaultsVersionKey)) < kCurrentDefaultsVersion)
        resetPlaylistTableViewDefaults(self);
}

// The same on the standard user defaults.
void performNSUserDefaultMigrations();

// ---- colours, kept as keyed archives of their "#AARRGGBB" name ----

template <class Defaults> void cvlSetColor(Defaults &self, const QColor &color, const QString &key)
{
    self.setObject(QVariant(NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(color.name(QColor::HexArgb))),
                   key);
}

template <class Defaults> QColor cvlColorForKey(Defaults &self, const QString &key)
{
    const QVariant data = self.objectForKey(key);
    if (data.typeId() != QMetaType::QByteArray)
        return QColor();
    const QVariant name = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(data.toByteArray());
    return name.typeId() == QMetaType::QString ? QColor(name.toString()) : QColor();
}

} // namespace NSUserDefaults_CVLEnhancements
