/*
 * Builds the About dialog in code and answers its buttons. loadWindow creates the widgets but
 * leaves the version button without text; windowDidLoad fills it in, so it has to run afterwards.
 * Left clicks on that button pass through an event filter into the controller's click counter, and
 * the resulting count reaches versionNumberPressed. The version and identifier strings are made on
 * first use and then kept.
 */
#include "PractyxAboutWindowController.h"

#include "AppController.h"
#include "AppDelegate.h"
#include "CVLUUID.h"
#include "CrashReporter.h"
#include "PRPAlertView.h"
#include "ShellTexts.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using ShellTexts::text;

namespace practyxaboutwindow {

// Counts the quick clicks on the version button: Qt reports only single and
// double clicks.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject *parent, CVLClickCounter &counter, std::function<void(int)> pressed)
        : QObject(parent), m_counter(counter), m_pressed(std::move(pressed))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends the second press of a fast pair as a double click in place of a press. Five
        // quick clicks arrive as press, double, press, double, press, so counting presses alone
        // would give 3.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressed(m_counter.press(mouse));
        }
        // The event is passed on, not consumed, so the button still reacts to the mouse as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    // Held by reference: the counter belongs to the controller and must outlive this filter.
    CVLClickCounter &m_counter;
    std::function<void(int)> m_pressed;
};

} // namespace practyxaboutwindow

PractyxAboutWindowController::PractyxAboutWindowController() = default;

QString PractyxAboutWindowController::buildNumber()
{
    // Without an application object, or with the property unset, the string is empty and "0"
    // stands in.
    const QString build = qApp ? qApp->property("practyxBuildNumber").toString() : QString();
    return build.isEmpty() ? QStringLiteral("0") : build;
}

QString PractyxAboutWindowController::versionStringFor(const QString &version, const QString &build)
{
    // The places are filled in order. The first piece brings its own trailing space, since the
    // pattern has none before "Version".
    return ShellTexts::format(text("%@Version %@ (%@)"), {text("Practyx Linux "), version, build});
}

QString PractyxAboutWindowController::versionString()
{
    if (m_versionString.isEmpty())
        m_versionString = versionStringFor(AppController::bundleVersion(), buildNumber());
    return m_versionString;
}

QString PractyxAboutWindowController::uuidString()
{
    if (m_uuidString.isEmpty()) {
        // A missing UUID, or one without a string form, leaves the place after "ID: " empty.
        const auto uuid = CVLUUID::sharedAppUUID();
        m_uuidString = ShellTexts::format(text("ID: %@"), {uuid ? uuid->asString().value_or(QString()) : QString()});
    }
    return m_uuidString;
}

void PractyxAboutWindowController::loadWindow()
{
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("aboutWindow"));
    window->setWindowTitle(text("About Practyx"));
    auto *column = new QVBoxLayout(window);
    auto *name = new QLabel(QStringLiteral("Practyx"), window);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    m_versionButton = new QPushButton(window);
    m_versionButton->setObjectName(QStringLiteral("versionButton"));
    m_versionButton->setFlat(true);
    m_versionButton->setAccessibleName(text("Version"));
    column->addWidget(m_versionButton, 0, Qt::AlignHCenter);
    auto *id = new QLabel(uuidString(), window);
    id->setObjectName(QStringLiteral("uuidLabel"));
    // Selectable text lets the user copy the identifier.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    id->setAlignment(Qt::AlignCenter);
    column->addWidget(id);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Adds one button to the row. An empty address key means the button needs no address, as with
    // Credits; a key whose address is empty leaves the button out.
    const auto add = [&](const char *title, const char *objectName, const QString &addressKey,
                         void (PractyxAboutWindowController::*press)()) {
        // A button whose page has no address would lead nowhere.
        if (!addressKey.isEmpty() && AppController::helpAddress(addressKey).isEmpty())
            return;
        auto *button = new QPushButton(text(title), window);
        button->setObjectName(QLatin1String(objectName));
        // The member pointer is captured by value because the parameters of add are gone by the
        // time of a click. With the button as context, the connection ends when the button is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, button, [this, press] { (this->*press)(); });
        buttons->addWidget(button);
    };
    add("What's New", "whatsNewButton", QStringLiteral("WhatsNewURL"),
        &PractyxAboutWindowController::whatsNewButtonPressed);
    add("Credits", "creditsButton", QString(), &PractyxAboutWindowController::creditsButtonPressed);
    add("Join Mailing List", "mailingListButton", QStringLiteral("MailingListURL"),
        &PractyxAboutWindowController::joinMailingListButtonPressed);
    add("Follow Us", "followButton", QStringLiteral("SocialPageURL"),
        &PractyxAboutWindowController::followTwitterButtonPressed);
    add("Our Page", "likeButton", QStringLiteral("SecondSocialPageURL"),
        &PractyxAboutWindowController::likeOnFacebookButtonPressed);
    // Together with the stretch at the start, this centres the row however many buttons were
    // added.
    buttons->addStretch();
    column->addLayout(buttons);
    // The button is the filter's parent, so the filter is deleted with it.
    m_versionButton->installEventFilter(new practyxaboutwindow::ClickFilter(
        m_versionButton, m_clicks, [this](int count) { versionNumberPressed(count); }));
    setWindow(window);
}

void PractyxAboutWindowController::windowDidLoad()
{
    // The QPointer is null before loadWindow has run and again once the button is destroyed.
    if (m_versionButton)
        m_versionButton->setText(versionString());
}

void PractyxAboutWindowController::versionNumberPressed(int clickCount)
{
    // The count must be exactly 5: a press that counts as 4 or 6 does nothing.
    if (clickCount != 5)
        return;
    // Cancel gets an empty block; only the other button's block acts, by calling forceCrash.
    PRPAlertView::showWithTitle(QStringLiteral("Debug Display"),
                                QStringLiteral("Tools for the developers of this program."), text("Cancel"),
                                CVLAlertBlock(), QStringLiteral("Write Test Crash Report"),
                                [](const CVLAlertResult &) { CrashReporter::forceCrash(); });
}

// The address is looked up again at the press; in loadWindow it only decided whether the button
// exists.
void PractyxAboutWindowController::joinMailingListButtonPressed()
{
    // Nothing else to offer when no browser takes it.
    (void)AppController::openExternalURL(AppController::helpAddress(QStringLiteral("MailingListURL")));
}

void PractyxAboutWindowController::followTwitterButtonPressed()
{
    // Nothing else to offer when no browser takes it.
    (void)AppController::openExternalURL(AppController::helpAddress(QStringLiteral("SocialPageURL")));
}

void PractyxAboutWindowController::likeOnFacebookButtonPressed()
{
    // Nothing else to offer when no browser takes it.
    (void)AppController::openExternalURL(AppController::helpAddress(QStringLiteral("SecondSocialPageURL")));
}

void PractyxAboutWindowController::creditsButtonPressed()
{
    // Either the delegate or its app controller may be absent, and the press then does nothing.
    if (const auto delegate = AppDelegate::sharedAppDelegate())
        if (const auto app = delegate->appController())
            app->creditsMenuItemSelected();
}

void PractyxAboutWindowController::whatsNewButtonPressed()
{
    if (const auto delegate = AppDelegate::sharedAppDelegate())
        if (const auto app = delegate->appController())
            app->launchWhatsNew();
}
