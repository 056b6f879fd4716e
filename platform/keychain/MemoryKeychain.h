#pragma once
// A keyring held in memory, for tests and for what must not reach the
// system's: answers like the real one, later and in order.
#include "Keychain.h"

#include <QMap>
#include <QPair>

namespace pf::keychain {

class MemoryKeychain : public Keychain {
public:
    using Items = QMap<QPair<QString, QString>, QString>; // (service, account) to secret

    void read(const QString &service, const QString &account, ReadCompletion done) override;
    void write(const QString &service, const QString &account, const QString &secret, WriteCompletion done) override;
    void remove(const QString &service, const QString &account, WriteCompletion done) override;
    [[nodiscard]] Availability availability() const override;

    // What it holds now, including writes whose answers are still to come.
    [[nodiscard]] Items items() const { return m_items; }
    [[nodiscard]] Items itemsOfService(const QString &service) const;
    void setItems(Items items) { m_items = std::move(items); }
    // Acts as a session without a keyring: every call answers Unavailable.
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    // The calls made so far (reads, writes and deletes).
    [[nodiscard]] int callCount() const { return m_calls; }

private:
    Items m_items;
    bool m_unavailable = false;
    bool m_answered = false;
    int m_calls = 0;
};

} // namespace pf::keychain
