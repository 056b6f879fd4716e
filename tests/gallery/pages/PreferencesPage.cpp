// The preferences window on each of its panes, over a playback controller of
// its own; then the same panes with every text 40 % longer, as a longer
// translation would make them, laid out again.
#include "Gallery.h"

#include "PlaybackControllerFixture.h"
#include "PreferencePanes.h"
#include "PreferencesWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {

using PrefsFixture = playbacktest::BasicControllerFixture<playbacktest::RecordingController>;

// Each window works on the playback controller of its fixture, so the two are kept together, one
// entry in each list for each call of preferencesOn().
struct PrefsKept {
    std::vector<std::unique_ptr<PrefsFixture>> worlds;
    std::vector<std::shared_ptr<PreferencesWindowController>> windows;
};
PrefsKept &prefsKept()
{
    // Never deleted, so no window is destroyed after the application object at exit.
    static auto *k = new PrefsKept;
    return *k;
}

// A text as a translation 40 % longer would make it.
QString longer(const QString &text)
{
    // An empty label stays empty instead of showing bare filler.
    if (text.isEmpty())
        return text;
    static const QString filler = QStringLiteral(" ~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà");
    // Rounded up, and at least 2: 12 characters gain 5, 3 gain 2, and a single one gains 2 as
    // well.
    const qsizetype extra = std::max<qsizetype>(2, (text.size() * 4 + 9) / 10);
    return text + filler.left(std::min(extra, filler.size()));
}

// Appends to the texts it finds, so a second call on the same window would lengthen them again.
// What stands in line edits and table cells is left alone.
void lengthenTexts(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        label->setText(longer(label->text()));
    // Buttons directly on a toolbar take their text from their actions, which are lengthened
    // below; doing both would lengthen them twice.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty() && !qobject_cast<QToolBar *>(button->parentWidget()))
            button->setText(longer(button->text()));
    for (QGroupBox *box : root->findChildren<QGroupBox *>())
        box->setTitle(longer(box->title()));
    for (QComboBox *popUp : root->findChildren<QComboBox *>())
        for (int i = 0; i < popUp->count(); ++i)
            popUp->setItemText(i, longer(popUp->itemText(i)));
    for (QToolBar *toolbar : root->findChildren<QToolBar *>())
        for (QAction *item : toolbar->actions())
            item->setText(longer(item->text()));
    for (QTableWidget *table : root->findChildren<QTableWidget *>())
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem *header = table->horizontalHeaderItem(c))
                header->setText(longer(header->text()));
}

// Builds a window with a fixture of its own, so nothing set on one pane shows on another.
QWidget *preferencesOn(const QString &pane, bool longTexts)
{
    auto world = std::make_unique<PrefsFixture>();
    auto controller = std::make_shared<PreferencesWindowController>();
    controller->setAudioPlaybackController(world->controller);
    controller->setSelectedTabIdentifier(pane);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    QWidget *window = controller->window();
    // Before the window is shown and measured, so that its size takes the longer texts into
    // account.
    if (longTexts)
        lengthenTexts(window);
    // Laid out as a shown window lays itself out, then kept at that size on the page.
    window->show();
    QCoreApplication::processEvents();
    window->adjustSize();
    QCoreApplication::processEvents();
    // The larger value in each direction: a window of 600 x 400 with a hint of 580 x 450 is kept
    // at 600 x 450.
    const QSize laidOut = window->size().expandedTo(window->sizeHint());
    window->hide();
    // Turns the window into a plain widget that a cell can hold.
    window->setWindowFlags(Qt::Widget);
    window->setFixedSize(laidOut);
    // Hidden by the hide above, not by choice: the page shows it with itself.
    window->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    window->setAttribute(Qt::WA_WState_Hidden, false);
    // Handed over only now, after their last use here; the window returned stays valid because its
    // controller is kept.
    prefsKept().worlds.push_back(std::move(world));
    prefsKept().windows.push_back(std::move(controller));
    return window;
}

} // namespace

QWidget *preferencesPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const QStringList panes = {QStringLiteral("playback"), QStringLiteral("audiomarks"),   QStringLiteral("durations"),
                               QStringLiteral("defaults"), QStringLiteral("audioDevices"), QStringLiteral("advanced")};
    // Takes the panes in pairs, so the list needs an even number of entries.
    for (int i = 0; i < panes.size(); i += 2) {
        layout->addWidget(row(
            {cell(panes[i], preferencesOn(panes[i], false)), cell(panes[i + 1], preferencesOn(panes[i + 1], false))}));
    }
    // Builds new windows, since the first ones are already on the page with their normal texts.
    for (int i = 0; i < panes.size(); i += 2) {
        layout->addWidget(
            row({cell(panes[i] + QStringLiteral(", texts 40 % longer"), preferencesOn(panes[i], true)),
                 cell(panes[i + 1] + QStringLiteral(", texts 40 % longer"), preferencesOn(panes[i + 1], true))}));
    }
    return page;
}

} // namespace gallery
