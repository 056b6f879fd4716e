#pragma once
// Secrets in the system keyring: generic-password items named by a service
// and an account. Every call answers later, on the thread's event loop, in
// the order the calls were made, so a read after a write sees the write.
// Nothing here ever writes a secret to a plain file: without a keyring the
// calls fail and the caller keeps what it has for this run only.
#include <QString>

#include <functional>
#include <memory>

namespace pf::keychain {

enum class Outcome {
    Done,        // read, stored or deleted
    NotFound,    // no such item (a delete of a missing item is Done)
    Unavailable, // no keyring to ask
    Failed,      // the keyring refused or broke
};

enum class Availability {
    Unknown,     // nothing asked yet
    Available,   // a call has been answered
    Unavailable, // there is no keyring (no backend, no session bus)
};

using ReadCompletion = std::function<void(Outcome outcome, const QString &secret)>;
using WriteCompletion = std::function<void(Outcome outcome)>;

class Keychain {
public:
    virtual ~Keychain();

    virtual void read(const QString &service, const QString &account, ReadCompletion done) = 0;
    virtual void write(const QString &service, const QString &account, const QString &secret, WriteCompletion done) = 0;
    virtual void remove(const QString &service, const QString &account, WriteCompletion done) = 0;
    [[nodiscard]] virtual Availability availability() const = 0;
};

// The keyring the program uses: the system's (the Secret Service) unless one
// was installed. Main thread only.
[[nodiscard]] std::shared_ptr<Keychain> sharedKeychain();
// Puts `keychain` in place of the shared one (none: back to the system's)
// and answers the one it replaces.
std::shared_ptr<Keychain> installKeychain(std::shared_ptr<Keychain> keychain);

} // namespace pf::keychain
