// The Globals pane of the preferences: with hot keys available and on, the
// same with every text 40 % longer, in a session without X11, and with a row
// whose combination another program holds.
#include "Gallery.h"

#include "HotkeyBinder.h"
#include "MacGlobalHotkeysController.h"
#include "MacGlobalsViewController.h"
#include "PractyxKeyboardActionController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace globalspanepage {

using pf::hotkeys::HotkeyBinder;
using pf::hotkeys::MemoryHotkeyBinder;

// What the panes stand on lives as long as the gallery.
struct Kept {
    QTemporaryDir dir;
    std::vector<std::shared_ptr<pf::Object>> objects;
    // Numbers the settings files, d1.plist, d2.plist and so on, so that no pane reads what another
    // one stored.
    int files = 0;
};
Kept &kept()
{
    // Never deleted, so the kept controllers are not torn down during exit, after the application
    // object has gone.
    static auto *k = new Kept;
    return *k;
}

enum class State { On, OnLonger, NoX11, RowInUse };

// Fills the settings first, then the binder, then installs the binder as the shared one while the
// controllers are created, and puts the previous one back at the end.
QWidget *pane(State state)
{
    auto &k = kept();
    const auto defaults = pf::UserDefaults::create(k.dir.filePath(QStringLiteral("d%1.plist").arg(++k.files)));
    defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
    defaults->setObject(QStringLiteral("Ctrl+Alt+L"), QStringLiteral("hotkeyId-38"));
    defaults->setObject(QStringLiteral("Meta+F1"), QStringLiteral("hotkeyId-11"));
    defaults->setBool(true, MacGlobalHotkeysController::kEnabledDefaultsKey);
    const auto binder = MemoryHotkeyBinder::create(state != State::NoX11, defaults);
    // Has to name the same combination as hotkeyId-38 above, Ctrl+Alt+L, and be set before the
    // controllers exist, so that the conflict is there when they first bind.
    if (state == State::RowInUse)
        binder->setTakenByOthers({QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L).toCombined()});
    const auto previous = HotkeyBinder::sharedBinder();
    HotkeyBinder::setSharedBinder(binder);
    const auto actions = std::make_shared<PractyxKeyboardActionController>();
    const auto hotkeys = MacGlobalHotkeysController::create(actions, defaults);
    const auto controller = std::make_shared<MacGlobalsViewController>();
    controller->setHotkeysController(hotkeys);
    QWidget *view = controller->view();
    // The binder's notice of the bindings, before the next pane installs its own.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    HotkeyBinder::setSharedBinder(previous);
    if (state == State::OnLonger) {
        const QString filler = QStringLiteral(" ~ÄÖÜßéèà~ÄÖÜßéèà~ÄÖÜßéèà");
        // Adds four tenths of the length, at least 2 characters: a text of 10 grows by 4, one of 3
        // by 2. Empty labels stay empty.
        for (QLabel *label : view->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                label->setText(label->text() + filler.left(std::max<qsizetype>(2, label->text().size() * 4 / 10)));
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
            if (!button->text().isEmpty())
                button->setText(button->text() + filler.left(std::max<qsizetype>(2, button->text().size() * 4 / 10)));
        // The row heights were worked out for the shorter texts.
        if (auto *table = controller->tableView())
            table->resizeRowsToContents();
    }
    // Same size for each state, so longer texts have to find room in the width the normal ones
    // get.
    view->setFixedSize(520, 380);
    // The binder is kept as well, since it is no longer the shared one and the controllers may
    // still use it.
    k.objects.insert(k.objects.end(), {binder, actions, hotkeys, controller});
    return view;
}

} // namespace globalspanepage

// The braces evaluate their entries from left to right, so the panes are built one after another
// and the swaps of the shared binder never nest.
QWidget *globalsPanePage()
{
    using globalspanepage::State;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row({cell(QStringLiteral("on, three shortcuts"), globalspanepage::pane(State::On)),
                           cell(QStringLiteral("texts 40 % longer"), globalspanepage::pane(State::OnLonger))}));
    layout->addWidget(
        row({cell(QStringLiteral("no X11 session"), globalspanepage::pane(State::NoX11)),
             cell(QStringLiteral("a row another program holds"), globalspanepage::pane(State::RowInUse))}));
    return page;
}

} // namespace gallery
