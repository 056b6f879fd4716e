#include "Keychain.h"

#include "SecretServiceKeychain.h"

namespace pf::keychain {

Keychain::~Keychain() = default;

namespace {

std::shared_ptr<Keychain> &installed()
{
    static std::shared_ptr<Keychain> keychain;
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
    std::shared_ptr<Keychain> previous = std::move(installed());
    installed() = std::move(keychain);
    return previous;
}

} // namespace pf::keychain
