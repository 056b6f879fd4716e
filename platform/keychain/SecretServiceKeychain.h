#pragma once
// The system keyring through QtKeychain (the Secret Service on this
// desktop). One job runs at a time, in the order of the calls. The library's
// insecure fallback, which would put secrets in a settings file, stays off.
#include "Keychain.h"

#include <deque>

namespace pf::keychain {

class SecretServiceKeychain : public Keychain {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;

    void read(const QString &service, const QString &account, ReadCompletion done) override;
    void write(const QString &service, const QString &account, const QString &secret, WriteCompletion done) override;
    void remove(const QString &service, const QString &account, WriteCompletion done) override;
    [[nodiscard]] Availability availability() const override { return *m_availability; }

private:
    // A job to start; it calls `next` once it has answered.
    using Step = std::function<void(std::function<void()> next)>;
    void enqueue(Step step);
    void runNext();

    std::deque<Step> m_steps;
    bool m_running = false;
    // Shared with the jobs' answers, which may come after this object is gone.
    std::shared_ptr<Availability> m_availability = std::make_shared<Availability>(Availability::Unknown);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pf::keychain
