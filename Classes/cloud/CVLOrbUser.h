#pragma once
// The user of the account service. The process has at most one current
// user; it is kept in the system keyring (never in a file) and read back
// from there asynchronously: the shell's early set-up starts the load, and
// currentUser() answers none until it has come, when the did-change
// notification goes out. Every operation sends one request through
// CVLOrbKit and reports on the main thread. The typed password is sent,
// never stored, and the repository keys stay in the keyring.
#include "CVLOrbObject.h"
#include "Error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class CVLOrbUser : public CVLOrbObject {
public:
    using BoolBlock = std::function<void(bool succeeded, const std::optional<pf::Error> &error)>;
    using UserBlock = std::function<void(std::shared_ptr<CVLOrbUser> user, const std::optional<pf::Error> &error)>;

    // The keyring service of every item, and the items' accounts.
    static const QString kKeychainService;
    [[nodiscard]] static const QStringList &keychainAccounts();
    // Posted with the new current user, or without object when there is none.
    static const QString kCVLOrbUserDidChangeNotificationKey;
    // Posted with the user whose repository address changed.
    static const QString kCVLOrbUserRepositoryURLDidChangeNotificationKey;
    // Posted once a load finds that there is no keyring to keep the user in.
    static const QString kCVLOrbUserKeyringUnavailableNotificationKey;
    // Where older versions wrote the repository keys as files; whatever is
    // found there is removed at the first load and at every log-out.
    [[nodiscard]] static QString keyFileFolder();
    // The domain of the errors found before a request.
    static const QString kErrorDomain;

    // ---- the current user ----
    // The current user; none while it is being loaded or when nobody is
    // signed in. Without one, starts a load from the keyring.
    [[nodiscard]] static std::shared_ptr<CVLOrbUser> currentUser();
    // Starts reading the keyring unless a read runs or a user is current;
    // `loaded` hears the user the read brought (none: nobody, or someone
    // became current another way meanwhile).
    static void loadCurrentUser(std::function<void(std::shared_ptr<CVLOrbUser> restored)> loaded = {});
    [[nodiscard]] static bool isLoadingCurrentUser();
    // Whether signing in can be remembered: false once the keyring proved absent.
    [[nodiscard]] static bool canRememberUser();
    static void setUserAsCurrentUser(const std::shared_ptr<CVLOrbUser> &user);
    static void saveUser(const CVLOrbUser &user);
    static void logOut();
    // Clears the current user's fields and drops it; the keyring stays.
    static void clearCurrentUser();
    // Forgets the current user and any load under way without a word, as a
    // new run of the program starts (tests).
    static void forgetCurrentUser();

    [[nodiscard]] static std::shared_ptr<CVLOrbUser> user();
    [[nodiscard]] static std::shared_ptr<CVLOrbUser> userWithUsername(const QString &username, const QString &email,
                                                                      const QString &password);
    static void populateUser(CVLOrbUser &user, const QJsonObject &reply);
    [[nodiscard]] static QVariantMap parametersForUserKeyAndDeviceInfo();

    static void logInWithUsernameInBackground(const QString &email, const QString &password, UserBlock block);
    static void requestPasswordResetForEmailInBackground(const QString &email, BoolBlock block);
    static void confirmValidationCode(const QString &code, const QString &email, BoolBlock block);

    // ---- this user ----
    void signUpInBackgroundWithBlock(BoolBlock block);
    // Without a session token the user is logged out and the block gets no
    // user and no error.
    void refreshUserInBackgroundWithBlock(UserBlock block);
    void changePasswordFromOldPassword(const QString &oldPassword, const QString &newPassword, BoolBlock block);
    void deleteUserInBackgroundWithBlock(BoolBlock block);
    void requestResendValidationEmailInBackgroundWithBlock(BoolBlock block);

    [[nodiscard]] bool isAuthenticated() const { return m_userAuthenticated; }
    [[nodiscard]] QString username() const { return m_username; }
    void setUsername(const QString &v) { m_username = v; }
    [[nodiscard]] QString password() const { return m_password; }
    void setPassword(const QString &v) { m_password = v; }
    [[nodiscard]] QString email() const { return m_email; }
    void setEmail(const QString &v) { m_email = v; }
    [[nodiscard]] QString sessionToken() const { return m_sessionToken; }
    void setSessionToken(const QString &v) { m_sessionToken = v; }
    [[nodiscard]] bool isEmailVerified() const { return m_isEmailVerified; }
    void setIsEmailVerified(bool v) { m_isEmailVerified = v; }
    [[nodiscard]] bool userAuthenticated() const { return m_userAuthenticated; }
    void setUserAuthenticated(bool v) { m_userAuthenticated = v; }
    // Base64 texts issued by the service; one that is not Base64 is not kept.
    [[nodiscard]] QString repositoryPrivateKey() const { return m_privateKey; }
    void setRepositoryPrivateKey(const QString &key);
    [[nodiscard]] QString repositoryPublicKey() const { return m_publicKey; }
    void setRepositoryPublicKey(const QString &key);
    [[nodiscard]] QUrl repositoryURL() const { return m_repositoryURL; }
    // Posts the repository notification on a real change only.
    void setRepositoryURL(const QUrl &url);

    [[nodiscard]] QString description() const override;

private:
    void clearFields();
    [[nodiscard]] std::optional<pf::Error> signedInError(const QString &text) const;

    QString m_username;
    QString m_password;
    QString m_email;
    QString m_sessionToken;
    bool m_isEmailVerified = false;
    bool m_userAuthenticated = false;
    QString m_privateKey;
    QString m_publicKey;
    QUrl m_repositoryURL;
};
