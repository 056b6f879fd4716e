/*
 * Builds two HTML pages, a table of the libraries and a table of the menu shortcuts, and shows
 * either one in the same help window. The static builders return plain strings and need no window;
 * the two show methods hand their result to showPage, which replaces the title and the text and
 * then shows the window. The shortcut table comes from a recursive walk over the menus that
 * appends its rows to one shared string. Cell texts are escaped just before they enter the markup,
 * so a title holding < or & cannot break the table.
 */
#include "PractyxHelpWindowController.h"

#include "MenuItems.h"
#include "ShellTexts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

using ShellTexts::text;

namespace practyxhelpwindow {

// One row of the credits table. The use goes through text() when the page is built, while name and
// licence are shown as written here, read as UTF-8.
struct Library {
    const char *name;
    const char *use;
    const char *licence;
};

// The libraries the program is linked with.
constexpr Library kLibraries[] = {
    {"Qt", "windows, controls and system services", "GNU LGPL 3"},
    {"FFmpeg", "reading and writing audio files", "GNU LGPL 2.1 or later"},
    {"Rubber Band", "changing tempo and pitch", "GNU GPL 2 or later"},
    {"FFTW", "frequency analysis", "GNU GPL 2 or later"},
    {"libsamplerate", "sample-rate conversion", "BSD 2-Clause"},
    {"PortAudio", "audio devices", "MIT"},
    {"TagLib", "song tags", "GNU LGPL 2.1 / MPL 1.1"},
    {"libvorbis, libogg and Opus", "Ogg audio", "BSD 3-Clause"},
    {"aubio", "tempo analysis", "GNU GPL 3"},
    {"libebur128", "loudness analysis", "MIT"},
    {"SQLite", "the song library's store", "public domain"},
    {"zlib", "compressed data", "zlib"},
};

// Walks a menu depth first, with path holding the titles down to it, such as File › Export. Rows
// are appended, so what earlier menus added stays; menu must not be null.
void collectShortcuts(const QMenu *menu, const QString &path, QString &rows)
{
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        // Drops the mnemonic marker but keeps a literal ampersand: "&Open" becomes "Open", and
        // "Cut && Paste" becomes "Cut & Paste", because the first of two ampersands fails the
        // lookahead.
        const QString title = QString(item->text()).remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (item->menu()) {
            collectShortcuts(item->menu(), path + QStringLiteral(" › ") + title, rows);
            continue;
        }
        if (item->shortcut().isEmpty())
            continue;
        // One arg call with several strings replaces the places in a single pass, so a title that
        // itself contains %1 is left alone.
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td><b>%3</b></td></tr>")
                    .arg(path.toHtmlEscaped(), title.toHtmlEscaped(),
                         item->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped());
    }
}

} // namespace practyxhelpwindow

QString PractyxHelpWindowController::creditsHTML()
{
    QString rows;
    for (const auto &library : practyxhelpwindow::kLibraries)
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td>%3</td></tr>")
                    .arg(QString::fromUtf8(library.name).toHtmlEscaped(), text(library.use).toHtmlEscaped(),
                         QString::fromUtf8(library.licence).toHtmlEscaped());
    // The finished rows go in unescaped because they are markup already.
    return QStringLiteral("<h2>%1</h2><p>%2</p><table cellpadding=\"4\"><tr><th align=\"left\">%3</th>"
                          "<th align=\"left\">%4</th><th align=\"left\">%5</th></tr>%6</table>")
        .arg(text("Credits").toHtmlEscaped(),
             text("Practyx is built on these libraries. Thanks to everyone who makes them.").toHtmlEscaped(),
             text("Library").toHtmlEscaped(), text("Used for").toHtmlEscaped(), text("Licence").toHtmlEscaped(), rows);
}

QString PractyxHelpWindowController::keyboardShortcutsHTML(const QMenuBar *menus)
{
    QString rows;
    // Without a menu bar the page still has its heading and column titles, with no rows below.
    if (menus)
        for (QAction *top : menus->actions())
            if (top->menu())
                practyxhelpwindow::collectShortcuts(
                    top->menu(), QString(top->text()).remove(QRegularExpression(QStringLiteral("&(?!&)"))), rows);
    return QStringLiteral("<h2>%1</h2><table cellpadding=\"4\"><tr><th align=\"left\">%2</th>"
                          "<th align=\"left\">%3</th><th align=\"left\">%4</th></tr>%5</table>")
        .arg(text("Keyboard Shortcuts").toHtmlEscaped(), text("Menu").toHtmlEscaped(), text("Command").toHtmlEscaped(),
             text("Keys").toHtmlEscaped(), rows);
}

void PractyxHelpWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("helpWindow"));
    auto *column = new QVBoxLayout(window);
    m_browser = new QTextBrowser(window);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setAccessibleName(text("Help"));
    // Links of the credits open in the browser, never inside this window.
    m_browser->setOpenExternalLinks(true);
    column->addWidget(m_browser);
    window->resize(560, 480);
    setWindow(window);
}

void PractyxHelpWindowController::showPage(const QString &title, const QString &html)
{
    // The window is asked for before the browser is used, because loadWindow is what creates
    // m_browser.
    QWidget *window = this->window();
    window->setWindowTitle(title);
    m_browser->setHtml(html);
    showWindow();
}

void PractyxHelpWindowController::showCredits()
{
    showPage(text("Credits"), creditsHTML());
}

void PractyxHelpWindowController::showKeyboardShortcuts(const QMenuBar *menus)
{
    showPage(text("Keyboard Shortcuts"), keyboardShortcutsHTML(menus));
}
