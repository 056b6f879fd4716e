#pragma once
// The preferences window: one tab per pane, the selected one remembered by
// its identifier across launches. The panes' own settings come with their
// controllers; until then each pane is an empty page made the first time it
// is chosen. Main thread only.
#include "Controllers.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QTabWidget;

class PreferencesWindowController : public pf::ui::WindowController {
public:
    // The panes' identifiers, in the window's order.
    static const QStringList &paneIdentifiers();
    // A pane's window title (a text of the string table).
    [[nodiscard]] static QString titleOfPane(const QString &identifier);

    PreferencesWindowController();

    // The identifier of the selected pane; empty before the window loads.
    [[nodiscard]] QString selectedTabIdentifier() const { return m_selectedTabIdentifier; }
    // Selects the pane with that identifier; empty (or one the window does
    // not know) selects the playback pane.
    void setSelectedTabIdentifier(const QString &identifier);

    // Open a given pane (the caller shows the window first).
    void showPlayback();
    void showDurations();

    // The pages made so far (a pane never chosen is never made).
    [[nodiscard]] int loadedPaneCount() const;
    [[nodiscard]] QTabWidget *tabView() const { return m_tabView; }

protected:
    void loadWindow() override;

private:
    void tabWillSelect(int index);

    QPointer<QTabWidget> m_tabView;
    QString m_selectedTabIdentifier;
};
