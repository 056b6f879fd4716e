/*
 * Joins a waveform view, its overlay and the ruler to the playback controller. loadView makes the
 * helper and subscribes to playback; peaks, marks, loop ends and position flow into the helper,
 * and the view reads them back through the data source methods. User input goes the other way:
 * scrolling, ruler drags and menu choices call the playback controller or travel as named app
 * actions. Each right-click method records the clicked mark and time before its menu opens,
 * because the menu handlers read them later. Queued work holds a weak reference to the controller
 * and does nothing once it is gone.
 */
#include "MacBaseWaveformViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLConfigData.h"
#include "CVLControllers.h"
#include "CVLKVOManager.h"
#include "CVLMacScrollableView.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"
#include "MacMarksEditorWindowController.h"
#include "MainWindowViewsSupport.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

using MainWindowViewsSupport::text;

namespace {
namespace basewaveform {

// Serves both as the plain defaults key and, with "values." in front, as the observed key path in
// loadView.
const QString kWaveformDrawingTypeKey = QStringLiteral("waveformDrawingType");
const char *const kTagProperty = "waveformMenuTag";
const char *const kActionProperty = "waveformMenuAction";

// No item gives -1, which markForItem rejects. An item that was never tagged reads as 0, a valid
// index, so the tag alone does not prove which mark was meant.
qint64 tagOf(const QAction *item)
{
    return item ? item->property(kTagProperty).toLongLong() : -1;
}

qint64 drawingTypeDefault()
{
    return UserDefaultsController::sharedUserDefaultsController()
        ->defaults()
        ->objectForKey(kWaveformDrawingTypeKey)
        .toLongLong();
}

// Keeps the overlay over the whole drawing view as the view is resized.
class OverlayFollower : public QObject {
public:
    // Being a child of the control, the filter is destroyed with it, and Qt then stops calling it
    // for the view; m_control therefore cannot outlive its target here.
    explicit OverlayFollower(MacWaveformControl *control) : QObject(control), m_control(control) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            if (auto *view = qobject_cast<QWidget *>(watched)) {
                // Qt gives a widget its new geometry before it sends the resize event, so rect()
                // and size() are already the new ones.
                m_control->setGeometry(view->rect());
                m_control->setContentSize(view->size());
            }
        // False lets the event go on to the view, which still has to handle its own resize.
        return false;
    }

private:
    MacWaveformControl *m_control;
};

} // namespace basewaveform
} // namespace

MacBaseWaveformViewController::~MacBaseWaveformViewController()
{
    // Observations stop first, so no report reaches a controller that is half torn down. The
    // helper, the overlay and the view were each given this object as a plain pointer, and those
    // pointers are cleared next because these objects may live longer than the controller.
    if (m_kvo)
        m_kvo->removeAllKvos();
    if (m_helper)
        m_helper->setDelegate(nullptr);
    if (m_waveFormControl)
        m_waveFormControl->setDelegate(nullptr);
    if (m_waveFormView) {
        m_waveFormView->helper().setDataSource(nullptr);
        m_waveFormView->helper().setDynamicDataSource(nullptr);
    }
}

// Needs m_helper, so loadView has to create the helper before the view is built. The view belongs
// to its Qt parent; this class only remembers it.
MacScrollableWaveformView *MacBaseWaveformViewController::makeWaveFormView(QWidget *parent)
{
    auto *view = new MacScrollableWaveformView(parent);
    view->setObjectName(QStringLiteral("waveFormView"));
    view->helper().setDataSource(this);
    view->helper().setDynamicDataSource(this);
    view->setWaveFormScrollViewHelper(m_helper);
    m_waveFormView = view;
    return view;
}

// Builds the overlay on the first call made once the view exists; before that it returns null and
// a later call tries again. The control is a child of the drawing view, so the two share
// coordinates and the overlay starts at the view's own rectangle.
MacWaveformControl *MacBaseWaveformViewController::waveFormControl()
{
    if (!m_waveFormControl && m_waveFormView) {
        auto *control = new MacWaveformControl(audioPlaybackController(), m_waveFormView);
        control->setObjectName(QStringLiteral("waveFormControl"));
        control->setGeometry(m_waveFormView->rect());
        control->setContentOffset({0, 0});
        control->setContentSize(m_waveFormView->size());
        control->setDelegate(this);
        m_waveFormControl = control;
        // The overlay covers the drawing view whatever its size.
        m_waveFormView->installEventFilter(new basewaveform::OverlayFollower(control));
    }
    return m_waveFormControl;
}

void MacBaseWaveformViewController::setWaveformDrawingType(qint64 type)
{
    // An unchanged type skips the refresh of all views, so repeated defaults reports cost nothing.
    if (type == m_waveformDrawingType)
        return;
    m_waveformDrawingType = type;
    refreshDataSourceForAllViews(true);
}

// ---- data sources ----

QByteArray MacBaseWaveformViewController::dataForWaveFormDisplay(quint64 *numSamples, QWidget *)
{
    // The data source methods ignore which widget asks and answer from the one helper. They use
    // m_helper without a test, so they may be called only after loadView has created it.
    return m_helper->dataForWaveFormDisplay(numSamples);
}

double MacBaseWaveformViewController::maxDataValueForYScale(QWidget *)
{
    return m_helper->yScaleValue();
}

double MacBaseWaveformViewController::drawingOffset(QWidget *)
{
    // loadView sets this offset to 0; a different value has to be set on the helper, not here.
    return m_helper->fitDataDrawingOffset();
}

bool MacBaseWaveformViewController::loopEnabled(QWidget *)
{
    return m_helper->loopEnabled();
}

double MacBaseWaveformViewController::loopStartOffset(QWidget *)
{
    return m_helper->loopStartOffset();
}

double MacBaseWaveformViewController::loopEndOffset(QWidget *)
{
    return m_helper->loopEndOffset();
}

// ---- feeding ----

void MacBaseWaveformViewController::refreshControls()
{
    // May be called before loadView or without a playback controller; then nothing is refreshed.
    // The duration goes into the helper before the overlay is asked to repaint, so the repaint
    // works with the new length.
    const auto playback = audioPlaybackController();
    if (!playback || !m_helper)
        return;
    m_helper->setDuration(playback->mediaItemDuration());
    if (m_waveFormControl)
        m_waveFormControl->update();
}

void MacBaseWaveformViewController::updateWaveformData()
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_helper)
        return;
    QByteArray data = playback->currentItemWaveFormData();
    // No peaks (a missing, empty or damaged file) draw nothing: the model
    // would keep the last song's picture for a null array.
    if (data.size() < 2)
        data = QByteArray("", 0);
    // isSharedWith compares the buffer and its length, not the bytes, so an unchanged waveform is
    // recognised cheaply. The second test stops one empty result from following another. It
    // demands a non-null stored array, because the local-data block in loadView stores a null one
    // and the next empty result must still get through to hide the view.
    if (data.isSharedWith(m_helper->waveFormData()) ||
        (data.isEmpty() && m_helper->waveFormData().isEmpty() && !m_helper->waveFormData().isNull()))
        return;
    m_helper->setWaveFormData(data);
    // The helper decides after taking the data whether there is anything to draw, so this test has
    // to follow setWaveFormData.
    if (m_helper->numSamplesForDisplay() > 0)
        showWaveFormViewAnimated(true);
    else
        hideWaveFormViewAnimated(true);
}

void MacBaseWaveformViewController::updateForMildChange()
{
    refreshControls();
}

// Status 7 refreshes on every report. Status 6 does so only when the whole part of the progress
// divides by 5: 10.4 becomes 10 and refreshes, 12.9 becomes 12 and does not. Progress below 0.1 is
// passed over.
void MacBaseWaveformViewController::updateDisplayForMild(const Song &, int importStatus, float progress)
{
    // Analysis reports come often; the duration is refreshed at every 5 %.
    if (importStatus == 7 || (importStatus == 6 && progress >= 0.1f && int(progress) % 5 == 0))
        refreshControls();
}

// A status change needs no work at this level; the call comes on the main queue from the observer
// set up in registerNotificationsForWeakSelf.
void MacBaseWaveformViewController::updateForStatusChange(int) {}

// Any export status other than 0 counts as exporting. Without a playback controller or a player
// the answer is false.
bool MacBaseWaveformViewController::playerIsExporting()
{
    const auto playback = audioPlaybackController();
    const auto player = playback ? playback->audioPlayer() : nullptr;
    return player && player->exportStatus() != 0;
}

void MacBaseWaveformViewController::mediaItemCurrentPositionChangedTo(double position)
{
    // Positions reported during an export are not followed, so the picture stays where it was. An
    // infinite or NaN position would otherwise become the centre time.
    if (playerIsExporting() || !m_helper || !std::isfinite(position))
        return;
    m_helper->setCenterTime(position);
}

// This class sends 3 when a scroll gesture begins, 2 when the overlay starts scrubbing and 1 when
// either ends. Without a player the action is dropped.
void MacBaseWaveformViewController::setUserScrubAction(quint64 action)
{
    const auto playback = audioPlaybackController();
    if (const auto player = playback ? playback->audioPlayer() : nullptr)
        player->setUserScrubAction(action);
}

bool MacBaseWaveformViewController::playerUserIsScrubbing()
{
    const auto playback = audioPlaybackController();
    const auto player = playback ? playback->audioPlayer() : nullptr;
    return player && player->userIsScrubbing();
}

// Turns one scroll event into a seek. The pixel delta wins when it is not zero; otherwise an angle
// of 120 becomes 120 / 120 = 1 notch, times kPointsPerWheelNotch. The Qt phase is mapped to began,
// changed and ended bits, and those decide whether scrubbing starts, the position moves or
// scrubbing ends.
void MacBaseWaveformViewController::handleScrollingEvent(const CVLScrollingEvent &event)
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_helper)
        return;
    // Touchpads give pixels; wheels give notches of 120 eighths of a degree.
    const QPointF delta =
        !event.pixelDelta.isNull() ? event.pixelDelta : event.angleDelta / 120.0 * kPointsPerWheelNotch;
    double deltaX = delta.x(), deltaY = delta.y();
    if (!std::isfinite(deltaX) || !std::isfinite(deltaY))
        return;
    // Finger and momentum phases are kept apart because only a momentum change may end the scrub
    // at the edge of the song; for the other decisions the two are merged into bits.
    int phase = 0, momentumPhase = 0;
    switch (Qt::ScrollPhase(event.phase)) {
    case Qt::NoScrollPhase:
        // A wheel without phases: begin, change and end in one.
        phase = kPhaseBegan | kPhaseChanged | kPhaseEnded;
        break;
    case Qt::ScrollBegin:
        phase = kPhaseBegan;
        break;
    case Qt::ScrollUpdate:
        phase = kPhaseChanged;
        break;
    case Qt::ScrollMomentum:
        momentumPhase = kPhaseChanged;
        break;
    case Qt::ScrollEnd:
        (event.momentum ? momentumPhase : phase) = kPhaseEnded;
        break;
    }
    const int bits = phase | momentumPhase;
    const auto change = [&] {
        // A gesture whose beginning was refused below never started a scrub, so its later updates
        // stop here unless something else is scrubbing.
        if (!playerUserIsScrubbing())
            return;
        double p = playback->mediaItemCurrentPosition();
        double d = deltaX;
        // The larger of the two movements steers, so a gesture that began sideways keeps working
        // when it drifts to the vertical.
        if (std::abs(deltaY) > std::abs(d))
            d = deltaY;
        // The unfitted picture moves with the scroll, so the time runs against it: at 0.02 seconds
        // per point a delta of 50 takes 10 s to 10 - 1 = 9 s. The fitted picture uses the delta
        // times kFittedScrollFactor without the change of sign.
        d = m_helper->fitDataToBounds() ? d * kFittedScrollFactor : -d;
        p += m_helper->secondsPerPoint() * d;
        const double duration = playback->mediaItemDuration();
        // Taken before clamping, since afterwards a position of -0.5 would read as 0 and the
        // overshoot would be lost. The inner max keeps the upper limit from falling below 0, which
        // std::clamp requires; a negative or NaN duration counts as 0.
        const bool pastEdge = p <= 0 || p >= duration;
        if (std::isfinite(p))
            playback->setMediaItemCurrentPosition(std::clamp(p, 0.0, std::max(0.0, duration)));
        // Momentum that reaches either end of the song reports the end of scrubbing instead of
        // pushing on against the edge.
        if ((momentumPhase & kPhaseChanged) && pastEdge)
            setUserScrubAction(1);
    };
    if (bits & kPhaseBegan) {
        // A mostly vertical start does not begin a scrub. For a wheel without phases this ends the
        // whole event, as its begin, change and end arrive together.
        if (std::abs(deltaY) > std::abs(deltaX))
            return;
        setUserScrubAction(3);
        // A pure beginning only announces the scrub. A phaseless wheel carries the change bit as
        // well and goes on to move and finish below.
        if (!(bits & kPhaseChanged))
            return;
    }
    if (bits & (kPhaseEnded | kPhaseCancelled)) {
        // The last movement has to be applied before the scrub is ended, because change() does
        // nothing once the player reports no scrubbing.
        if (bits & kPhaseChanged)
            change();
        setUserScrubAction(1);
        return;
    }
    change();
}

// ---- menus ----

QAction *MacBaseWaveformViewController::addChainItem(QMenu *menu, const char *title, const char *action)
{
    QAction *item = menu->addAction(text(title));
    const QString name = QString::fromLatin1(action);
    item->setProperty(basewaveform::kActionProperty, name);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    QObject::connect(item, &QAction::triggered, item, [weak, item, name] {
        if (auto self = std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()))
            (void)self->sendAppAction(name, QVariant::fromValue<QObject *>(item)); // the app handles it
    });
    return item;
}

// Returns a menu without a parent, so the caller owns it; loopAContextMenu and loopBContextMenu
// each keep theirs for reuse. The action strings are dispatched as they stand: the A items for
// neighbouring marks use the moveWord names, unlike their B counterparts, so a string can change
// only together with its handler.
QMenu *MacBaseWaveformViewController::contextMenuForLoopIsLoopB(bool loopB)
{
    auto *menu = new QMenu;
    menu->setObjectName(loopB ? QStringLiteral("loopBContextMenu") : QStringLiteral("loopAContextMenu"));
    if (loopB) {
        addChainItem(menu, "Set B Position...", "setBPositionMenuItemSelected:");
        addChainItem(menu, "Move B to Previous Mark", "moveBToPreviousMarkMenuItemSelected:");
        addChainItem(menu, "Move B to Next Mark", "moveBToNextMarkMenuItemSelected:");
    } else {
        addChainItem(menu, "Set A Position...", "setAPositionMenuItemSelected:");
        addChainItem(menu, "Move A to Previous Mark", "moveWordLeftAndModifySelection:");
        addChainItem(menu, "Move A to Next Mark", "moveWordRightAndModifySelection:");
    }
    menu->addSeparator();
    addChainItem(menu, "1/2", "halveLoopMenuItemSelected:");
    addChainItem(menu, "x2", "doubleLoopMenuItemSelected:");
    addChainItem(menu, "Manual Resize...", "manualLoopSizeMenuItemSelected:");
    menu->addSeparator();
    addChainItem(menu, "Set Loop Position...", "setLoopPositionMenuItemSelected:");
    addChainItem(menu, "Shift Loop to Previous Mark", "shiftLoopToPreviousMarkMenuItemSelected:");
    addChainItem(menu, "Shift Loop to Next Mark", "shiftLoopToNextMarkMenuItemSelected:");
    return menu;
}

QMenu *MacBaseWaveformViewController::loopAContextMenu()
{
    if (!m_loopAContextMenu)
        m_loopAContextMenu.reset(contextMenuForLoopIsLoopB(false));
    return m_loopAContextMenu.get();
}

QMenu *MacBaseWaveformViewController::loopBContextMenu()
{
    if (!m_loopBContextMenu)
        m_loopBContextMenu.reset(contextMenuForLoopIsLoopB(true));
    return m_loopBContextMenu.get();
}

// The menu is built once, but its submenu starts empty and is filled each time it is about to
// show, so it follows changes to the presets.
QMenu *MacBaseWaveformViewController::waveformBackgroundContextMenu()
{
    if (!m_backgroundMenu) {
        m_backgroundMenu = std::make_unique<QMenu>();
        m_backgroundMenu->setObjectName(QStringLiteral("waveformBackgroundContextMenu"));
        QMenu *sub = m_backgroundMenu->addMenu(text("Add Mark"));
        sub->setObjectName(QStringLiteral("addMarkSubMenu"));
        m_addMarkSubMenu = sub;
        std::weak_ptr<pf::Object> weak = weak_from_this();
        QObject::connect(sub, &QMenu::aboutToShow, sub, [weak, sub] {
            if (auto self = std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()))
                self->menuNeedsUpdate(sub);
        });
    }
    return m_backgroundMenu.get();
}

QMenu *MacBaseWaveformViewController::addMarkSubMenu()
{
    (void)waveformBackgroundContextMenu(); // builds the menu
    return m_addMarkSubMenu;
}

// Built once and kept. Before each showing retagMarkMenu stamps the items with the clicked mark's
// index, which Edit and Delete check through markForItem. The Label submenu is refilled when it
// opens.
QMenu *MacBaseWaveformViewController::audioMarkContextMenu()
{
    if (!m_markMenu) {
        m_markMenu = std::make_unique<QMenu>();
        m_markMenu->setObjectName(QStringLiteral("audioMarkContextMenu"));
        std::weak_ptr<pf::Object> weak = weak_from_this();
        const auto self = [weak] { return std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()); };
        QAction *edit = m_markMenu->addAction(text("Edit Mark..."));
        QObject::connect(edit, &QAction::triggered, edit, [self, edit] {
            if (auto c = self())
                c->editMarkMenuItemSelected(edit);
        });
        QMenu *labels = m_markMenu->addMenu(text("Label"));
        labels->setObjectName(QStringLiteral("labelMenu"));
        m_labelMenu = labels;
        QObject::connect(labels, &QMenu::aboutToShow, labels, [self, labels] {
            if (auto c = self())
                c->menuNeedsUpdate(labels);
        });
        m_markMenu->addSeparator();
        QAction *remove = m_markMenu->addAction(text("Delete Mark..."));
        QObject::connect(remove, &QAction::triggered, remove, [self, remove] {
            if (auto c = self())
                c->deleteMarkMenuItemSelected(remove);
        });
    }
    return m_markMenu.get();
}

QMenu *MacBaseWaveformViewController::labelMenu()
{
    (void)audioMarkContextMenu(); // builds the menu
    return m_labelMenu;
}

void MacBaseWaveformViewController::menuNeedsUpdate(QMenu *menu)
{
    // Only the two preset menus are rebuilt; any other menu passed here keeps its items.
    if (menu && (menu == m_labelMenu || menu == m_addMarkSubMenu))
        addPresetMarkLabelsToMenu(menu);
}

void MacBaseWaveformViewController::addPresetMarkLabelsToMenu(QMenu *menu)
{
    if (!menu)
        return;
    // The old items go before the configuration is looked up, so without one the menu ends up
    // empty, not stale. deleteLater keeps each removed action alive until the event loop runs
    // again.
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        item->deleteLater();
    }
    // The playback controller works over the library's configuration, where the presets are.
    const auto playback = audioPlaybackController();
    const auto config = playback ? playback->configData() : nullptr;
    if (!config)
        return;
    QList<std::shared_ptr<CVLAudioMarkLabel>> presets;
    // Configuration, mark and preset are each read inside their own perform block. Waiting for the
    // block ensures that the local copies are filled before they are used.
    config->cvlPerformBlockAndWait([&] { presets = config->audioMarkLabels(); });
    QString markLabel;
    bool hasMark = false;
    if (const auto mark = rightClickedMark()) {
        hasMark = true;
        mark->cvlPerformBlockAndWait([&] { markLabel = mark->label(); });
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    for (const auto &preset : presets) {
        QString title;
        preset->cvlPerformBlockAndWait([&] { title = preset->label(); });
        // Preset labels are outside text: no mnemonics.
        QAction *item = menu->addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(pf::toVariant(preset));
        item->setCheckable(true);
        // Compares the raw label, not the item's text, since "Verse & Chorus" is shown through
        // "Verse && Chorus". Without a clicked mark, as in the Add Mark menu, nothing is ticked.
        item->setChecked(hasMark && title == markLabel);
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, item, [weak, item] {
            if (auto self = std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()))
                self->audioMarkLabelMenuSelected(item);
        });
    }
}

// Serves both preset menus. With a clicked mark the preset relabels it; without one a new mark is
// added at the clicked time and given the preset's labels.
void MacBaseWaveformViewController::audioMarkLabelMenuSelected(QAction *item)
{
    const auto preset =
        item ? std::dynamic_pointer_cast<CVLAudioMarkLabel>(pf::objectFromVariant(item->data())) : nullptr;
    if (!preset)
        return;
    QString label, shortLabel;
    // The texts are copied out first, so the mark's block below works on plain strings and does
    // not reach into the preset.
    preset->cvlPerformBlockAndWait([&] {
        label = preset->label();
        shortLabel = preset->shortLabel();
    });
    if (const auto mark = rightClickedMark()) {
        mark->cvlPerformBlock([mark, label, shortLabel] {
            // The block may run after this method has returned, and the mark may have been deleted
            // by then. The captured pointer keeps the object alive but not its place in the store.
            if (mark->isDeleted())
                return;
            mark->setLabel(label);
            mark->setShortLabel(shortLabel);
        });
        return;
    }
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // The time was stored by the right-click on the background. A null result means that no mark
    // was added, and there is nothing to label.
    if (const auto added = playback->addAudioMarkAtTime(m_rightClickedAtTime))
        added->cvlPerformBlock([added, label, shortLabel] {
            added->setLabel(label);
            added->setShortLabel(shortLabel);
        });
}

// Gives the clicked mark only if the item's tag still leads to it. With tag 2 the third mark in
// the sorted list must be the clicked one; if an earlier mark was deleted meanwhile, index 2 holds
// another mark and the result is null.
std::shared_ptr<CVLAudioMark> MacBaseWaveformViewController::markForItem(QAction *item)
{
    const auto playback = audioPlaybackController();
    const qint64 tag = basewaveform::tagOf(item);
    if (!playback || tag < 0)
        return nullptr;
    const auto marks = playback->sortedAudioMarkArray();
    // A mark deleted (or moved in the list) while its menu was open leaves the
    // tag pointing at another mark: then the menu does nothing.
    const auto clicked = rightClickedMark();
    if (!clicked || tag >= marks.size() || marks.at(tag) != clicked)
        return nullptr;
    return clicked;
}

void MacBaseWaveformViewController::retagMarkMenu(qint64 index)
{
    const std::function<void(QMenu *)> retag = [&](QMenu *menu) {
        for (QAction *item : menu->actions()) {
            item->setProperty(basewaveform::kTagProperty, index);
            // The preset items in the label menu are rebuilt on opening and use the clicked mark
            // directly, so they need no tag.
            if (item->menu() && item->menu() != m_labelMenu)
                retag(item->menu());
        }
    };
    retag(audioMarkContextMenu());
}

void MacBaseWaveformViewController::editMarkMenuItemSelected(QAction *item)
{
    const auto mark = markForItem(item);
    const auto playback = audioPlaybackController();
    if (!mark || !playback)
        return;
    std::shared_ptr<CVLAudioMarkProxy> proxy;
    // The editor selects by proxy, so the mark is looked up in the proxy list by identity. If no
    // proxy wraps it, the window stays closed.
    for (const auto &candidate : playback->sortedAudioMarkProxyArray())
        if (candidate && candidate->audioMark() == mark) {
            proxy = candidate;
            break;
        }
    if (!proxy)
        return;
    const auto editor = marksEditorWindowController();
    editor->setSelectedAudioMarkProxy(proxy);
    editor->showWindow();
}

void MacBaseWaveformViewController::deleteMarkMenuItemSelected(QAction *item)
{
    const auto mark = markForItem(item);
    if (!mark)
        return;
    // The alert's answer comes later. Weak references keep it from prolonging the life of either
    // object, and the block checks that the mark is still in the list before deleting it.
    std::weak_ptr<AudioPlaybackController> weakPlayback = audioPlaybackController();
    std::weak_ptr<CVLAudioMark> weakMark = mark;
    PRPAlertView::showWithTitle(text("Confirm Delete"), text("Confirm Delete"), text("Cancel"), {}, text("Delete"),
                                [weakPlayback, weakMark](const CVLAlertResult &) {
                                    const auto playback = weakPlayback.lock();
                                    const auto doomed = weakMark.lock();
                                    if (playback && doomed && playback->sortedAudioMarkArray().contains(doomed))
                                        playback->deleteAudioMark(doomed);
                                });
}

// Created on first use with the playback controller of that moment, then kept, so later edits
// reuse the same window.
std::shared_ptr<MacMarksEditorWindowController> MacBaseWaveformViewController::marksEditorWindowController()
{
    if (!m_marksEditorWindowController)
        m_marksEditorWindowController = std::make_shared<MacMarksEditorWindowController>(audioPlaybackController());
    return m_marksEditorWindowController;
}

void MacBaseWaveformViewController::popUpMenu(QMenu *menu, QPointF screenLocation)
{
    // popup returns at once without waiting for a choice, which is why the clicked mark and time
    // live in members and not in the caller's locals.
    if (menu)
        menu->popup(screenLocation.toPoint());
}

// ---- the overlay's delegate ----

void MacBaseWaveformViewController::macWaveformControlUserDidStartLeftDragWithEvent(QMouseEvent *event)
{
    if (event)
        m_lastLeftClickDragPoint = event->scenePosition();
}

void MacBaseWaveformViewController::macWaveformControlUserDidRightClickOnLoopPositionAatLocation(QPointF location)
{
    m_rightClickLocationInWindow = location;
    // A loop handle is neither a mark nor a free spot: the mark is cleared and the time set to -1
    // so that nothing from an earlier click remains.
    m_rightClickedMark.reset();
    m_rightClickedAtTime = -1;
    popUpMenu(loopAContextMenu(), location);
}

void MacBaseWaveformViewController::macWaveformControlUserDidRightClickOnLoopPositionBatLocation(QPointF location)
{
    m_rightClickLocationInWindow = location;
    m_rightClickedMark.reset();
    m_rightClickedAtTime = -1;
    popUpMenu(loopBContextMenu(), location);
}

void MacBaseWaveformViewController::macWaveformControlUserDidRightClickOnMark(const pf::ObjectRef &object, double time,
                                                                              QPointF location)
{
    m_rightClickLocationInWindow = location;
    m_rightClickedAtTime = time;
    // The old mark is cleared before the checks, so a click on an unknown object or on a mark no
    // longer in the list opens no menu and leaves no earlier mark behind.
    m_rightClickedMark.reset();
    const auto playback = audioPlaybackController();
    const auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object);
    if (!playback || !mark)
        return;
    const qsizetype index = playback->sortedAudioMarkArray().indexOf(mark);
    if (index < 0)
        return;
    // The items need the current index before the menu opens, because markForItem compares that
    // index with the clicked mark.
    retagMarkMenu(index);
    m_rightClickedMark = mark;
    popUpMenu(audioMarkContextMenu(), location);
}

void MacBaseWaveformViewController::macWaveformControlUserDidRightClickOnBackgroundAtLocation(QPointF location,
                                                                                              double time)
{
    m_rightClickLocationInWindow = location;
    // Clearing the mark is what makes a preset chosen from this menu add a new mark instead of
    // relabelling the last one clicked.
    m_rightClickedMark.reset();
    m_rightClickedAtTime = time;
    popUpMenu(waveformBackgroundContextMenu(), location);
}

// ---- the ruler's delegate ----

void MacBaseWaveformViewController::practyxRulerMouseDownAtTime(double a, double b, QMouseEvent *event)
{
    const auto playback = audioPlaybackController();
    // While the loop is set up between marks automatically, the ruler leaves its ends alone. A
    // drag from 12 back to 8 takes the second branch and gives A = 8 and B = 12; equal times set
    // neither end.
    if (playback && !playback->autoSetupLoopBetweenMarks() && std::isfinite(a) && std::isfinite(b)) {
        // Set in the order that never passes one end over the other.
        if (a < b) {
            playback->setLoopPositionA(a);
            playback->setLoopPositionB(b);
        } else if (a > b) {
            playback->setLoopPositionB(a);
            playback->setLoopPositionA(b);
        }
    }
    // A drag past the edge of what is shown brings more of the song into view.
    if (event && waveFormControl())
        waveFormControl()->autoscroll(event);
}

void MacBaseWaveformViewController::practyxRulerMouseDownAtTimeUpAtTime(double a, double b)
{
    // Applies the final range through the same path as the drag; the null event leaves out the
    // autoscroll, which needs a mouse position.
    practyxRulerMouseDownAtTime(a, b, nullptr);
    if (const auto playback = audioPlaybackController())
        playback->setLoopEnabled(true);
}

void MacBaseWaveformViewController::practyxRulerDidDoubleClickAtTime(double)
{
    if (const auto playback = audioPlaybackController())
        playback->setLoopEnabled(false);
}

bool MacBaseWaveformViewController::practyxRulerShouldShowCursor()
{
    const auto playback = audioPlaybackController();
    // Matches the test in practyxRulerMouseDownAtTime: the cursor is hidden while dragging the
    // ruler would not set the loop. Without a playback controller it is shown.
    return !playback || !playback->autoSetupLoopBetweenMarks();
}

// ---- loading ----

void MacBaseWaveformViewController::loadView()
{
    // The order matters: the base loadView may build the view through makeWaveFormView, which
    // hands over m_helper, and the overlay can be made only once that view exists.
    m_kvo = std::make_shared<CVLKVOManager>();
    m_helper = std::make_shared<WaveFormScrollViewHelper>();
    m_helper->setDelegate(this);
    m_helper->setFitDataDrawingOffset(0);
    MacAudioBaseViewController::loadView();
    (void)waveFormControl(); // makes the control

    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto self = [weak] { return std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()); };

    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>([](MacAudioBaseViewController &base, const Song &) {
        auto &c = static_cast<MacBaseWaveformViewController &>(base);
        // A null array drops the previous song's peaks and, unlike an empty one, lets
        // updateWaveformData accept an empty result for the new song.
        c.m_helper->setWaveFormData(QByteArray());
        c.updateForMildChange();
    }));
    setMediaItemCurrentPositionChangeBlock(makeBlock<double>([](MacAudioBaseViewController &base, double p) {
        static_cast<MacBaseWaveformViewController &>(base).mediaItemCurrentPositionChangedTo(p);
    }));
    setMediaItemLocalDataImportStatusChangedBlock(
        makeBlock<const Song &, int, float>([](MacAudioBaseViewController &base, const Song &s, int status, float p) {
            static_cast<MacBaseWaveformViewController &>(base).updateDisplayForMild(s, status, p);
        }));

    const auto playback = audioPlaybackController();
    if (playback) {
        using K = AudioPlaybackController::Keys;
        // Subscribes to one playback key. The initial option makes each handler run for the
        // present value too, so the helper is filled without a separate first load. The handlers
        // read the value afresh from the controller and ignore the change map.
        const auto on = [&](const QString &key, qint32 method, std::function<void(MacBaseWaveformViewController &)> f) {
            m_kvo->addKvoWithObject(
                playback, this, key, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, method,
                nullptr, [self, f](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    if (auto c = self())
                        f(*c);
                });
        };
        on(K::currentItemWaveFormData, CVLKVOBlockMethodMainAsync,
           [](MacBaseWaveformViewController &c) { c.updateWaveformData(); });
        // Written to the member directly, as the defaults observation below asks only for new
        // values and would not report the present one.
        m_waveformDrawingType = basewaveform::drawingTypeDefault();
        // Delivered in place on the main thread: a queued delivery would hold
        // the controller until the queue runs.
        on(K::sortedAudioMarkArray, CVLKVOBlockMethodMainAsync, [](MacBaseWaveformViewController &c) {
            // The helper gets a complete new list each time, so added, removed and reordered marks
            // all take the same path.
            WaveFormScrollViewHelper::MarkList marks;
            if (const auto p = c.audioPlaybackController())
                for (const auto &mark : p->sortedAudioMarkArray())
                    marks << mark;
            c.m_helper->setAudioMarkTimeArray(marks);
        });
        on(K::loopPositionA, CVLKVOBlockMethodMainAsync, [](MacBaseWaveformViewController &c) {
            if (const auto p = c.audioPlaybackController())
                c.m_helper->setLoopStartTime(p->loopPositionA());
        });
        on(K::loopPositionB, CVLKVOBlockMethodMainAsync, [](MacBaseWaveformViewController &c) {
            if (const auto p = c.audioPlaybackController())
                c.m_helper->setLoopEndTime(p->loopPositionB());
        });
        on(K::loopEnabled, CVLKVOBlockMethodMainAsync, [](MacBaseWaveformViewController &c) {
            if (const auto p = c.audioPlaybackController())
                c.m_helper->setLoopEnabled(p->loopEnabled());
        });
    }
    if (m_waveFormView) {
        // Recorded in place, handled on the main queue.
        m_kvo->addKvoWithObject(
            m_waveFormView->object(), this, QStringLiteral("scrollingEvent"), pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodInPlace, nullptr,
            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                const auto view = std::static_pointer_cast<CVLMacScrollableViewProperties>(object);
                if (!view)
                    return;
                // The event is copied before it is queued. The view's property may hold a newer
                // event by the time the main queue runs, and the movement of this one would then
                // be lost.
                const CVLScrollingEvent event = view->scrollingEvent();
                pf::DispatchQueue::main()->async([self, event] {
                    if (auto c = self())
                        c->handleScrollingEvent(event);
                });
            });
    }
    if (m_waveFormControl) {
        QObject::connect(m_waveFormControl, &MacWaveformControl::userIsScrubbingChanged, m_waveFormControl,
                         [self](bool scrubbing) {
                             if (auto c = self())
                                 c->setUserScrubAction(scrubbing ? 2 : 1);
                         });
    }
    // Reacts to changes of the drawing type in the shared defaults; setWaveformDrawingType drops
    // those that leave the number as it was.
    m_kvo->addKvoWithObject(UserDefaultsController::sharedUserDefaultsController(), this,
                            QStringLiteral("values.") + basewaveform::kWaveformDrawingTypeKey,
                            pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
                            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto c = self())
                                    c->setWaveformDrawingType(basewaveform::drawingTypeDefault());
                            });
}

void MacBaseWaveformViewController::registerNotificationsForWeakSelf(pf::NotificationCenter &center)
{
    MacAudioBaseViewController::registerNotificationsForWeakSelf(center);
    // A bare object that serves only as the registration's identity;
    // deregisterNotificationsForParentSelf removes the observer by the same pointer, so it has to
    // be kept.
    m_statusObserver = std::make_shared<pf::Object>();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    center.addObserver(
        m_statusObserver.get(),
        [weak](const pf::Notification &n) {
            // The status is taken out at once and only the number is carried to the main queue, so
            // the handler runs there whichever thread posted the notification.
            const int status = n.userInfo.value(QStringLiteral("status")).toInt();
            pf::DispatchQueue::main()->async([weak, status] {
                if (auto c = std::static_pointer_cast<MacBaseWaveformViewController>(weak.lock()))
                    c->updateForStatusChange(status);
            });
        },
        kCVLAudioPlayerStatusChangeNotification);
}

void MacBaseWaveformViewController::deregisterNotificationsForParentSelf(pf::NotificationCenter &center)
{
    MacAudioBaseViewController::deregisterNotificationsForParentSelf(center);
    // Without a previous registration there is no token and nothing to remove.
    if (m_statusObserver)
        center.removeObserver(m_statusObserver.get(), kCVLAudioPlayerStatusChangeNotification);
}
