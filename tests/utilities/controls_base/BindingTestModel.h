/*
 * Holds a set of string keys fixed at construction, with their values in hash tables behind one
 * mutex. The constructor registers a getter and a setter for each key in a table owned by the
 * object, so access by key ends in get and set. Each set also counts the write and records the
 * calling thread, which tests can query afterwards.
 */
#pragma once
// A model object for binding tests: any number of QVariant keys, set through
// key-value coding and announced, plus a refusal rule for validation.
#include "Object.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

namespace bindingtest {

class Model : public pf::Object {
public:
    explicit Model(QStringList keys = {QStringLiteral("value"), QStringLiteral("enabled"), QStringLiteral("text")})
        : m_table(pf::KeyTable::extending(pf::Object::classKeyTable()))
    {
        for (const QString &key : keys) {
            // The lambdas capture key by value because they stay in the table after the loop has
            // ended.
            m_table.addEntry(
                key, [key](const pf::Object &o) { return static_cast<const Model &>(o).get(key); },
                [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                    static_cast<Model &>(o).set(key, v);
                    return {};
                });
        }
    }
    const pf::KeyTable &keyTable() const override { return m_table; }

    QVariant get(const QString &key) const
    {
        const std::lock_guard guard(m_lock);
        return m_values.value(key);
    }
    void set(const QString &key, const QVariant &value)
    {
        // The lock covers just the store inside the callable. std::mutex is not recursive, so an
        // observer calling get on this thread while the lock was held would deadlock.
        changeValueForKey(key, [&] {
            const std::lock_guard guard(m_lock);
            m_values.insert(key, value);
            ++m_writes[key];
            m_writeThreads[key] = QThread::currentThread();
        });
    }
    int writes(const QString &key) const
    {
        const std::lock_guard guard(m_lock);
        return m_writes.value(key);
    }
    QThread *lastWriteThread(const QString &key) const
    {
        const std::lock_guard guard(m_lock);
        return m_writeThreads.value(key);
    }

    // Refuses values for which the rule answers false.
    std::function<bool(const QString &key, const QVariant &)> accept;
    pf::Status validateValueForKey(QVariant &value, const QString &key) override
    {
        // With no rule set, every value passes. set does not consult the rule.
        if (accept && !accept(key, value))
            return pf::Error::make(QStringLiteral("BindingTest"), 7, QStringLiteral("not accepted"));
        return {};
    }

private:
    pf::KeyTable m_table;
    mutable std::mutex m_lock;
    QHash<QString, QVariant> m_values;
    QHash<QString, int> m_writes;
    QHash<QString, QThread *> m_writeThreads;
};

} // namespace bindingtest
