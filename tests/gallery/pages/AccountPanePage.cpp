// The account pane ("Register"): signed out, with every text 40 % longer,
// signed in, its progress and change-password sheets in place, and the
// notes of a session without a keyring and of a build without a service;
// the usage-statistics check box off, on, and disabled without an event service.
#include "Gallery.h"

#include "CVLOrbKit.h"
#include "CVLOrbUser.h"
#include "Keychain.h"
#include "MacAccountsViewController.h"
#include "MemoryKeychain.h"
#include "NotificationCenter.h"
#include "ORBManager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace accountpanepage {

// The panes live as long as the gallery.
std::vector<std::shared_ptr<MacAccountsViewController>> &kept()
{
    static auto *panes = new std::vector<std::shared_ptr<MacAccountsViewController>>;
    return *panes;
}

enum class State { SignedOut, SignedOutLonger, SignedIn, NoKeyring, NoService };
// The usage-statistics check box: no event service in the build (the
// build's own state), or a service and the user's choice.
enum class Usage { NoService, Off, On };

void lengthen(QWidget *view)
{
    const QString filler = QStringLiteral(" ~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà");
    const auto longer = [&filler](const QString &text) {
        return text + filler.left(std::max<qsizetype>(2, text.size() * 4 / 10));
    };
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            label->setText(longer(label->text()));
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty())
            button->setText(longer(button->text()));
}

// A pane in the given state, frozen there: it no longer follows the user,
// so that the next pane's state does not change it.
std::shared_ptr<MacAccountsViewController> pane(State state, Usage usage = Usage::NoService)
{
    ORBManager::setEventOrigin(usage == Usage::NoService ? QUrl() : QUrl(QStringLiteral("https://events.example.com")));
    auto keychain = std::make_shared<pf::keychain::MemoryKeychain>();
    keychain->setUnavailable(state == State::NoKeyring);
    const auto previous = pf::keychain::installKeychain(keychain);
    CVLOrbKit::setServiceOrigin(state == State::NoService ? QUrl()
                                                          : QUrl(QStringLiteral("https://accounts.example.com")));
    CVLOrbUser::forgetCurrentUser();
    if (state == State::SignedIn) {
        auto user = CVLOrbUser::userWithUsername({}, QStringLiteral("ann@example.com"), {});
        user->setObjectId(QStringLiteral("u1"));
        user->setSessionToken(QStringLiteral("token"));
        CVLOrbUser::setUserAsCurrentUser(user);
    }
    MacAccountsViewController::forgetExistingUserTabChoice();
    auto controller = std::make_shared<MacAccountsViewController>();
    QWidget *view = controller->view();
    // The keyring's answers, before the next pane installs its own.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    if (state != State::SignedIn) {
        controller->setEmailString(QStringLiteral("ann@example.com"));
        controller->setPasswordString(QStringLiteral("secret"));
    }
    if (usage == Usage::On) {
        const QSignalBlocker quiet(controller->usageEventsCheckBox());
        controller->usageEventsCheckBox()->setChecked(true);
    }
    if (state == State::SignedOutLonger)
        lengthen(view);
    pf::NotificationCenter::defaultCenter().removeObserver(controller.get());
    CVLOrbUser::forgetCurrentUser();
    pf::keychain::installKeychain(previous);
    CVLOrbKit::setServiceOrigin(QUrl());
    ORBManager::setEventOrigin(std::nullopt);
    view->setFixedSize(460, 400);
    kept().push_back(controller);
    return controller;
}

// A sheet of the pane shown in place, as a plain widget of the page.
QWidget *inPlace(QDialog *sheet)
{
    sheet->setWindowFlags(Qt::Widget);
    sheet->setFixedSize(sheet->sizeHint().expandedTo(QSize(320, 0)));
    return sheet;
}

} // namespace accountpanepage

QWidget *accountPanePage()
{
    using accountpanepage::pane;
    using accountpanepage::State;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto signedIn = pane(State::SignedIn);
    layout->addWidget(row({cell(QStringLiteral("signed out"), pane(State::SignedOut)->view()),
                           cell(QStringLiteral("texts 40 % longer"), pane(State::SignedOutLonger)->view()),
                           cell(QStringLiteral("signed in"), signedIn->view())}));
    auto sheetOwner = pane(State::SignedOut);
    sheetOwner->setOldPasswordString(QStringLiteral("old"));
    sheetOwner->setPasswordString(QStringLiteral("new"));
    sheetOwner->setPassword2String(QStringLiteral("new"));
    layout->addWidget(
        row({cell(QStringLiteral("progress sheet"), accountpanepage::inPlace(sheetOwner->progressWindowPanel())),
             cell(QStringLiteral("change-password sheet"),
                  accountpanepage::inPlace(sheetOwner->changePasswordWindowPanel()))}));
    layout->addWidget(row({cell(QStringLiteral("no keyring"), pane(State::NoKeyring)->view()),
                           cell(QStringLiteral("no account service"), pane(State::NoService)->view())}));
    layout->addWidget(
        row({cell(QStringLiteral("usage statistics off"), pane(State::SignedOut, accountpanepage::Usage::Off)->view()),
             cell(QStringLiteral("usage statistics on, signed in"),
                  pane(State::SignedIn, accountpanepage::Usage::On)->view())}));
    return page;
}

} // namespace gallery
