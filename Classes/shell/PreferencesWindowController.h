#pragma once
// The preferences window: a toolbar with one item per pane above the selected
// pane, which is remembered by its identifier across launches. Panes come
// from a registry, so that subsystems built later add theirs in the window's
// fixed order; a pane nobody registered has no toolbar item. A pane's
// controller and view are made the first time it is chosen. Main thread only.
#include "Controllers.h"

#include <QActionGroup>
#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QToolBar>

#include <functional>
#include <memory>

class AudioPlaybackController;
class MacPreferencesBaseViewController;

class PreferencesWindowController : public pf::ui::WindowController {
public:
    using PaneFactory = std::function<std::shared_ptr<MacPreferencesBaseViewController>()>;

    // Every pane the window knows a place for, in the toolbar's order; only
    // the registered ones are shown.
    static const QStringList &paneIdentifiers();
    // A pane's window title (a text of the string table).
    [[nodiscard]] static QString titleOfPane(const QString &identifier);
    // Makes a pane available to windows loaded from now on; false for an
    // identifier the window has no place for. Registering again replaces the
    // factory.
    static bool registerPane(const QString &identifier, PaneFactory factory);
    static void unregisterPane(const QString &identifier);
    [[nodiscard]] static bool isPaneRegistered(const QString &identifier);

    PreferencesWindowController();
    ~PreferencesWindowController() override;

    // The model the panes show; none means the shared playback controller.
    void setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback);

    // The identifier of the selected pane; empty before the window loads.
    [[nodiscard]] QString selectedTabIdentifier() const { return m_selectedTabIdentifier; }
    // Selects the pane with that identifier; empty, or one that is not
    // registered, selects the playback pane. The selected pane again changes nothing.
    void setSelectedTabIdentifier(const QString &identifier);

    // Open a given pane (the caller shows the window first).
    void showPlayback();
    void showAudiomarks();
    void showDurations();
    void showDefaults();
    void showAudioDevices();
    void showAdvanced();

    // Moves to the next or previous shown pane, wrapping around.
    void selectNextPane(int step);

    // The panes made so far (a pane never chosen is never made).
    [[nodiscard]] int loadedPaneCount() const { return int(m_panes.size()); }
    [[nodiscard]] std::shared_ptr<MacPreferencesBaseViewController> paneController(const QString &identifier) const;
    [[nodiscard]] QToolBar *toolbar() const { return m_toolbar; }
    [[nodiscard]] QStackedWidget *tabView() const { return m_tabView; }
    // The shown panes' identifiers, in the toolbar's order.
    [[nodiscard]] QStringList shownPaneIdentifiers() const { return m_shown; }

protected:
    void loadWindow() override;

private:
    void tabWillSelect(const QString &identifier);

    std::shared_ptr<AudioPlaybackController> m_playback;
    QPointer<QToolBar> m_toolbar;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QActionGroup> m_items;
    QStringList m_shown;
    QHash<QString, PaneFactory> m_factories;
    QHash<QString, std::shared_ptr<MacPreferencesBaseViewController>> m_panes;
    QString m_selectedTabIdentifier;
};
