#pragma once
// Typed settings: a registration domain (defaults given at start, never
// stored) under a persistent domain kept in one file in the config directory.
// Values are property-list values: bool, 64-bit integer, double, string, data
// (QByteArray), date (QDateTime, UTC) and lists and maps of these.
#include "Object.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace pf {

// Posted (sender: the defaults object) on the changing thread after a change of
// what objectForKey answers for some key.
inline const QString kUserDefaultsDidChangeNotification = QStringLiteral("UserDefaultsDidChangeNotification");
inline const QString kUserDefaultsErrorDomain = QStringLiteral("PFUserDefaultsErrorDomain");

class UserDefaults : public Object {
public:
    // The program's defaults, kept in standardFilePath(); created once, never destroyed.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // <config>/Practyx/defaults.plist (XDG config directory).
    static QString standardFilePath();
    // Defaults kept in another file (read now, if it exists).
    static std::shared_ptr<UserDefaults> create(const QString &filePath);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    // The stored value, else the registered one, else nil.
    QVariant objectForKey(const QString &key) const;
    // Typed reads with the usual fallbacks: absent or unsuitable values give
    // false, 0, an empty string, list, map or data. A stored value that is no
    // yes or no (a list, map, data or date) reads as the registered one.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    float floatForKey(const QString &key) const { return float(doubleForKey(key)); }
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QUrl urlForKey(const QString &key) const;

    // Stores a property-list value (nil removes the key). Anything else is
    // refused, logged, and answered with false.
    bool setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(value, key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void setFloat(float value, const QString &key) { setObject(double(value), key); }
    void setURL(const QUrl &url, const QString &key);
    void removeObjectForKey(const QString &key) { setObject(QVariant(), key); }

    // Adds to the registration domain (later registrations of a key win).
    void registerDefaults(const QVariantMap &defaults);
    // Both domains merged, stored values winning.
    QVariantMap dictionaryRepresentation() const;
    // The stored values only.
    QVariantMap persistentDomain() const;

    // Writes pending changes to the file at once, atomically and durably (the
    // file is either the old one or the new one, also after a power cut).
    // Changes are also written shortly after they are made while the Qt event
    // loop runs, and on destruction. A file that was read and found malformed
    // is renamed aside first (".unreadable", ".unreadable-2", ...); a file that
    // could not be read at all is never written over: its changes stay in
    // memory and this answers false.
    bool synchronize();

    // Key-value coding and observation: every defaults key is a key.
    Result<QVariant> valueForUndefinedKey(const QString &key) const override;
    Status setValueForUndefinedKey(const QString &key, const QVariant &value) override;

    // Whether `value` can be stored (property-list types only).
    static bool isPropertyList(const QVariant &value);
    // Whether two answers of objectForKey are the same setting (the rule for
    // announcing a change): numbers compare by value whatever their kind.
    static bool isSameSetting(const QVariant &a, const QVariant &b);

    // The file format, public for tools and tests: an XML property list.
    static QByteArray encode(const QVariantMap &domain);
    static Result<QVariantMap> decode(const QByteArray &bytes);

private:
    explicit UserDefaults(const QString &filePath);
    void load();
    void keepFileUnwritten(const QString &why);
    void scheduleSave();

    const QString m_filePath;
    mutable std::mutex m_mutex;
    QVariantMap m_persistent;   // guarded by m_mutex
    QVariantMap m_registration; // guarded by m_mutex
    bool m_dirty = false;       // guarded by m_mutex
    bool m_fileKept = false;    // guarded by m_mutex; the file could not be read
    bool m_saveScheduled = false;
};

} // namespace pf
