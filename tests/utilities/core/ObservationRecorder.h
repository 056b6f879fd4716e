#pragma once
// Records the change records an object receives, for tests of announcements.
#include "Object.h"

#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

struct RecordedChange {
    QString keyPath;
    QVariantMap change;
    bool prior() const { return change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool(); }
};

class ObservationRecorder : public pf::Object {
public:
    static std::shared_ptr<ObservationRecorder> create() { return std::make_shared<ObservationRecorder>(); }

    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        std::lock_guard lock(m_lock);
        m_changes.push_back({keyPath, change});
    }

    // Key paths of the records after a change (not the prior ones), in order.
    QStringList keyPaths()
    {
        std::lock_guard lock(m_lock);
        QStringList out;
        for (const auto &c : m_changes)
            if (!c.prior())
                out << c.keyPath;
        return out;
    }
    std::vector<RecordedChange> changes()
    {
        std::lock_guard lock(m_lock);
        return m_changes;
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_changes.clear();
    }

private:
    std::mutex m_lock;
    std::vector<RecordedChange> m_changes;
};
