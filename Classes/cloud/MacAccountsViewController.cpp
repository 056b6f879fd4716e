/*
 * Builds and runs the account pane: a signed-in page, a signed-out page with log in and register
 * tabs, a usage statistics check box, and two sheets for progress and for changing the password.
 * Text typed in a field goes through a setter that stores it, mirrors it into the fields sharing
 * that value and recomputes the buttons that depend on it. A request shows the progress sheet,
 * runs in the background and comes back to a callback that holds the controller weakly, closes the
 * sheet and shows an alert where one is due. Which page is visible follows the current user, read
 * again at each user notification. loadView builds the pages and sheets before it registers for
 * those notifications.
 */
#include "MacAccountsViewController.h"

#include "AlertPresenter.h"
#include "CVLBundleStrings.h"
#include "CVLOrbKit.h"
#include "Keychain.h"
#include "Log.h"
#include "NSString_CVLDrawing.h"
#include "NotificationCenter.h"
#include "ORBManager.h"
#include "PRPAlertView.h"

#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

using namespace NSString_CVLDrawing;

namespace accountspane {

// Shared by all controllers in the process, not kept per pane. It is set the first time a
// signed-out page is shown, so that later displays leave the tab where the user put it.
bool g_existingUserChosen = false;

// For keys that are themselves the English text, such as "Please wait": the key also goes in as
// the second argument, where validateEmailString puts the full sentence for its shorter key.
QString localized(const char *key)
{
    return CVLBundleStrings::localizedString(QString::fromUtf8(key), QString::fromUtf8(key),
                                             QStringLiteral("Localizable"));
}

bool filled(const QString &text)
{
    return !text.isEmpty();
}

// Made without a parent: the layout the field is added to gives it one, and with it an owner. The
// accessible name is needed because a form's row label is a separate widget.
QLineEdit *field(const QString &name, const QString &accessibleName, bool secret)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(accessibleName);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton *button(const QString &name, const QString &title)
{
    auto *made = new QPushButton(title);
    made->setObjectName(name);
    made->setAccessibleName(title);
    return made;
}

QLabel *wrappedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    // Replies and names are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Shows `text` in `edit` unless it shows it already (no echo of an edit).
void show(QLineEdit *edit, const QString &text)
{
    // Setting the text again would move the cursor to the end, so a user typing in the middle of a
    // word would lose their place when the setter mirrors the edit back.
    if (edit && edit->text() != text)
        edit->setText(text);
}

} // namespace accountspane

using namespace accountspane;

MacAccountsViewController::MacAccountsViewController() = default;

// Needs the controller's members still whole: the observers are registered under this pointer, and
// the sheets' connections capture it.
MacAccountsViewController::~MacAccountsViewController()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // Both sheets are created without a parent, so no widget tree frees them. If one was already
    // destroyed elsewhere, its guarded pointer gives null, and deleting null does nothing.
    delete m_progressPanel.data();
    delete m_changePanel.data();
}

// ---- fields ----

void MacAccountsViewController::setEmailString(const QString &text)
{
    // The value is stored before the buttons are recomputed, because their update methods read the
    // members and not the fields. The other setters keep the same order.
    m_email = text;
    show(m_emailField, text);
    updateRegisterButtonState();
    updateLoginButtonState();
    updateForgotPasswordButtonState();
}

// One value serves two places: the password field of the signed-out page and the new password
// field of the change sheet. Text entered in one therefore appears in the other, which is why
// closing the change sheet empties it.
void MacAccountsViewController::setPasswordString(const QString &text)
{
    m_password = text;
    show(m_passwordField, text);
    show(m_newPasswordField, text);
    updateRegisterButtonState();
    updateLoginButtonState();
    updateChangePasswordButtonState();
}

// The repeated password, shared by the register tab and the change sheet. The log in button is not
// refreshed because its state does not depend on this value.
void MacAccountsViewController::setPassword2String(const QString &text)
{
    m_password2 = text;
    show(m_password2Field, text);
    show(m_newPassword2Field, text);
    updateRegisterButtonState();
    updateChangePasswordButtonState();
}

void MacAccountsViewController::setOldPasswordString(const QString &text)
{
    m_oldPassword = text;
    show(m_oldPasswordField, text);
    updateChangePasswordButtonState();
}

void MacAccountsViewController::setEmailVerificationCodeString(const QString &text)
{
    m_code = text;
    show(m_codeField, text);
}

// No value means the address is valid, so the button states test it with a negation: for a
// well-formed address the result is nullopt and !validateEmailString(...) is true.
std::optional<pf::Error> MacAccountsViewController::validateEmailString(const QString &email)
{
    if (isValidEmailAddress(email))
        return std::nullopt;
    return pf::Error::make(QStringLiteral("Practyx ORB"), 22,
                           CVLBundleStrings::localizedString(
                               QStringLiteral("Invalid Email Address"),
                               QStringLiteral("The email address is not valid. Please check it and try again."),
                               QStringLiteral("Localizable")));
}

bool MacAccountsViewController::existingUserTabChosen()
{
    return g_existingUserChosen;
}

// Makes the next signed-out display select the log in tab again, as the first one did.
void MacAccountsViewController::forgetExistingUserTabChoice()
{
    g_existingUserChosen = false;
}

// ---- button states ----

void MacAccountsViewController::updateRegisterButtonState()
{
    // Checks that both passwords are filled, not that they match. With "abc" and "abd" the button
    // is enabled, and registerButtonClicked then refuses with the mismatch alert instead of
    // sending a request.
    m_enableRegister = filled(m_email) && !validateEmailString(m_email) && filled(m_password) && filled(m_password2);
    if (m_registerButton)
        m_registerButton->setEnabled(m_enableRegister);
}

void MacAccountsViewController::updateLoginButtonState()
{
    // Kept in a member as well as on the button, because the Return key handler of the signed-out
    // page reads it to decide whether to log in.
    m_enableLogin = filled(m_email) && !validateEmailString(m_email) && filled(m_password);
    if (m_loginButton)
        m_loginButton->setEnabled(m_enableLogin);
}

void MacAccountsViewController::updateForgotPasswordButtonState()
{
    m_enableForgot = filled(m_email) && !validateEmailString(m_email);
    if (m_forgotButton)
        m_forgotButton->setEnabled(m_enableForgot);
}

void MacAccountsViewController::updateChangePasswordButtonState()
{
    // As with registering, a difference between the two new passwords does not disable the button;
    // changePasswordButtonClicked reports it.
    m_enableChange = filled(m_oldPassword) && filled(m_password) && filled(m_password2);
    if (m_changeButton)
        m_changeButton->setEnabled(m_enableChange);
}

void MacAccountsViewController::updateAllButtonStates()
{
    updateRegisterButtonState();
    updateLoginButtonState();
    updateForgotPasswordButtonState();
    updateChangePasswordButtonState();
}

// ---- the user's state ----

void MacAccountsViewController::updateViewsForCurrentUserState()
{
    // The other actions of the signed-in page work on this copy, and null means signed out. It is
    // refreshed even without a view.
    m_loggedInUser = CVLOrbUser::currentUser();
    updateNotes();
    if (!m_logInLogOutTabView)
        return;
    if (m_loggedInUser) {
        // The numbers follow the order in which loadView adds the pages: 0 is signed in, 1 is
        // signed out. Adding a page before them would shift both.
        m_logInLogOutTabView->setCurrentIndex(0);
        if (m_signedInAs)
            m_signedInAs->setText(m_loggedInUser->email());
        return;
    }
    m_logInLogOutTabView->setCurrentIndex(1);
    // Example: the first signed-out display selects the log in tab and sets the flag. If the user
    // then picks the register tab, signs in and signs out again, the flag is still set and the
    // register tab stays selected.
    if (!g_existingUserChosen && m_existingUserNewUserTabView) {
        g_existingUserChosen = true;
        m_innerTabs->setCurrentIndex(0);
        m_existingUserNewUserTabView->setCurrentIndex(0);
    }
    // Reached only when signed out; a signed-in user returns above.
    updateAllButtonStates();
}

void MacAccountsViewController::updateNotes()
{
    if (!m_note)
        return;
    // One label serves two conditions, and a missing service wins: without it nobody can sign in,
    // so whether a sign-in could be remembered does not matter yet. With neither condition the
    // note stays empty and the label is hidden.
    QString note;
    if (!CVLOrbKit::isServiceConfigured())
        note = CVLOrbKit::noServiceText();
    else if (!CVLOrbUser::canRememberUser())
        note = noKeyringText();
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

// May be called on any thread that posts the notification. Widgets may be touched only on their
// own thread, so a call from elsewhere is passed on to the view's thread.
void MacAccountsViewController::orbUserDidChangeNotification()
{
    if (QThread::currentThread() == view()->thread()) {
        updateViewsForCurrentUserState();
        return;
    }
    // The pane may be gone by the time the queued step runs. The weak pointer is locked there, not
    // here, so the step then does nothing and does not keep the controller alive meanwhile.
    std::weak_ptr<pf::Object> weak = shared_from_this();
    QMetaObject::invokeMethod(view(), [weak] {
        if (auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock()))
            self->updateViewsForCurrentUserState();
    });
}

QString MacAccountsViewController::noKeyringText()
{
    return QStringLiteral("No keyring is available, so Practyx cannot remember your sign-in. Start a keyring "
                          "service (for example GNOME Keyring or KWallet) to stay signed in.");
}

QUrl MacAccountsViewController::termsOfServiceURL()
{
    // A catalogue entry, so that a translation can point at a page in its language.
    const QUrl url(CVLBundleStrings::localizedString(QStringLiteral("TermsAndConditionsURL"), QString(),
                                                     QStringLiteral("Addresses"))
                       .trimmed());
    // Accepts an https address with a host and turns anything else into an empty QUrl, whose
    // isValid() is false. An http address or plain text thus counts as having no terms page, and
    // buildSignedOutPage hides the sentence and the button.
    return url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? url : QUrl();
}

QWidget *MacAccountsViewController::paneWindow() const
{
    // The view is asked for only once it is loaded, so looking for a window to attach an alert to
    // does not depend on a view existing. The result is null before that.
    auto *self = const_cast<MacAccountsViewController *>(this);
    return self->isViewLoaded() ? self->view()->window() : nullptr;
}

void MacAccountsViewController::showAlert(const QString &title, const QString &message, QWidget *window)
{
    // Without a window of its own the alert belongs to the pane's window. The change password
    // sheet passes itself, so that its alerts appear over the sheet and not behind it.
    PRPAlertView::showWithTitle(title, message, okString(), {}, std::nullopt, {}, window ? window : paneWindow());
}

// With no error given, the alert keeps its general title and has an empty message.
void MacAccountsViewController::showErrorAlert(const std::optional<pf::Error> &error, QWidget *window)
{
    showAlert(anErrorOccurredString(), error ? error->localizedDescription() : QString(), window);
}

// ---- the view ----

void MacAccountsViewController::loadView()
{
    QWidget *pane = makePaneView(registerString());
    pane->setObjectName(QStringLiteral("accountPane"));
    // The cast is unchecked: it holds only as long as makePaneView gives the pane a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(pane->layout());
    m_note = wrappedLabel({});
    m_note->setObjectName(QStringLiteral("accountNote"));
    m_note->setVisible(false);
    layout->addWidget(m_note);
    m_logInLogOutTabView = new QStackedWidget;
    m_logInLogOutTabView->setObjectName(QStringLiteral("logInLogOutTabView"));
    // Signed in first, signed out second; updateViewsForCurrentUserState selects the pages by
    // these positions.
    m_logInLogOutTabView->addWidget(buildSignedInPage());
    m_logInLogOutTabView->addWidget(buildSignedOutPage());
    layout->addWidget(m_logInLogOutTabView);
    buildUsageEventsCheckBox(layout);
    layout->addStretch(1);
    setView(pane);
    buildProgressSheet();
    buildChangePasswordSheet();

    // shared_from_this needs the controller to be owned by a shared_ptr already, so a controller
    // on the stack or still in its constructor cannot load its view. The observers hold it weakly
    // and do not prolong its life.
    std::weak_ptr<pf::Object> weak = shared_from_this();
    const auto follow = [weak](const pf::Notification &) {
        if (auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock()))
            self->orbUserDidChangeNotification();
    };
    auto &center = pf::NotificationCenter::defaultCenter();
    // Both notifications lead to the same refresh: the first can change the page, the second the
    // keyring note. They are registered after setView because the handler uses the view's thread.
    center.addObserver(this, follow, CVLOrbUser::kCVLOrbUserDidChangeNotificationKey);
    center.addObserver(this, follow, CVLOrbUser::kCVLOrbUserKeyringUnavailableNotificationKey);

    // Picks the page and the note for the user at this moment, since a change before the
    // registration above was not seen.
    updateViewsForCurrentUserState();
    m_justification->setText(registerJustificationString());
    setEmailVerificationCodeString({});
}

namespace accountspane {

// A click on the check box's wrapped title toggles the box, as a click on a
// check box's own text does.
class TitleClicks : public QObject {
public:
    // The title label is the parent and so frees the filter. The box is held by a guarded pointer,
    // as it is a sibling of the label and may be destroyed first.
    TitleClicks(QCheckBox *box, QObject *parent) : QObject(parent), m_box(box) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // toggle() emits toggled, so a click on the title stores the setting by the same
        // connection as a click on the box. While the box is disabled the event goes on unhandled
        // and nothing changes.
        if (event->type() == QEvent::MouseButtonRelease && m_box && m_box->isEnabled()) {
            m_box->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QCheckBox> m_box;
};

} // namespace accountspane

// Usage statistics are the user's to give, signed in or not. The title is a
// label of its own so that a longer translation wraps instead of being cut.
void MacAccountsViewController::buildUsageEventsCheckBox(QBoxLayout *layout)
{
    m_usageEventsCheckBox = new QCheckBox;
    m_usageEventsCheckBox->setObjectName(QStringLiteral("usageEventsCheckBox"));
    m_usageEventsCheckBox->setAccessibleName(ORBManager::optInTitle());
    auto *title = wrappedLabel(ORBManager::optInTitle());
    title->setObjectName(QStringLiteral("usageEventsTitle"));
    title->setBuddy(m_usageEventsCheckBox);
    title->installEventFilter(new accountspane::TitleClicks(m_usageEventsCheckBox, title));
    auto *row = new QHBoxLayout;
    row->addWidget(m_usageEventsCheckBox, 0, Qt::AlignTop);
    row->addWidget(title, 1);
    layout->addLayout(row);
    m_usageEventsTitle = title;
    m_usageEventsNote = wrappedLabel(ORBManager::noServiceText());
    m_usageEventsNote->setObjectName(QStringLiteral("usageEventsNote"));
    layout->addWidget(m_usageEventsNote);
    QObject::connect(m_usageEventsCheckBox, &QCheckBox::toggled, m_usageEventsCheckBox,
                     [](bool on) { ORBManager::setUsageEventsEnabled(on); });
    // Comes last because it reads the box, the title and the note, checking only the box for null.
    // The note must also be in the layout by then: a widget without a parent would open as a
    // window when made visible.
    updateUsageEventsCheckBox();
}

void MacAccountsViewController::updateUsageEventsCheckBox()
{
    if (!m_usageEventsCheckBox)
        return;
    const bool available = ORBManager::isServiceConfigured();
    // Setting the check mark in code must not count as the user's choice. With the setting on and
    // the service unavailable, setChecked(false) would emit toggled and store the setting as off.
    const QSignalBlocker quiet(m_usageEventsCheckBox);
    m_usageEventsCheckBox->setEnabled(available);
    m_usageEventsTitle->setEnabled(available);
    // Without a service the box is shown unchecked whatever is stored; the stored value appears
    // again once the service is available.
    m_usageEventsCheckBox->setChecked(available && ORBManager::usageEventsEnabled());
    m_usageEventsNote->setVisible(!available);
}

QWidget *MacAccountsViewController::buildSignedOutPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loginOrRegister"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_justification = wrappedLabel({});
    m_justification->setObjectName(QStringLiteral("registerWithPractyxJustificationTextField"));
    layout->addWidget(m_justification);

    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_emailField = field(QStringLiteral("emailField"), NSString_CVLDrawing::emailString(), false);
    m_passwordField = field(QStringLiteral("passwordField"), NSString_CVLDrawing::passwordString(), true);
    form->addRow(NSString_CVLDrawing::emailString(), m_emailField);
    form->addRow(NSString_CVLDrawing::passwordString(), m_passwordField);
    layout->addLayout(form);
    // textEdited fires for typing but not for setText, so a setter that updates the field does not
    // call itself. The field is also the context object, which ends the connection when the field
    // is destroyed.
    QObject::connect(m_emailField, &QLineEdit::textEdited, m_emailField,
                     [this](const QString &t) { setEmailString(t); });
    QObject::connect(m_passwordField, &QLineEdit::textEdited, m_passwordField,
                     [this](const QString &t) { setPasswordString(t); });

    m_innerTabs = new QTabBar;
    m_innerTabs->setObjectName(QStringLiteral("existingUserNewUserTabs"));
    // Tabs and stacked pages are matched by position: 0 logs in, 1 registers. The submit step
    // below relies on the same numbers, so tabs and pages have to be reordered together.
    m_innerTabs->addTab(logInString());
    m_innerTabs->addTab(registerString());
    m_innerTabs->setAccessibleName(registerDescriptionString());
    layout->addWidget(m_innerTabs);
    m_existingUserNewUserTabView = new QStackedWidget;
    m_existingUserNewUserTabView->setObjectName(QStringLiteral("existingUserNewUserTabView"));
    QObject::connect(m_innerTabs, &QTabBar::currentChanged, m_existingUserNewUserTabView,
                     &QStackedWidget::setCurrentIndex);
    layout->addWidget(m_existingUserNewUserTabView);

    auto *existing = new QWidget;
    existing->setObjectName(QStringLiteral("existingUser"));
    auto *existingRow = new QHBoxLayout(existing);
    m_loginButton = button(QStringLiteral("loginButton"), logInString());
    m_forgotButton = button(QStringLiteral("forgotPasswordButton"), forgotPasswordString());
    existingRow->addWidget(m_loginButton);
    existingRow->addWidget(m_forgotButton);
    existingRow->addStretch(1);
    m_existingUserNewUserTabView->addWidget(existing);

    auto *fresh = new QWidget;
    fresh->setObjectName(QStringLiteral("newUser"));
    auto *freshLayout = new QFormLayout(fresh);
    freshLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_password2Field = field(QStringLiteral("password2Field"),
                             NSString_CVLDrawing::passwordString() + QLatin1Char(' ') + twiceString(), true);
    freshLayout->addRow(NSString_CVLDrawing::passwordString() + QLatin1Char(' ') + twiceString(), m_password2Field);
    QObject::connect(m_password2Field, &QLineEdit::textEdited, m_password2Field,
                     [this](const QString &t) { setPassword2String(t); });
    m_registerButton = button(QStringLiteral("registerButton"), registerString());
    freshLayout->addRow(m_registerButton);
    auto *agree = wrappedLabel(byRegisteringYouAgreeToTermsAndConditionsString());
    m_termsButton = button(QStringLiteral("termsButton"), termsAndConditionsString());
    freshLayout->addRow(agree);
    freshLayout->addRow(m_termsButton);
    const bool haveTerms = termsOfServiceURL().isValid();
    // Set after addRow has given both widgets a parent, since a parentless widget made visible
    // becomes a window of its own.
    agree->setVisible(haveTerms);
    m_termsButton->setVisible(haveTerms);
    m_existingUserNewUserTabView->addWidget(fresh);

    QObject::connect(m_loginButton, &QPushButton::clicked, m_loginButton, [this] { logInButtonClicked(); });
    QObject::connect(m_forgotButton, &QPushButton::clicked, m_forgotButton, [this] { forgotPasswordButtonClicked(); });
    QObject::connect(m_registerButton, &QPushButton::clicked, m_registerButton, [this] { registerButtonClicked(); });
    QObject::connect(m_termsButton, &QPushButton::clicked, m_termsButton, [this] { termsOfServiceButtonClicked(); });
    // Return in a field does what the visible tab offers.
    const auto submit = [this] {
        // Return does nothing unless the visible tab's button is enabled. With a valid address and
        // one password, it logs in on tab 0, but on tab 1 it waits until the repeated password is
        // filled too.
        if (m_existingUserNewUserTabView->currentIndex() == 0 ? m_enableLogin : m_enableRegister)
            m_existingUserNewUserTabView->currentIndex() == 0 ? logInButtonClicked() : registerButtonClicked();
    };
    for (QLineEdit *edit : {m_emailField.data(), m_passwordField.data(), m_password2Field.data()})
        QObject::connect(edit, &QLineEdit::returnPressed, edit, submit);
    layout->addStretch(1);
    return page;
}

QWidget *MacAccountsViewController::buildSignedInPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loggedIn"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_signedInAs = wrappedLabel({});
    m_signedInAs->setObjectName(QStringLiteral("signedInAs"));
    layout->addWidget(m_signedInAs);

    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_codeField = field(QStringLiteral("emailVerificationCodeTextField"),
                        NSString_CVLDrawing::emailVerificationCodeString(), false);
    form->addRow(NSString_CVLDrawing::emailVerificationCodeString(), m_codeField);
    layout->addLayout(form);
    QObject::connect(m_codeField, &QLineEdit::textEdited, m_codeField,
                     [this](const QString &t) { setEmailVerificationCodeString(t); });
    QObject::connect(m_codeField, &QLineEdit::returnPressed, m_codeField,
                     [this] { emailVerificationCodeTextFieldAction(); });

    auto *row = new QHBoxLayout;
    auto *resend = button(QStringLiteral("resendVerificationEmailButton"), resendVerificationEmailString());
    auto *logout = button(QStringLiteral("logoutButton"), logOutString());
    m_settingsButton = new QToolButton;
    m_settingsButton->setObjectName(QStringLiteral("settingButton"));
    m_settingsButton->setText(QStringLiteral("…"));
    m_settingsButton->setAccessibleName(localized("Account Settings"));
    m_settingsButton->setToolTip(localized("Account Settings"));
    m_settingsButton->setFocusPolicy(Qt::StrongFocus);
    // The button is the menu's parent and frees it. Each action's connection ends with the menu.
    m_settingsMenu = new QMenu(m_settingsButton);
    m_settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    m_settingsMenu->addAction(changePasswordString() + QStringLiteral("…"), m_settingsMenu,
                              [this] { changePasswordMenuSelected(); });
    m_settingsMenu->addAction(deleteAccountString() + QStringLiteral("…"), m_settingsMenu,
                              [this] { deleteAccountButtonClicked(); });
    row->addWidget(resend);
    row->addWidget(m_settingsButton);
    row->addStretch(1);
    row->addWidget(logout);
    layout->addLayout(row);
    layout->addStretch(1);
    QObject::connect(resend, &QPushButton::clicked, resend, [this] { resendVerificationEmailButtonClicked(); });
    QObject::connect(logout, &QPushButton::clicked, logout, [this] { logoutButtonClicked(); });
    QObject::connect(m_settingsButton, &QToolButton::clicked, m_settingsButton, [this] { settingButtonClicked(); });
    return page;
}

void MacAccountsViewController::buildProgressSheet()
{
    m_progressPanel = new QDialog;
    m_progressPanel->setObjectName(QStringLiteral("progressWindowPanel"));
    m_progressPanel->setAccessibleName(localized("Please wait"));
    auto *layout = new QVBoxLayout(m_progressPanel);
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // A range of 0 to 1 keeps the bar still while the sheet is hidden; showing the sheet switches
    // it to 0 to 0, which Qt draws as a busy bar.
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setAccessibleName(localized("Please wait"));
    layout->addWidget(m_progressIndicator);
    auto *cancel = button(QStringLiteral("progressCancelButton"), cancelMessage());
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { progressWindowPanelCancelButtonClicked(); });
    // Escape only closes the sheet, as its button does: the request goes on.
    QObject::connect(m_progressPanel, &QDialog::rejected, m_progressPanel, [this] {
        // Closing the sheet in code clears the flag before it ends the sheet, so a rejected signal
        // caused by that finds it false and does not close a second time.
        if (m_progressShown)
            closeProgressWindowPanel();
    });
}

void MacAccountsViewController::buildChangePasswordSheet()
{
    m_changePanel = new QDialog;
    m_changePanel->setObjectName(QStringLiteral("changePasswordWindowPanel"));
    m_changePanel->setAccessibleName(changePasswordString());
    m_changePanel->setWindowTitle(changePasswordString());
    auto *layout = new QVBoxLayout(m_changePanel);
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_oldPasswordField = field(QStringLiteral("oldPasswordField"), NSString_CVLDrawing::oldPasswordString(), true);
    m_newPasswordField = field(QStringLiteral("newPasswordField"), nPasswordString(), true);
    m_newPassword2Field =
        field(QStringLiteral("newPassword2Field"), nPasswordString() + QLatin1Char(' ') + twiceString(), true);
    form->addRow(NSString_CVLDrawing::oldPasswordString(), m_oldPasswordField);
    form->addRow(nPasswordString(), m_newPasswordField);
    form->addRow(nPasswordString() + QLatin1Char(' ') + twiceString(), m_newPassword2Field);
    layout->addLayout(form);
    QObject::connect(m_oldPasswordField, &QLineEdit::textEdited, m_oldPasswordField,
                     [this](const QString &t) { setOldPasswordString(t); });
    QObject::connect(m_newPasswordField, &QLineEdit::textEdited, m_newPasswordField,
                     [this](const QString &t) { setPasswordString(t); });
    QObject::connect(m_newPassword2Field, &QLineEdit::textEdited, m_newPassword2Field,
                     [this](const QString &t) { setPassword2String(t); });
    auto *row = new QHBoxLayout;
    auto *cancel = button(QStringLiteral("changePasswordCancelButton"), cancelMessage());
    m_changeButton = button(QStringLiteral("changePasswordButton"), changePasswordString());
    // Return in one of the fields presses this button, and has no effect while the button is
    // disabled.
    m_changeButton->setDefault(true);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(m_changeButton);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { changePasswordWindowPanelCancelButtonClicked(); });
    QObject::connect(m_changeButton, &QPushButton::clicked, m_changeButton, [this] { changePasswordButtonClicked(); });
    // Escape takes the same way out as the cancel button, so the typed passwords are cleared then
    // as well. The flag keeps an already running close from starting again.
    QObject::connect(m_changePanel, &QDialog::rejected, m_changePanel, [this] {
        if (m_changeShown)
            closeChangePasswordWindowPanel();
    });
    updateChangePasswordButtonState();
}

// ---- sheets ----

void MacAccountsViewController::showProgressWindowPanel()
{
    showProgressWindowPanelFromWindow(paneWindow());
}

// There is one progress sheet for all requests. If it is already shown the call does nothing, and
// the sheet stays on the window it was first attached to.
void MacAccountsViewController::showProgressWindowPanelFromWindow(QWidget *window)
{
    if (!m_progressPanel || m_progressShown)
        return;
    m_progressShown = true;
    m_progressIndicator->setRange(0, 0); // spinning
    pf::AlertPresenter::current()->beginSheet(m_progressPanel, window, [](int) {});
}

void MacAccountsViewController::closeProgressWindowPanel()
{
    if (!m_progressPanel || !m_progressShown)
        return;
    // Cleared before endSheet, because ending the sheet may emit rejected, whose handler checks
    // this flag. A reply that arrives after the user closed the sheet also stops at the check
    // above.
    m_progressShown = false;
    m_progressIndicator->setRange(0, 1);
    pf::AlertPresenter::current()->endSheet(m_progressPanel, pf::kModalResponseCancel);
    m_progressPanel->hide();
}

void MacAccountsViewController::showChangePasswordWindowPanel()
{
    if (!m_changePanel || m_changeShown)
        return;
    m_changeShown = true;
    updateChangePasswordButtonState();
    pf::AlertPresenter::current()->beginSheet(m_changePanel, paneWindow(), [](int) {});
}

void MacAccountsViewController::closeChangePasswordWindowPanel()
{
    // Emptied before the check below, so the passwords go even if the sheet is not shown. Each
    // setter also refreshes the change button, which is therefore disabled when the sheet opens
    // next.
    setPasswordString({});
    setPassword2String({});
    setOldPasswordString({});
    if (!m_changePanel || !m_changeShown)
        return;
    m_changeShown = false;
    pf::AlertPresenter::current()->endSheet(m_changePanel, pf::kModalResponseCancel);
    m_changePanel->hide();
}

// ---- actions ----

void MacAccountsViewController::logInButtonClicked()
{
    showProgressWindowPanel();
    std::weak_ptr<pf::Object> weak = shared_from_this();
    CVLOrbUser::logInWithUsernameInBackground(
        m_email, m_password, [weak](std::shared_ptr<CVLOrbUser> user, const std::optional<pf::Error> &error) {
            auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
            // The pane can close while the request runs. The callback then does nothing, and
            // otherwise the locked pointer keeps the controller alive until it returns. It touches
            // widgets directly, so replies have to arrive on the view's thread.
            if (!self)
                return;
            self->closeProgressWindowPanel();
            // Cleared whether or not the login succeeded, so a failed attempt asks for the
            // password again. The address stays.
            self->setPasswordString({});
            self->setPassword2String({});
            if (!user)
                self->showErrorAlert(error);
        });
}

void MacAccountsViewController::registerButtonClicked()
{
    // Checked before the progress sheet opens, so a mismatch costs no request and both fields keep
    // their text for correction.
    if (m_password != m_password2) {
        showAlert(anErrorOccurredString(), passwordMismatchString());
        return;
    }
    auto user = CVLOrbUser::userWithUsername({}, m_email, m_password);
    showProgressWindowPanel();
    std::weak_ptr<pf::Object> weak = shared_from_this();
    // Copied because the address field stays live: the confirmation must name the address that was
    // registered, even if the field has changed by the time the reply comes.
    const QString email = m_email;
    user->signUpInBackgroundWithBlock([weak, email](bool succeeded, const std::optional<pf::Error> &error) {
        auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
        if (!self)
            return;
        self->closeProgressWindowPanel();
        if (!succeeded) {
            // An error without a description, or no error at all, falls back to the general text.
            // The passwords are kept on this path so that the user can try again, and cleared only
            // after success.
            const QString message = error && !error->localizedDescription().isEmpty() ? error->localizedDescription()
                                                                                      : anErrorOccurredString();
            self->showAlert(anErrorOccurredString(), message);
            return;
        }
        self->showAlert(sentEmailVerificationRequestIssuedString(), pleaseCheckEmailAccountString(email));
        self->setPasswordString({});
        self->setPassword2String({});
    });
}

void MacAccountsViewController::forgotPasswordButtonClicked()
{
    showProgressWindowPanel();
    std::weak_ptr<pf::Object> weak = shared_from_this();
    const QString email = m_email;
    CVLOrbUser::requestPasswordResetForEmailInBackground(
        email, [weak, email](bool succeeded, const std::optional<pf::Error> &error) {
            auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
            if (!self)
                return;
            self->closeProgressWindowPanel();
            if (succeeded)
                self->showAlert(passwordRequestAcceptedString(), pleaseCheckEmailAccountString(email));
            else
                self->showErrorAlert(error);
        });
}

void MacAccountsViewController::resendVerificationEmailButtonClicked()
{
    // The local copy keeps the user object alive through the call, even if a user notification
    // replaces m_loggedInUser meanwhile. The address likewise comes from the user and not from the
    // email field.
    auto user = m_loggedInUser;
    if (!user)
        return;
    showProgressWindowPanel();
    std::weak_ptr<pf::Object> weak = shared_from_this();
    const QString email = user->email();
    user->requestResendValidationEmailInBackgroundWithBlock(
        [weak, email](bool succeeded, const std::optional<pf::Error> &error) {
            auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
            if (!self)
                return;
            self->closeProgressWindowPanel();
            if (succeeded)
                self->showAlert(sentEmailVerificationRequestIssuedString(), pleaseCheckEmailAccountString(email));
            else
                self->showErrorAlert(error);
        });
}

void MacAccountsViewController::emailVerificationCodeTextFieldAction()
{
    // A code of spaces only counts as empty. The signed-in user is needed as well, because the
    // code is confirmed against that user's address.
    if (m_code.trimmed().isEmpty() || !m_loggedInUser) {
        showAlert(anErrorOccurredString(), invalidCodeString());
        return;
    }
    showProgressWindowPanel();
    std::weak_ptr<pf::Object> weak = shared_from_this();
    CVLOrbUser::confirmValidationCode(m_code, m_loggedInUser->email(),
                                      [weak](bool succeeded, const std::optional<pf::Error> &error) {
                                          auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
                                          if (!self)
                                              return;
                                          self->closeProgressWindowPanel();
                                          if (succeeded)
                                              self->showAlert(codeAcceptedString(), QString());
                                          else
                                              self->showErrorAlert(error);
                                          // Emptied after success and failure alike, so a refused
                                          // code has to be entered anew.
                                          self->setEmailVerificationCodeString({});
                                      });
}

void MacAccountsViewController::changePasswordMenuSelected()
{
    showChangePasswordWindowPanel();
}

void MacAccountsViewController::changePasswordButtonClicked()
{
    auto user = m_loggedInUser;
    // Equality is tested here because the button state does not cover it. The old password and the
    // user are tested again as the user may have changed while the sheet was open.
    if (m_password != m_password2 || m_oldPassword.isEmpty() || !user) {
        showAlert(anErrorOccurredString(), passwordMismatchString(), m_changePanel);
        return;
    }
    // Attached to the change sheet, which stays open beneath it, and not to the pane's window.
    showProgressWindowPanelFromWindow(m_changePanel);
    std::weak_ptr<pf::Object> weak = shared_from_this();
    user->changePasswordFromOldPassword(
        m_oldPassword, m_password, [weak](bool succeeded, const std::optional<pf::Error> &error) {
            auto self = std::static_pointer_cast<MacAccountsViewController>(weak.lock());
            if (!self)
                return;
            self->closeProgressWindowPanel();
            if (!succeeded) {
                // The change sheet remains open with its entries, so the user can correct them;
                // hence the alert goes over that sheet.
                self->showErrorAlert(error, self->m_changePanel);
                return;
            }
            // The sheet closes before the success alert, which then attaches to the pane's window.
            // Closing also empties the three password values.
            self->closeChangePasswordWindowPanel();
            self->showAlert(passwordChangedString(), QString());
        });
}

void MacAccountsViewController::changePasswordWindowPanelCancelButtonClicked()
{
    closeChangePasswordWindowPanel();
}

void MacAccountsViewController::deleteAccountButtonClicked()
{
    PRPAlertView::showWithTitle(
        localized("Confirm Delete"), localized("Are you sure you want to delete your account?"), localized("Cancel"),
        {}, localized("Delete"),
        [](const CVLAlertResult &) {
            // What follows shows through the did-change notification.
            if (auto user = CVLOrbUser::currentUser())
                user->deleteUserInBackgroundWithBlock({});
        },
        paneWindow());
}

void MacAccountsViewController::logoutButtonClicked()
{
    CVLOrbUser::logOut();
}

void MacAccountsViewController::termsOfServiceButtonClicked()
{
    const QUrl url = termsOfServiceURL();
    // The address is read again at the click. A browser that does not open is only logged, with no
    // alert.
    if (url.isValid() && !QDesktopServices::openUrl(url))
        pf::log("termsOfServiceButtonClicked", QStringLiteral("No browser opened the terms"));
}

void MacAccountsViewController::settingButtonClicked()
{
    // popup returns at once instead of waiting for a choice; the chosen entry runs through the
    // connection made when the menu was filled.
    if (m_settingsMenu)
        m_settingsMenu->popup(QCursor::pos());
}

// Takes the sheet away but does not stop the request. Its callback still runs later and shows its
// result, provided the pane exists.
void MacAccountsViewController::progressWindowPanelCancelButtonClicked()
{
    closeProgressWindowPanel();
}
