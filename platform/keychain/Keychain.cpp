/*
 * Keeps the program's one keyring in a single slot: the getter fills it on first use, the setter
 * swaps it, and both reach it through the same thread-checked accessor.
 */
#include "Keychain.h"

#include "Assert.h"
#include "SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QThread>

namespace pf::keychain {

Keychain::~Keychain() = default;

namespace {

std::shared_ptr<Keychain> &installed()
{
    static std::shared_ptr<Keychain> keychain;
    // The keyring's answers come on the main thread's event loop.
    PF_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
              "the keyring is used from the main thread only");
    return keychain;
}

} // namespace

std::shared_ptr<Keychain> sharedKeychain()
{
    auto &keychain = installed();
    if (!keychain)
        keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

std::shared_ptr<Keychain> installKeychain(std::shared_ptr<Keychain> keychain)
{
    // Empties the slot first, so an empty `keychain` makes the next sharedKeychain() build the
    // system's again.
    std::shared_ptr<Keychain> previous = std::move(installed());
    installed() = std::move(keychain);
    return previous;
}

} // namespace pf::keychain
