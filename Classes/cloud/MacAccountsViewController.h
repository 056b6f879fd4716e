#pragma once
// The account pane of the preferences window ("Register"). Signed out it
// offers log-in, registration and a password reset; signed in, a new
// validation message, the validation code, a password change, deleting the
// account and logging out. It follows the current user through the
// did-change notification; every outcome is told in an alert on the pane's
// window, while a request runs a progress sheet shows.
#include "CVLOrbUser.h"
#include "MacPreferencesBaseViewController.h"

#include <QCheckBox>
#include <QPointer>
#include <QString>

#include <memory>

class QBoxLayout;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

class MacAccountsViewController : public MacPreferencesBaseViewController {
public:
    MacAccountsViewController();
    ~MacAccountsViewController() override;

    // ---- fields (the pane's own properties; setting one updates its field) ----
    [[nodiscard]] QString emailString() const { return m_email; }
    void setEmailString(const QString &text);
    [[nodiscard]] QString passwordString() const { return m_password; }
    void setPasswordString(const QString &text);
    [[nodiscard]] QString password2String() const { return m_password2; }
    void setPassword2String(const QString &text);
    [[nodiscard]] QString oldPasswordString() const { return m_oldPassword; }
    void setOldPasswordString(const QString &text);
    [[nodiscard]] QString emailVerificationCodeString() const { return m_code; }
    void setEmailVerificationCodeString(const QString &text);
    [[nodiscard]] std::shared_ptr<CVLOrbUser> loggedInUser() const { return m_loggedInUser; }

    [[nodiscard]] bool shouldEnableLoginButton() const { return m_enableLogin; }
    [[nodiscard]] bool shouldEnableRegisterButton() const { return m_enableRegister; }
    [[nodiscard]] bool shouldEnableForgotPasswordButton() const { return m_enableForgot; }
    [[nodiscard]] bool shouldEnableChangePasswordButton() const { return m_enableChange; }

    // The address test of the e-mail field: an error (domain "Practyx ORB",
    // code 22) for an address that is not valid.
    [[nodiscard]] static std::optional<pf::Error> validateEmailString(const QString &email);
    // Whether the signed-out inner tab "existingUser" was chosen in this
    // run; tests start a run afresh with forgetExistingUserTabChoice.
    [[nodiscard]] static bool existingUserTabChosen();
    static void forgetExistingUserTabChoice();

    // ---- actions ----
    void logInButtonClicked();
    void registerButtonClicked();
    void forgotPasswordButtonClicked();
    void resendVerificationEmailButtonClicked();
    void emailVerificationCodeTextFieldAction();
    void changePasswordMenuSelected();
    void changePasswordButtonClicked();
    void changePasswordWindowPanelCancelButtonClicked();
    void deleteAccountButtonClicked();
    void logoutButtonClicked();
    void termsOfServiceButtonClicked();
    void settingButtonClicked();
    void progressWindowPanelCancelButtonClicked();

    void updateViewsForCurrentUserState();
    // The usage-statistics check box as the build and the stored consent say.
    void updateUsageEventsCheckBox();
    [[nodiscard]] QCheckBox *usageEventsCheckBox() const { return m_usageEventsCheckBox; }

    // ---- sheets ----
    void showProgressWindowPanel();
    void showProgressWindowPanelFromWindow(QWidget *window);
    void closeProgressWindowPanel();
    void showChangePasswordWindowPanel();
    void closeChangePasswordWindowPanel();
    [[nodiscard]] QDialog *progressWindowPanel() const { return m_progressPanel; }
    [[nodiscard]] QDialog *changePasswordWindowPanel() const { return m_changePanel; }
    [[nodiscard]] bool isProgressWindowPanelShown() const { return m_progressShown; }
    [[nodiscard]] bool isChangePasswordWindowPanelShown() const { return m_changeShown; }

    // The web address of the terms; empty (and the button hidden) when the
    // catalogue names none.
    [[nodiscard]] static QUrl termsOfServiceURL();
    // The notes the pane shows when it cannot work as usual.
    [[nodiscard]] static QString noKeyringText();

protected:
    void loadView() override;

private:
    QWidget *buildSignedOutPage();
    QWidget *buildSignedInPage();
    void buildProgressSheet();
    void buildUsageEventsCheckBox(QBoxLayout *layout);
    void buildChangePasswordSheet();
    void updateRegisterButtonState();
    void updateLoginButtonState();
    void updateForgotPasswordButtonState();
    void updateChangePasswordButtonState();
    void updateAllButtonStates();
    void updateNotes();
    void showAlert(const QString &title, const QString &message, QWidget *window = nullptr);
    void showErrorAlert(const std::optional<pf::Error> &error, QWidget *window = nullptr);
    void orbUserDidChangeNotification();
    [[nodiscard]] QWidget *paneWindow() const;

    QString m_email;
    QString m_password;
    QString m_password2;
    QString m_oldPassword;
    QString m_code;
    std::shared_ptr<CVLOrbUser> m_loggedInUser;
    bool m_enableLogin = false;
    bool m_enableRegister = false;
    bool m_enableForgot = false;
    bool m_enableChange = false;
    bool m_progressShown = false;
    bool m_changeShown = false;

    QPointer<QStackedWidget> m_logInLogOutTabView;
    QPointer<QStackedWidget> m_existingUserNewUserTabView;
    QPointer<QTabBar> m_innerTabs;
    QPointer<QLabel> m_justification;
    QPointer<QLabel> m_note;
    QPointer<QLabel> m_signedInAs;
    QPointer<QLineEdit> m_emailField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QLineEdit> m_password2Field;
    QPointer<QLineEdit> m_codeField;
    QPointer<QPushButton> m_loginButton;
    QPointer<QPushButton> m_registerButton;
    QPointer<QPushButton> m_forgotButton;
    QPointer<QPushButton> m_termsButton;
    QPointer<QToolButton> m_settingsButton;
    QPointer<QMenu> m_settingsMenu;
    // Top-level sheets: owned here, not by the view.
    QPointer<QDialog> m_progressPanel;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QDialog> m_changePanel;
    QPointer<QLineEdit> m_oldPasswordField;
    QPointer<QLineEdit> m_newPasswordField;
    QPointer<QLineEdit> m_newPassword2Field;
    QPointer<QPushButton> m_changeButton;
    QPointer<QCheckBox> m_usageEventsCheckBox;
    QPointer<QLabel> m_usageEventsTitle;
    QPointer<QLabel> m_usageEventsNote;
};
