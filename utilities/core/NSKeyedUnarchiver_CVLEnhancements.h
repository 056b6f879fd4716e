#pragma once
// Keyed archives (the object-graph form on a binary property list) that come from
// outside the process: pasteboard contents, backup documents, queued events.
// Only plain values are decoded — numbers, texts, data, dates, lists, dictionaries
// with text keys and the null placeholder — so an archive cannot choose what gets
// built. Anything else, damage, or an archive beyond the limits gives none. The
// property list is read without recursion and without copying shared entries, so
// the limits hold before anything large is built.
#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// An instance of one of the program's own classes inside a keyed archive: its
// fields by key, those stored as references to objects apart from those
// stored in place (integers, booleans, reals).
struct CVLKeyedInstance {
    QString className;
    QVariantMap objects;
    QVariantMap scalars;
};
Q_DECLARE_METATYPE(CVLKeyedInstance)

namespace NSKeyedUnarchiver_CVLEnhancements {

// Classes beyond the plain values that one reading accepts, by name, each
// with the fields read from it. "NSURL" reads as a QUrl (an absolute address
// without a base); every other class as a CVLKeyedInstance.
using AllowedClasses = QHash<QString, QStringList>;

// Limits on what one archive may cost.
constexpr qint64 kMaximumArchiveBytes = 64 * 1024 * 1024;
constexpr quint64 kMaximumArchiveObjects = 1'000'000; // entries of the property list
constexpr int kMaximumNestingDepth = 128;
// What the decoded value expands to, an entry the archive refers to several
// times counted each time: values, and bytes of text and data.
constexpr qint64 kMaximumDecodedValues = 1'000'000;
constexpr qint64 kMaximumDecodedBytes = 256 * 1024 * 1024;

// The limits together, for the few archives that are known to be larger
// (backups of whole libraries): such a caller raises them, never drops them.
struct Limits {
    qint64 archiveBytes = kMaximumArchiveBytes;
    quint64 archiveObjects = kMaximumArchiveObjects;
    int nestingDepth = kMaximumNestingDepth;
    qint64 decodedValues = kMaximumDecodedValues;
    qint64 decodedBytes = kMaximumDecodedBytes;
};

// The archive's root value, or an invalid QVariant (none).
QVariant cvlSafeUnarchiveObjectWithData(const QByteArray &data);
QVariant cvlSafeUnarchiveObjectWithFile(const QString &path);
QVariant cvlSafeUnarchiveObjectWithData(const QByteArray &data, const Limits &limits);
QVariant cvlSafeUnarchiveObjectWithFile(const QString &path, const Limits &limits);
QVariant cvlSafeUnarchiveObjectWithFile(const QString &path, const Limits &limits, const AllowedClasses &classes);

} // namespace NSKeyedUnarchiver_CVLEnhancements

namespace NSKeyedArchiver_CVLEnhancements {

// The keyed archive of a plain value (the types the decoder accepts, and
// QUrl and CVLKeyedInstance, which read back only where their classes are
// allowed); an empty
// QByteArray when the value holds anything else or more than the decoder's
// limits take, so that what is written always reads back. Unsigned numbers
// above the signed range read back unsigned.
QByteArray archivedDataWithRootObject(const QVariant &rootObject);
// The same against other limits, the ones the reader will be given.
QByteArray archivedDataWithRootObject(const QVariant &rootObject,
                                      const NSKeyedUnarchiver_CVLEnhancements::Limits &limits);

} // namespace NSKeyedArchiver_CVLEnhancements
