#pragma once
// The system keyring through QtKeychain (the Secret Service on this
// desktop). One job runs at a time, in the order of the calls. The library's
// insecure fallback, which would put secrets in a settings file, stays off.
// A session bus without a keyring service lets a job wait for the bus's own
// time-out (25 s): until the keyring has answered once, a job that takes
// longer than the answer time limit, or fails, is taken as "no keyring",
// and the calls behind it answer so at once. A later answer of that job
// makes it available again.
#include "Keychain.h"

#include <chrono>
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

    static constexpr std::chrono::milliseconds kDefaultAnswerTimeLimit{5000};
    void setAnswerTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    // A job to start; it calls `next` once it has answered.
    using Step = std::function<void(std::function<void()> next)>;
    void enqueue(Step step);
    void runNext();

    std::deque<Step> m_steps;
    bool m_running = false;
    std::chrono::milliseconds m_timeLimit = kDefaultAnswerTimeLimit;
    // Shared with the jobs' answers, which may come after this object is gone.
    std::shared_ptr<Availability> m_availability = std::make_shared<Availability>(Availability::Unknown);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pf::keychain
