/*
 * Builds a menu with one checkable item per offered mark type and keeps the check in line with the
 * mark it is set to. Each item carries its type as its data, which update() compares with the
 * stored type and a click writes back. The mark is held weakly, so the menu may outlive it.
 */
#include "MacMarksTypeMenu.h"

#include "CVLAudioMark.h"
#include "NSImage_CVLEnhancements.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

namespace {
namespace macmarkstypemenu {

// Menu icons in points; drawn for both pixel ratios so that either screen
// gets a sharp one.
constexpr QSizeF kIconSize(12, 18);

QIcon iconForType(int type)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image =
            NSImage_CVLEnhancements::imageNamed(CVLAudioMark::imageNameForAudioMarkType(type), kIconSize, ratio);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace macmarkstypemenu
} // namespace

MacMarksTypeMenu::MacMarksTypeMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    setupMacMarksTypeMenu();
}

void MacMarksTypeMenu::setupMacMarksTypeMenu()
{
    setObjectName(QStringLiteral("MacMarksTypeMenu"));
    for (const int type : {int(CVLAudioMarkTypePosition), int(CVLAudioMarkTypeSkip)}) {
        QAction *item = addAction(macmarkstypemenu::iconForType(type), CVLAudioMark::stringForAudioMarkType(type));
        item->setData(type);
        item->setCheckable(true);
        item->setToolTip(CVLAudioMark::descriptionForAudioMarkType(type));
        connect(item, &QAction::triggered, this, [this, item] { markTypeMenuItemSelected(item); });
    }
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, [this] { update(); });
}

int MacMarksTypeMenu::tagOf(const QAction *item)
{
    return item ? item->data().toInt() : 0;
}

// Hides QWidget::update(), so a call through a QWidget pointer repaints and checks nothing. The
// block is waited for because it writes to the local type. A Loop mark leaves both items
// unchecked.
void MacMarksTypeMenu::update()
{
    int type = CVLAudioMarkTypeUndefined;
    if (const auto mark = m_audioMark.lock())
        mark->cvlPerformBlockAndWait([&] {
            if (!mark->isDeleted())
                type = mark->type();
        });
    for (QAction *item : actions())
        item->setChecked(tagOf(item) == type);
}

void MacMarksTypeMenu::markTypeMenuItemSelected(QAction *item)
{
    const auto mark = m_audioMark.lock();
    if (!mark || !item)
        return;
    // Read here, so the queued block touches no menu item, which may be gone by the time it runs.
    const int type = tagOf(item);
    std::weak_ptr<CVLAudioMark> weak = mark;
    mark->cvlPerformBlock([weak, type] {
        if (const auto live = weak.lock(); live && !live->isDeleted())
            live->setType(type);
    });
}
