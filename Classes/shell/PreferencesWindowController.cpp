#include "PreferencesWindowController.h"

#include "ShellTexts.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using ShellTexts::text;

namespace {

struct PreferencesPane {
    const char *identifier;
    const char *title;
};

// The panes and their window titles; the account pane's is "Register".
constexpr PreferencesPane kPanes[] = {
    {"playback", "Playback"},   {"globals", "Globals"},   {"audiomarks", "Audiomarks"},
    {"durations", "Durations"}, {"defaults", "Defaults"}, {"audioDevices", "Audio Devices"},
    {"advanced", "Advanced"},   {"midi", "MIDI"},         {"account", "Register"},
};

const char *const kPaneLoadedProperty = "practyxPaneLoaded";

} // namespace

const QStringList &PreferencesWindowController::paneIdentifiers()
{
    static const QStringList identifiers = [] {
        QStringList list;
        for (const PreferencesPane &pane : kPanes)
            list.append(QString::fromLatin1(pane.identifier));
        return list;
    }();
    return identifiers;
}

QString PreferencesWindowController::titleOfPane(const QString &identifier)
{
    for (const PreferencesPane &pane : kPanes)
        if (identifier == QLatin1String(pane.identifier))
            return text(pane.title);
    return {};
}

PreferencesWindowController::PreferencesWindowController() = default;

void PreferencesWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("prefsWindow"));
    window->setAccessibleName(text("Preferences"));
    auto *layout = new QVBoxLayout(window);
    auto *tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("preferencesTabView"));
    tabs->setAccessibleName(text("Preferences"));
    tabs->setDocumentMode(true);
    // The tab bar takes the keyboard's focus, so the arrows move between panes.
    tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
    for (const PreferencesPane &pane : kPanes) {
        // An empty holder; the pane's page goes in the first time it is chosen.
        auto *holder = new QWidget(tabs);
        holder->setObjectName(QString::fromLatin1(pane.identifier));
        holder->setAccessibleName(text(pane.title));
        new QVBoxLayout(holder);
        tabs->addTab(holder, text(pane.title));
    }
    layout->addWidget(tabs);
    // Wide enough for every pane's tab.
    tabs->tabBar()->setUsesScrollButtons(false);
    window->resize(std::max(tabs->tabBar()->sizeHint().width() + 40, 560), 380);
    m_tabView = tabs;
    setWindow(window);
    QObject::connect(tabs, &QTabWidget::currentChanged, window, [this](int index) { tabWillSelect(index); });
    setSelectedTabIdentifier(QString());
}

void PreferencesWindowController::tabWillSelect(int index)
{
    if (!m_tabView || index < 0)
        return;
    QWidget *holder = m_tabView->widget(index);
    const QString identifier = holder->objectName();
    if (!holder->property(kPaneLoadedProperty).toBool()) {
        auto *page = new QWidget(holder);
        page->setObjectName(identifier + QStringLiteral("Pane"));
        holder->layout()->addWidget(page);
        holder->setProperty(kPaneLoadedProperty, true);
    }
    window()->setWindowTitle(titleOfPane(identifier));
    m_selectedTabIdentifier = identifier;
}

void PreferencesWindowController::setSelectedTabIdentifier(const QString &identifier)
{
    (void)window();
    if (!m_tabView)
        return;
    qsizetype index = paneIdentifiers().indexOf(identifier);
    if (index < 0)
        index = 0;
    if (m_tabView->currentIndex() == int(index)) {
        // Already shown (the first selection included): make sure it is in place.
        if (m_selectedTabIdentifier != paneIdentifiers().at(index))
            tabWillSelect(int(index));
        return;
    }
    m_tabView->setCurrentIndex(int(index));
}

void PreferencesWindowController::showPlayback()
{
    setSelectedTabIdentifier(QStringLiteral("playback"));
}

void PreferencesWindowController::showDurations()
{
    setSelectedTabIdentifier(QStringLiteral("durations"));
}

int PreferencesWindowController::loadedPaneCount() const
{
    if (!m_tabView)
        return 0;
    int loaded = 0;
    for (int i = 0; i < m_tabView->count(); ++i)
        loaded += m_tabView->widget(i)->property(kPaneLoadedProperty).toBool() ? 1 : 0;
    return loaded;
}
