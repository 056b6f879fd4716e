/*
 * Keeps the one signed-in user of the account service: restores it from the keyring, changes it by
 * requests through CVLOrbKit and announces changes by notification. A load reads each keyring
 * account and builds the user after the last answer. A login or sign-up fills a user from the JSON
 * reply, makes it current, saves it and posts it. The shared State carries a generation number
 * that is raised whenever the current user is replaced or dropped, so late keyring answers are
 * thrown away. Users must be owned by a shared_ptr, because requests and notifications take
 * shared_from_this().
 */
#include "CVLOrbUser.h"

#include "CVLDevice.h"
#include "CVLFileManager.h"
#include "CVLOrbKit.h"
#include "CVLUUID.h"
#include "Keychain.h"
#include "Log.h"
#include "NSString_CVLDrawing.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

// All reads, writes and removals here use this name, so changing it puts items already stored out
// of reach.
const QString CVLOrbUser::kKeychainService = QStringLiteral("corvella.practyx.mac.promo.orb.CVLOrbUser");
const QString CVLOrbUser::kCVLOrbUserDidChangeNotificationKey = QStringLiteral("kCVLOrbUserDidChangeNotificationKey");
// Posted by setRepositoryURL for a real change of the address, including the change to an empty
// one in clearFields.
const QString CVLOrbUser::kCVLOrbUserRepositoryURLDidChangeNotificationKey =
    QStringLiteral("kCVLOrbUserRepositoryURLDidChangeNotificationKey");
// finishLoad posts this once when a read finds no keyring, and not again until forgetCurrentUser
// resets the flag.
const QString CVLOrbUser::kCVLOrbUserKeyringUnavailableNotificationKey =
    QStringLiteral("kCVLOrbUserKeyringUnavailableNotificationKey");
const QString CVLOrbUser::kErrorDomain = QStringLiteral("CVLOrbKit");

namespace orbuser {

// The keyring's accounts, one per stored field.
const QString kUsername = QStringLiteral("username");
// Also the parameter name in request bodies. As a keyring account it is listed just to be removed:
// saveUser passes an empty value for it and finishLoad deletes whatever it finds there.
const QString kPassword = QStringLiteral("password");
const QString kEmail = QStringLiteral("email");
const QString kObjectId = QStringLiteral("objectId");
// Doubles as the request parameter that CVLOrbKit takes out and sends as a header, so the spelling
// must match on both sides.
const QString kSessionToken = QStringLiteral("sessionToken");
// The presence of this item is the flag: saveUser stores "YES" or removes it, and finishLoad
// checks that it exists without reading its text.
const QString kIsEmailVerified = QStringLiteral("isEmailVerified");
const QString kPrivateKey = QStringLiteral("privateKey");
const QString kPublicKey = QStringLiteral("publicKey");
const QString kRepoURL = QStringLiteral("repoURL");

// The state shared by the static methods. Nothing locks it, so it has to be used from one thread,
// the main one, where CVLOrbKit's callbacks arrive.
struct State {
    std::shared_ptr<CVLOrbUser> current;
    // Raised by every change of the current user and every forgetting, so
    // that a load that finishes late does not overrule it.
    quint64 generation = 0;
    // True from the first keyring read until the last answer, or until the user is set, logged
    // out, cleared or forgotten meanwhile.
    bool loading = false;
    // Set once a read answers Unavailable, which stops further loads; forgetCurrentUser is what
    // lifts it.
    bool keyringAbsent = false;
    // Callbacks of loadCurrentUser in order of arrival. Empty functions are not added, so
    // tellWaiting can call each without a check.
    std::vector<std::function<void(std::shared_ptr<CVLOrbUser>)>> waiting;
};

State &state()
{
    static State s;
    return s;
}

// Tells those waiting for a load what it brought.
void tellWaiting(const std::shared_ptr<CVLOrbUser> &restored)
{
    // The list is moved out before anything runs: a callback may start another load, and its entry
    // must go into a fresh list rather than the one being walked.
    auto waiting = std::move(state().waiting);
    state().waiting.clear();
    for (const auto &loaded : waiting)
        loaded(restored);
}

// Announces a new current user. The object field shares ownership of the user, while sender is a
// bare pointer for comparing.
void post(const std::shared_ptr<CVLOrbUser> &user)
{
    pf::Notification notification;
    notification.name = CVLOrbUser::kCVLOrbUserDidChangeNotificationKey;
    notification.sender = user.get();
    notification.object = user;
    pf::NotificationCenter::defaultCenter().post(notification);
}

// For input refused before any request is made. The 404 is set here and does not come from the
// server.
pf::Error preconditionError(const QString &text)
{
    return pf::Error::make(CVLOrbUser::kErrorDomain, 404, text);
}

// For a reply that arrived but is no JSON object; its code 3840 sets it apart from the 404 of a
// refused precondition.
pf::Error unreadableReplyError()
{
    return pf::Error::make(CVLOrbUser::kErrorDomain, 3840,
                           QStringLiteral("The account service's answer could not be read."));
}

// The reply as a JSON object; none (and the reason) for anything else.
std::optional<QJsonObject> replyObject(const QByteArray &body)
{
    // An empty body, broken JSON and valid JSON of another kind, such as [], are all refused. An
    // empty object {} passes, and populateUser then treats every field as missing.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Later on the event loop: a precondition's failure never answers inside the call.
void later(std::function<void()> work)
{
    // The application object is the timer's context, so the work runs on its thread and is dropped
    // if the application goes away first.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

void debugLog(const QByteArray &, const CVLOrbKit::Response &, const std::optional<pf::Error> &)
{
    // A place to look at failed replies while debugging; the body may hold secrets, so nothing is logged.
}

// A failure told to a yes-or-no block later: a precondition's failure never
// answers inside the call.
void failLater(const CVLOrbUser::BoolBlock &block, const std::optional<pf::Error> &error)
{
    // Block and error are captured by copy because the caller's frame is gone when this runs.
    later([block, error] {
        if (block)
            block(false, error);
    });
}

// The failure of a request that a yes-or-no block answers.
CVLOrbKit::FailureBlock failWith(const CVLOrbUser::BoolBlock &block)
{
    return [block](const QByteArray &body, const CVLOrbKit::Response &response, const std::optional<pf::Error> &error) {
        debugLog(body, response, error);
        if (block)
            block(false, error);
    };
}

// Adds the device fields to a request's own parameters. insert replaces, so on an equal key the
// device's value wins; do not name a parameter instance_key, device or locale.
QVariantMap withDevice(QVariantMap own)
{
    const QVariantMap device = CVLOrbUser::parametersForUserKeyAndDeviceInfo();
    for (auto it = device.constBegin(); it != device.constEnd(); ++it)
        own.insert(it.key(), it.value());
    return own;
}

// Stores one field, or removes its item when the value is empty, so that no stale value from an
// earlier user survives a save. A failure is logged with the account's name and never with the
// value.
void writeItem(pf::keychain::Keychain &keychain, const QString &account, const QString &value)
{
    const auto done = [account](pf::keychain::Outcome outcome) {
        if (outcome == pf::keychain::Outcome::Failed)
            pf::log("saveUser", QStringLiteral("The keyring did not keep %1").arg(account));
    };
    if (value.isEmpty())
        keychain.remove(CVLOrbUser::kKeychainService, account, done);
    else
        keychain.write(CVLOrbUser::kKeychainService, account, value, done);
}

// Key files an older version wrote beside the keyring's items: nothing
// reads them, and a key does not belong in a plain file.
void removeKeyFiles()
{
    // Without an offline directory the folder is empty and nothing is touched; going on would
    // build paths at the root of the file system.
    const QString folder = CVLOrbUser::keyFileFolder();
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return;
    for (const char *name : {"privateKey.priv", "publicKey.pub"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            pf::log("CVLOrbUser", QStringLiteral("Could not remove the key file %1").arg(path));
    }
    // Only an emptied folder goes.
    if (!QDir().rmdir(folder))
        pf::log("CVLOrbUser", QStringLiteral("Left the folder %1: it holds more").arg(folder));
}

// Removes the items of all known accounts and asks for no outcome, so a removal that fails goes
// unnoticed here.
void deleteAllItems()
{
    auto keychain = pf::keychain::sharedKeychain();
    for (const QString &account : CVLOrbUser::keychainAccounts())
        keychain->remove(CVLOrbUser::kKeychainService, account, {});
}

// What a load has read so far.
struct Loaded {
    // Holds just the accounts that answered Done; a missing item simply has no entry, which
    // value() later turns into an empty string.
    QHash<QString, QString> items;
    // Counts answers of every outcome, since a load is complete when all accounts have answered,
    // not when all were found.
    qsizetype answers = 0;
    bool unavailable = false;
};

// Runs once per load, after its last answer, and turns the items into the current user. The
// generation is the one noted when the load began: if that was 3 and a login has raised it to 4,
// the items belong to a superseded state and are dropped.
void finishLoad(const std::shared_ptr<Loaded> &loaded, quint64 generation)
{
    // loading is left alone on a mismatch: whoever raised the generation has already cleared it,
    // and a newer load may have set it again.
    State &s = state();
    if (generation != s.generation) {
        tellWaiting(nullptr); // a user was set, logged out or forgotten meanwhile
        return;
    }
    s.loading = false;
    if (loaded->unavailable && !s.keyringAbsent) {
        s.keyringAbsent = true;
        pf::NotificationCenter::defaultCenter().post(CVLOrbUser::kCVLOrbUserKeyringUnavailableNotificationKey);
    }
    // A password kept by an older version is not kept any longer.
    if (loaded->items.contains(kPassword))
        pf::keychain::sharedKeychain()->remove(CVLOrbUser::kKeychainService, kPassword, {});
    // Taken out before the emptiness test, so that a keyring holding nothing but a password does
    // not produce a user.
    loaded->items.remove(kPassword);
    if (loaded->items.isEmpty()) {
        tellWaiting(nullptr);
        return;
    }
    // Filled through the setters on purpose: the key setters drop text that is not Base64, even
    // when it comes from the keyring.
    auto user = CVLOrbUser::user();
    user->setUsername(loaded->items.value(kUsername));
    user->setEmail(loaded->items.value(kEmail));
    user->setObjectId(loaded->items.value(kObjectId));
    user->setSessionToken(loaded->items.value(kSessionToken));
    user->setIsEmailVerified(loaded->items.contains(kIsEmailVerified));
    user->setRepositoryPrivateKey(loaded->items.value(kPrivateKey));
    user->setRepositoryPublicKey(loaded->items.value(kPublicKey));
    const QUrl repository(loaded->items.value(kRepoURL));
    if (repository.scheme() == QLatin1String("https"))
        user->setRepositoryURL(repository);
    // The user becomes current before anyone is told, so listeners and waiting callbacks already
    // get it from currentUser().
    s.current = user;
    ++s.generation;
    post(user);
    tellWaiting(user);
}

} // namespace orbuser

using namespace orbuser;

QString CVLOrbUser::keyFileFolder()
{
    const QString offline = CVLFileManager::sharedCVLFileManager()->offlineDataDirectory();
    return offline.isEmpty() ? QString() : offline + QStringLiteral("/CVLOrbUser");
}

const QStringList &CVLOrbUser::keychainAccounts()
{
    // The keyring is asked for exactly these names. A new stored field must be added here as well,
    // or it will be neither restored by a load nor deleted by logOut.
    static const QStringList accounts = {kUsername,        kPassword,   kEmail,     kObjectId, kSessionToken,
                                         kIsEmailVerified, kPrivateKey, kPublicKey, kRepoURL};
    return accounts;
}

// Returns what is in memory now and starts a load if there is nothing. The result can therefore be
// null although a user is stored; that user arrives later by the change notification or a
// loadCurrentUser callback.
std::shared_ptr<CVLOrbUser> CVLOrbUser::currentUser()
{
    if (!state().current)
        loadCurrentUser();
    return state().current;
}

void CVLOrbUser::loadCurrentUser(std::function<void(std::shared_ptr<CVLOrbUser>)> loaded)
{
    // A call during a running load joins its waiting list instead of starting a second set of
    // reads.
    State &s = state();
    if (s.loading && loaded)
        s.waiting.push_back(std::move(loaded));
    // A keyring known to be absent would only answer the same again.
    if (s.current || s.loading || s.keyringAbsent)
        return;
    if (loaded)
        s.waiting.push_back(std::move(loaded));
    // Raised before the first read, so that a call coming in between finds the load running.
    s.loading = true;
    // The sweep for key files runs once per process, at the first load that gets this far; logOut
    // repeats it on its own.
    static bool swept = false;
    if (!std::exchange(swept, true))
        removeKeyFiles();
    const quint64 generation = s.generation;
    auto read = std::make_shared<Loaded>();
    auto keychain = pf::keychain::sharedKeychain();
    // The keyring cannot list a service's items here: each known account is asked for.
    const QStringList &accounts = keychainAccounts();
    // Nine accounts give nine reads that share one Loaded. Answers may come in any order; the
    // ninth brings the count to the total and calls finishLoad. An outcome other than Done or
    // Unavailable still counts, or the load would never end.
    for (const QString &account : accounts) {
        keychain->read(kKeychainService, account,
                       [loaded = read, account, generation, total = accounts.size()](pf::keychain::Outcome outcome,
                                                                                     const QString &secret) {
                           if (outcome == pf::keychain::Outcome::Done)
                               loaded->items.insert(account, secret);
                           else if (outcome == pf::keychain::Outcome::Unavailable)
                               loaded->unavailable = true;
                           if (++loaded->answers == total)
                               finishLoad(loaded, generation);
                       });
    }
}

bool CVLOrbUser::isLoadingCurrentUser()
{
    return state().loading;
}

bool CVLOrbUser::canRememberUser()
{
    // The keyring's own word: a keyring that answers late becomes available again.
    return pf::keychain::sharedKeychain()->availability() != pf::keychain::Availability::Unavailable;
}

// Makes a user current, saves it and announces it; null means logOut. Passing the user that is
// already current does nothing, not even a save.
void CVLOrbUser::setUserAsCurrentUser(const std::shared_ptr<CVLOrbUser> &user)
{
    State &s = state();
    if (user && user == s.current)
        return;
    if (!user) {
        logOut();
        return;
    }
    s.current = user;
    // A load still under way loses to this user: its generation no longer matches when it
    // finishes.
    s.loading = false;
    ++s.generation;
    saveUser(*user);
    post(user);
}

// Writes every field, with empty ones removed, so the keyring mirrors this user and keeps nothing
// of the one before. The writes are separate and can fail one by one.
void CVLOrbUser::saveUser(const CVLOrbUser &user)
{
    auto keychain = pf::keychain::sharedKeychain();
    writeItem(*keychain, kUsername, user.m_username);
    // The typed password is never kept.
    writeItem(*keychain, kPassword, {});
    writeItem(*keychain, kEmail, user.m_email);
    writeItem(*keychain, kObjectId, user.objectId());
    writeItem(*keychain, kSessionToken, user.m_sessionToken);
    writeItem(*keychain, kIsEmailVerified, user.m_isEmailVerified ? QStringLiteral("YES") : QString());
    writeItem(*keychain, kRepoURL, user.m_repositoryURL.isValid() ? user.m_repositoryURL.toString() : QString());
    writeItem(*keychain, kPublicKey, user.m_publicKey);
    writeItem(*keychain, kPrivateKey, user.m_privateKey);
}

// Signs out locally whatever the server says. Even without a current user it empties the keyring,
// removes key files and posts the change, so failed logins can use it to clean up.
void CVLOrbUser::logOut()
{
    State &s = state();
    if (auto user = s.current) {
        QVariantMap parameters;
        if (!user->m_sessionToken.isEmpty())
            parameters.insert(kSessionToken, user->m_sessionToken);
        // The answer changes nothing: the user is signed out here either way.
        CVLOrbKit::POST(QStringLiteral("users/me/logout"), withDevice(parameters), {}, {});
        // Comes after the request because the token had to be copied into the parameters first.
        // The local shared_ptr keeps the user alive while listeners hear of its cleared repository
        // address.
        user->clearFields();
        s.current.reset();
    }
    s.loading = false;
    ++s.generation;
    deleteAllItems();
    removeKeyFiles();
    pf::NotificationCenter::defaultCenter().post(kCVLOrbUserDidChangeNotificationKey);
}

// Drops the user from memory alone: no request is sent and the keyring keeps its items, so the
// next currentUser() can load the same user again. Use logOut to remove the stored account.
void CVLOrbUser::clearCurrentUser()
{
    State &s = state();
    if (s.current)
        s.current->clearFields();
    s.current.reset();
    s.loading = false;
    ++s.generation;
    pf::NotificationCenter::defaultCenter().post(kCVLOrbUserDidChangeNotificationKey);
}

// Resets the state quietly: no notification, the user's fields stay as they are, and waiting
// callbacks are dropped uncalled. Clearing keyringAbsent lets the next load ask the keyring again.
void CVLOrbUser::forgetCurrentUser()
{
    State &s = state();
    s.current.reset();
    s.loading = false;
    s.keyringAbsent = false;
    s.waiting.clear();
    ++s.generation;
}

// Create users here rather than on the stack: setRepositoryURL, signing up, refreshing and
// deleting call shared_from_this(), which needs a shared_ptr owner.
std::shared_ptr<CVLOrbUser> CVLOrbUser::user()
{
    return std::make_shared<CVLOrbUser>();
}

// The password is held for signUpInBackgroundWithBlock, which clears it when it sends the request.
std::shared_ptr<CVLOrbUser> CVLOrbUser::userWithUsername(const QString &username, const QString &email,
                                                         const QString &password)
{
    auto made = user();
    made->m_username = username;
    made->m_email = email;
    made->m_password = password;
    return made;
}

// Copies a reply into the user. Email and username keep their old value if the reply lacks them;
// object id, token, keys and repository address are replaced, and so become empty when missing.
void CVLOrbUser::populateUser(CVLOrbUser &user, const QJsonObject &reply)
{
    user.m_userAuthenticated = true;
    // Tells a missing or non-text value from an empty text: "email": "" overwrites the old
    // address, while null or no entry leaves it.
    const auto text = [&reply](const char *name) -> std::optional<QString> {
        const QJsonValue value = reply.value(QLatin1String(name));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    if (const auto email = text("email"))
        user.m_email = *email;
    // A text of any content, a number other than 0 or true means verified: 1 gives true, while 0,
    // null and a missing entry give false.
    const QJsonValue valid = reply.value(QStringLiteral("is_valid"));
    user.m_isEmailVerified =
        valid.isString() || (valid.isDouble() && valid.toDouble() != 0) || (valid.isBool() && valid.toBool());
    user.setObjectId(text("objectId").value_or(QString()));
    user.m_sessionToken = text("sessionToken").value_or(QString());
    if (const auto username = text("username"))
        user.m_username = *username;
    user.setRepositoryPrivateKey(text("privateKey").value_or(QString()));
    user.setRepositoryPublicKey(text("publicKey").value_or(QString()));
    // Only a web address is a repository: "javascript:" and the like are not kept.
    const QUrl repository(text("repoURL").value_or(QString()), QUrl::StrictMode);
    user.setRepositoryURL(repository.scheme() == QLatin1String("https") && !repository.host().isEmpty() ? repository
                                                                                                        : QUrl());
}

QVariantMap CVLOrbUser::parametersForUserKeyAndDeviceInfo()
{
    // Worked out at the first call and reused for the whole run, so a later change of locale is
    // not seen.
    static const QVariantMap parameters = [] {
        QVariantMap made;
        const auto uuid = CVLUUID::sharedAppUUID();
        made.insert(QStringLiteral("instance_key"), uuid ? uuid->asString().value_or(QString()) : QString());
        made.insert(QStringLiteral("device"), QStringLiteral("%1|%2|%3")
                                                  .arg(CVLDevice::deviceModelName(), CVLDevice::deviceModelNumber(),
                                                       CVLDevice::deviceOSVersion()));
        // Keeps the part before the underscore: "de_AT" becomes "de". A name without one passes
        // unchanged.
        const QString name = QLocale().name();
        const QString language = name.section(QLatin1Char('_'), 0, 0);
        made.insert(QStringLiteral("locale"), language.isEmpty() ? name : language);
        return made;
    }();
    return parameters;
}

// Signs in and replaces the current user. A failed attempt, or an unreadable answer, also signs
// out whoever was signed in before; empty input is refused without touching that user.
void CVLOrbUser::logInWithUsernameInBackground(const QString &email, const QString &password, UserBlock block)
{
    if (email.isEmpty() || password.isEmpty()) {
        later([block] {
            if (block)
                block(nullptr, preconditionError(QStringLiteral("User must provide an email address and password.")));
        });
        return;
    }
    // A body, not the address: a password in a URL ends up in logs and caches.
    const QVariantMap parameters = withDevice({{kEmail, email}, {kPassword, password}});
    CVLOrbKit::POST(
        QStringLiteral("login"), parameters,
        [block](const QByteArray &body, const CVLOrbKit::Response &response) {
            const auto reply = replyObject(body);
            if (!reply) {
                debugLog(body, response, unreadableReplyError());
                logOut();
                if (block)
                    block(nullptr, unreadableReplyError());
                return;
            }
            auto user = CVLOrbUser::user();
            populateUser(*user, *reply);
            // Saved and announced before the block runs, so the block already finds this user as
            // the current one.
            setUserAsCurrentUser(user);
            if (block)
                block(user, std::nullopt);
        },
        [block](const QByteArray &body, const CVLOrbKit::Response &response, const std::optional<pf::Error> &error) {
            debugLog(body, response, error);
            logOut();
            if (block)
                block(nullptr, error);
        });
}

// Needs no signed-in user and sends the address alone, without the device fields.
void CVLOrbUser::requestPasswordResetForEmailInBackground(const QString &email, BoolBlock block)
{
    if (email.isEmpty()) {
        failLater(block,
                  preconditionError(QStringLiteral("Must supply an email address to request a password reset.")));
        return;
    }
    CVLOrbKit::POST(
        QStringLiteral("passwordReset"), {{kEmail, email}},
        [block](const QByteArray &, const CVLOrbKit::Response &) {
            if (block)
                block(true, std::nullopt);
        },
        [block](const QByteArray &, const CVLOrbKit::Response &, const std::optional<pf::Error> &error) {
            if (block)
                block(false, error);
        });
}

void CVLOrbUser::confirmValidationCode(const QString &code, const QString &email, BoolBlock block)
{
    // Blanks around a pasted code are dropped, so a code of blanks alone is refused as empty.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || email.isEmpty()) {
        failLater(block, preconditionError(NSString_CVLDrawing::invalidCodeString()));
        return;
    }
    CVLOrbKit::POST(
        QStringLiteral("users/validate"), {{QStringLiteral("code"), trimmed}, {kEmail, email}},
        [block](const QByteArray &, const CVLOrbKit::Response &) {
            // The refresh fetches the new verified state. The block below does not wait for it and
            // may run while the user still shows the old one.
            if (auto user = currentUser())
                user->refreshUserInBackgroundWithBlock({});
            if (block)
                block(true, std::nullopt);
        },
        failWith(block));
}

// Creates the account from this object's own fields and makes the object current on success. The
// password is cleared on sending, so another attempt needs it set again; an unreadable answer or a
// failure signs out any current user.
void CVLOrbUser::signUpInBackgroundWithBlock(BoolBlock block)
{
    if (m_email.isEmpty() || m_password.isEmpty()) {
        failLater(block,
                  preconditionError(QStringLiteral("Must supply an email address and password to create a user.")));
        return;
    }
    QVariantMap own{{kEmail, m_email}, {kPassword, m_password}};
    if (!m_username.isEmpty())
        own.insert(kUsername, m_username);
    // Sent once; it is not kept in memory longer than the request needs it.
    m_password.clear();
    // The lambda holds the user itself, so it lives until the reply even if the caller lets go of
    // it.
    auto self = std::static_pointer_cast<CVLOrbUser>(shared_from_this());
    CVLOrbKit::POST(
        QStringLiteral("users"), withDevice(own),
        [self, block](const QByteArray &body, const CVLOrbKit::Response &response) {
            const auto reply = replyObject(body);
            if (!reply) {
                debugLog(body, response, unreadableReplyError());
                logOut();
                if (block)
                    block(false, unreadableReplyError());
                return;
            }
            populateUser(*self, *reply);
            setUserAsCurrentUser(self);
            if (block)
                block(true, std::nullopt);
        },
        [block](const QByteArray &body, const CVLOrbKit::Response &response, const std::optional<pf::Error> &error) {
            debugLog(body, response, error);
            logOut();
            if (block)
                block(false, error);
        });
}

// Fetches the user's fields again and saves them. The block gets the user on success, the user
// with an error when the session may still be good, and null when it has ended.
void CVLOrbUser::refreshUserInBackgroundWithBlock(UserBlock block)
{
    if (m_sessionToken.isEmpty()) {
        // Without a token there is no session to ask about. This signs out the current user, even
        // when that is a different object from this one.
        logOut();
        // The caller hears of it: no user, and no error to show.
        later([block] {
            if (block)
                block(nullptr, std::nullopt);
        });
        return;
    }
    auto self = std::static_pointer_cast<CVLOrbUser>(shared_from_this());
    CVLOrbKit::GET(
        QStringLiteral("users/me"), withDevice({{kSessionToken, m_sessionToken}}),
        [self, block](const QByteArray &body, const CVLOrbKit::Response &response) {
            const auto reply = replyObject(body);
            if (!reply) {
                debugLog(body, response, unreadableReplyError());
                if (block)
                    block(self, unreadableReplyError());
                return;
            }
            populateUser(*self, *reply);
            saveUser(*self);
            if (block)
                block(self, std::nullopt);
        },
        [self, block](const QByteArray &body, const CVLOrbKit::Response &response,
                      const std::optional<pf::Error> &error) {
            debugLog(body, response, error);
            // Only a 401 ends the session. No answer (status 0) or a server error such as 500
            // keeps the user signed in, so a lost connection does not log anyone out.
            if (response.statusCode == 401) {
                logOut();
                if (block)
                    block(nullptr, error);
                return;
            }
            if (block)
                block(self, error);
        });
}

void CVLOrbUser::changePasswordFromOldPassword(const QString &oldPassword, const QString &newPassword, BoolBlock block)
{
    // The sign-in check comes first, so a signed-out user hears of that and not of missing
    // passwords.
    std::optional<pf::Error> refused = signedInError(QStringLiteral("User must be signed in to change password."));
    if (!refused && (oldPassword.isEmpty() || newPassword.isEmpty()))
        refused = preconditionError(QStringLiteral("User must provide old and new passwords."));
    if (refused) {
        failLater(block, refused);
        return;
    }
    const QVariantMap own{
        {kSessionToken, m_sessionToken}, {QStringLiteral("oldpassword"), oldPassword}, {kPassword, newPassword}};
    // The object id becomes one path segment with its dots encoded too: "ab.c" is sent as
    // "users/ab%2Ec".
    CVLOrbKit::PUT(
        QStringLiteral("users/") + QString::fromLatin1(QUrl::toPercentEncoding(objectId(), {}, ".")), withDevice(own),
        [block](const QByteArray &, const CVLOrbKit::Response &) {
            if (block)
                block(true, std::nullopt);
        },
        failWith(block));
}

// Deletes the account on the server and signs out here once that succeeded; after a failure the
// user and the keyring stay as they were.
void CVLOrbUser::deleteUserInBackgroundWithBlock(BoolBlock block)
{
    if (const auto refused = signedInError(QStringLiteral("User must be signed in to be deleted."))) {
        failLater(block, refused);
        return;
    }
    auto self = std::static_pointer_cast<CVLOrbUser>(shared_from_this());
    CVLOrbKit::DELETE(
        QStringLiteral("users/") + QString::fromLatin1(QUrl::toPercentEncoding(objectId(), {}, ".")),
        withDevice({{kSessionToken, m_sessionToken}, {QStringLiteral("hard"), true}}),
        [self, block](const QByteArray &, const CVLOrbKit::Response &) {
            // logOut clears the current user, which may be another object, so this one is cleared
            // separately. self keeps it alive through both.
            logOut();
            self->clearFields();
            if (block)
                block(true, std::nullopt);
        },
        failWith(block));
}

void CVLOrbUser::requestResendValidationEmailInBackgroundWithBlock(BoolBlock block)
{
    // A token is enough here: the path holds no object id, so signedInError's check of the id is
    // not needed.
    if (m_sessionToken.isEmpty()) {
        failLater(block,
                  preconditionError(QStringLiteral("User must be signed in to ask for a new validation email.")));
        return;
    }
    CVLOrbKit::GET(
        QStringLiteral("users/validate/request"), withDevice({{kSessionToken, m_sessionToken}}),
        [block](const QByteArray &, const CVLOrbKit::Response &) {
            if (block)
                block(true, std::nullopt);
        },
        failWith(block));
}

namespace orbuser {

// The key when it is Base64 of the standard alphabet (line breaks refused
// too), else nothing.
QString base64Key(const QString &key, const char *which)
{
    if (key.isEmpty())
        return {};
    // Decoding serves as a check; the original text is what is kept. "QUJD" passes, while "QU_D"
    // is refused because the underscore belongs to the URL alphabet. Comparing the Latin-1 round
    // trip refuses characters that the conversion would have altered.
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && QString::fromLatin1(key.toLatin1()) == key)
        return key;
    pf::log("CVLOrbUser", QStringLiteral("Dropped a %1 key that is not Base64").arg(QLatin1String(which)));
    return {};
}

} // namespace orbuser

void CVLOrbUser::setRepositoryPrivateKey(const QString &key)
{
    m_privateKey = base64Key(key, "private");
}

void CVLOrbUser::setRepositoryPublicKey(const QString &key)
{
    m_publicKey = base64Key(key, "public");
}

// Stores the address and announces it if it differs. finishLoad and a login call this before the
// user becomes current, so a listener should take the user from the notification and not from
// currentUser().
void CVLOrbUser::setRepositoryURL(const QUrl &url)
{
    if (url == m_repositoryURL)
        return;
    m_repositoryURL = url;
    pf::Notification notification;
    notification.name = kCVLOrbUserRepositoryURLDidChangeNotificationKey;
    notification.sender = this;
    notification.object = shared_from_this();
    pf::NotificationCenter::defaultCenter().post(notification);
}

QString CVLOrbUser::description() const
{
    // The token is a password to the account: it never reaches a log.
    return QStringLiteral("username: %1\nemail: %2\nobjectId: %3\nsessionToken: %4")
        .arg(m_username, m_email, objectId(), m_sessionToken.isEmpty() ? QString() : QStringLiteral("<redacted>"));
}

// Empties the object in memory and leaves the keyring alone. The repository address goes last
// because its setter notifies: listeners then see the other fields already empty.
void CVLOrbUser::clearFields()
{
    setObjectId({});
    m_email.clear();
    m_isEmailVerified = false;
    m_sessionToken.clear();
    m_username.clear();
    m_userAuthenticated = false;
    m_password.clear();
    m_publicKey.clear();
    m_privateKey.clear();
    setRepositoryURL({});
}

// Returns the error to report, or nothing if the user can be addressed by id. The id must start
// with a character other than a dot, with at most 127 more after it, so "..", "a/b" and an empty
// id are refused before they reach a path.
std::optional<pf::Error> CVLOrbUser::signedInError(const QString &text) const
{
    // The path is made of the object id: without one, or with one that could
    // lead elsewhere, there is nobody to address.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_~-][A-Za-z0-9._~-]{0,127}$"));
    if (m_sessionToken.isEmpty() || !plain.match(objectId()).hasMatch())
        return preconditionError(text);
    return std::nullopt;
}
