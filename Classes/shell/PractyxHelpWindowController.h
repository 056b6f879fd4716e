#pragma once
// The program's own documents in one window: the credits of the libraries it
// is built on, and the keyboard shortcuts read from the live menus, so the
// page always says what the keys do now.
#include "Controllers.h"

#include <QPointer>
#include <QString>
#include <QTextBrowser>

class QMenuBar;

class PractyxHelpWindowController : public pf::ui::WindowController {
public:
    [[nodiscard]] static QString creditsHTML();
    // Every item with a key, menu by menu, as HTML.
    [[nodiscard]] static QString keyboardShortcutsHTML(const QMenuBar *menus);

    void showCredits();
    void showKeyboardShortcuts(const QMenuBar *menus);
    [[nodiscard]] QTextBrowser *browser() const { return m_browser; }

protected:
    void loadWindow() override;

private:
    void showPage(const QString &title, const QString &html);
    QPointer<QTextBrowser> m_browser;
};
