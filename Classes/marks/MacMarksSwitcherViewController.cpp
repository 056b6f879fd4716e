/*
 * Shows the editor of the selected row in a clipped area and slides to another one when the
 * selection moves. Three records are kept: two mark editors that take turns, so that the old and
 * the new mark can both be seen during a slide, and one segue editor for a row without a mark. A
 * new row goes from setSelectedAudioMarkProxy to its index in the sorted list, and from there to
 * setupForSelectionIndexAnimated, which moves the containers and hands the row to the incoming
 * editor. Changes of the list enter through sortedListChanged, which finds the index again or
 * picks a neighbour.
 */
#include "MacMarksSwitcherViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLKVOManager.h"
#include "CVLMacUIView.h"
#include "MacMarksEditorViewController.h"
#include "MacMarksFields.h"
#include "MacSegueEditorViewController.h"
#include "MainWindowViewsSupport.h"

#include "AnimationContext.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

using MainWindowViewsSupport::text;

MacMarksSwitcherProtocol::~MacMarksSwitcherProtocol() = default;

namespace {
namespace macmarksswitcherviewcontroller {

using Switcher = MacMarksSwitcherViewController;

// The visible area: it clips the containers and re-places them when resized.
class EditorArea : public QWidget {
public:
    using QWidget::QWidget;
    // Called after each resize, since no layout places the containers and they would otherwise
    // keep their old geometry.
    std::function<void()> resized;

    // The editors are placed by hand (they slide): the area asks for the room
    // the largest of them needs, so that a host that sizes the switcher by
    // its hint clips none of them.
    QSize sizeHint() const override
    {
        // Without a layout QWidget gives an invalid hint of -1 by -1, which is raised to 0 by 0
        // before the editors are measured. Editors asking for 300x400 and 350x200 give 350x400.
        // The search goes exactly two levels down, container and then editor, so a further wrapper
        // between them would hide the editor's hint.
        QSize hint = QWidget::sizeHint().expandedTo(QSize(0, 0));
        for (const QWidget *container : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            for (const QWidget *editor : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                hint = hint.expandedTo(editor->sizeHint());
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (resized)
            resized();
    }
};

// Adding the child to the layout also makes it a direct child of the container, which sizeHint
// relies on. From then on the editor's view follows the container's size, and only the container
// has to be moved.
void pin(QWidget *child, QWidget *container)
{
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

} // namespace macmarksswitcherviewcontroller
} // namespace

using namespace macmarksswitcherviewcontroller;

MacMarksSwitcherViewController::MacMarksSwitcherViewController()
{
    setupMacMarksSwitcherViewController();
}

MacMarksSwitcherViewController::MacMarksSwitcherViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
    setupMacMarksSwitcherViewController();
}

MacMarksSwitcherViewController::~MacMarksSwitcherViewController()
{
    m_kvo->removeAllKvos();
    m_proxyKvo->removeAllKvos();
}

void MacMarksSwitcherViewController::setupMacMarksSwitcherViewController()
{
    // Made here, from both constructors, because the destructor and setSelectedAudioMarkProxy use
    // the managers without testing them.
    m_kvo = std::make_shared<CVLKVOManager>();
    m_proxyKvo = std::make_shared<CVLKVOManager>();
    m_title = text("Audio Mark Editor");
    m_records[kEven].name = QStringLiteral("even");
    m_records[kOdd].name = QStringLiteral("odd");
    m_records[kSegue].name = QStringLiteral("segue");
}

// The editors are made on first request with the playback known at that moment, and the same
// object is returned afterwards. A host can therefore reach and set up an editor before the view
// loads.
std::shared_ptr<MacMarksEditorViewController> MacMarksSwitcherViewController::evenMarksEditor()
{
    if (!m_even)
        m_even = std::make_shared<MacMarksEditorViewController>(audioPlaybackController());
    return m_even;
}

std::shared_ptr<MacMarksEditorViewController> MacMarksSwitcherViewController::oddMarksEditor()
{
    if (!m_odd)
        m_odd = std::make_shared<MacMarksEditorViewController>(audioPlaybackController());
    return m_odd;
}

std::shared_ptr<MacSegueEditorViewController> MacMarksSwitcherViewController::segueEditor()
{
    if (!m_segue)
        m_segue = std::make_shared<MacSegueEditorViewController>(audioPlaybackController());
    return m_segue;
}

void MacMarksSwitcherViewController::setDelegate(const std::weak_ptr<MacMarksSwitcherProtocol> &delegate)
{
    // Only a weak reference is kept, so the delegate is locked again at each use. The OK button
    // shows only for a delegate that can close; the result is stored because the button may not
    // exist yet, and buildWidgets applies it then.
    m_delegate = delegate;
    const auto held = delegate.lock();
    m_okButtonHidden = !held || !held->implementsClose();
    if (m_okButton)
        m_okButton->setHidden(m_okButtonHidden);
}

void MacMarksSwitcherViewController::setShowButtons(bool show)
{
    // The flag also decides in loadView whether the mark editors get their label rows. Changing it
    // after loading affects the bar and the label focus, but does not add or remove those rows.
    m_showButtons = show;
    setupShowButtons();
}

void MacMarksSwitcherViewController::setupShowButtons()
{
    // Before the bar is built there is only the flag to keep; loadView calls this again once the
    // bar exists.
    if (!m_buttonBar)
        return;
    m_buttonBar->setVisible(m_showButtons);
    m_buttonBar->setFixedHeight(m_showButtons ? kButtonBarHeight : 0);
}

void MacMarksSwitcherViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("marksSwitcherView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *area = new EditorArea(view);
    area->setObjectName(QStringLiteral("editorContainerView"));
    // The area starts with no records placed; placeRecords skips those whose view is not yet made,
    // so an early resize does no harm.
    area->resized = [this] { placeRecords(); };
    m_area = area;
    layout->addWidget(area, 1);
    m_buttonBar = new QWidget(view);
    m_buttonBar->setObjectName(QStringLiteral("buttonBar"));
    auto *bar = new QHBoxLayout(m_buttonBar);
    bar->setContentsMargins(8, 2, 8, 4);
    m_previousButton = new QPushButton(text("&Previous"), m_buttonBar);
    m_previousButton->setObjectName(QStringLiteral("previousButton"));
    m_nextButton = new QPushButton(text("&Next"), m_buttonBar);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_okButton = new QPushButton(text("&OK"), m_buttonBar);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_okButton->setHidden(m_okButtonHidden);
    // Each button is the context of its own connection, so the connection ends with the button.
    QObject::connect(m_previousButton, &QPushButton::clicked, m_previousButton, [this] { previousButtonPressed(); });
    QObject::connect(m_nextButton, &QPushButton::clicked, m_nextButton, [this] { nextButtonPressed(); });
    QObject::connect(m_okButton, &QPushButton::clicked, m_okButton, [this] { okButtonPressed(); });
    bar->addWidget(m_previousButton);
    bar->addWidget(m_nextButton);
    bar->addStretch(1);
    bar->addWidget(m_okButton);
    layout->addWidget(m_buttonBar);
}

void MacMarksSwitcherViewController::loadView()
{
    // The base class has to run first: the containers below are made inside m_area, which
    // buildWidgets creates.
    MacAudioBaseViewController::loadView();
    if (m_showButtons) {
        // This must come before the first view() call below, because the editors read the setting
        // when their view loads.
        evenMarksEditor()->setShowLabelAndNote(true);
        oddMarksEditor()->setShowLabelAndNote(true);
    }
    m_records[kEven].editor = evenMarksEditor();
    m_records[kOdd].editor = oddMarksEditor();
    m_records[kSegue].editor = segueEditor();
    for (Record &record : m_records) {
        auto *container = new CVLMacUIView(m_area);
        container->setObjectName(record.name + QStringLiteral("EditorContainer"));
        pin(record.editor->view(), container);
        record.view = container;
        // Each container starts parked outside the visible area, so nothing shows until a record
        // is chosen.
        moveViewWithConstraints(&record, true, true, false);
    }
    // With no record on screen the first switch has nothing to move out. It is called directly
    // because a row may have been selected before the view loaded, when the switch was skipped.
    m_onScreen = nullptr;
    setupForSelectionIndexAnimated(false);
    setupShowButtons();
    setupButtonEnabled();
    // The list is watched once the view exists, so every switch has its editors.
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // The block holds the switcher weakly, as it runs later on the main queue and may find it
    // gone. The switcher itself has to be owned by a shared_ptr, or the weak reference is empty
    // and the list is never taken over.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_kvo->addKvoWithObject(playback, m_kvo.get(), AudioPlaybackController::Keys::sortedAudioMarkProxyArray,
                            pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync, nullptr,
                            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto self = std::static_pointer_cast<Switcher>(weak.lock()))
                                    self->sortedListChanged();
                            });
}

void MacMarksSwitcherViewController::sortedListChanged()
{
    const auto playback = audioPlaybackController();
    // Has to be asked before m_list is replaced, as it compares the row with the old list.
    const bool wasListed = indexOf(m_proxy) != kNotFound;
    m_list = playback ? playback->sortedAudioMarkProxyArray() : QList<Proxy>();
    // An empty list gives -1, which turns both step buttons off.
    setMaxSelectionIndex(m_list.size() - 1);
    if (m_list.isEmpty()) {
        if (const auto delegate = m_delegate.lock(); delegate && delegate->implementsClose()) {
            delegate->close();
            return;
        }
    }
    // A row that left the list (its mark deleted) is no longer edited: the
    // row that took its place is, so that edits are not dropped unseen. A row
    // not listed yet (opened before the song's rows were made) stays.
    if (wasListed && indexOf(m_proxy) == kNotFound && !m_list.isEmpty()) {
        // Clamped against the new maximum. With five rows and index 2 deleted, the row now at 2 is
        // taken; with index 4 deleted, the maximum is 3 and the new last row is taken. The index
        // is then cleared, because the replacement often has the same number and setSelectionIndex
        // would otherwise return without changing the editor.
        const qint64 at = std::clamp<qint64>(m_selectionIndex, 0, m_maxSelectionIndex);
        m_selectionIndex = kNoSelection;
        setSelectedAudioMarkProxy(m_list.at(at), false);
        return;
    }
    resetSelectionIndex();
}

void MacMarksSwitcherViewController::setMaxSelectionIndex(qint64 index)
{
    m_maxSelectionIndex = index;
    setupButtonEnabled();
}

void MacMarksSwitcherViewController::setupButtonEnabled()
{
    // With three rows the maximum is 2: index 0 allows only Next, index 1 both, index 2 only
    // Previous.
    m_nextEnabled = m_selectionIndex < m_maxSelectionIndex;
    m_previousEnabled = m_selectionIndex > 0;
    if (m_nextButton)
        m_nextButton->setEnabled(m_nextEnabled);
    if (m_previousButton)
        m_previousButton->setEnabled(m_previousEnabled);
}

void MacMarksSwitcherViewController::setSelectedAudioMarkProxy(const Proxy &proxy, bool animated)
{
    if (proxy == m_proxy)
        return;
    changeValueForKey(QStringLiteral("selectedAudioMarkProxy"), [&] {
        // The old row's observation goes before the new one is added, so a late change of the old
        // label cannot overwrite the title.
        m_proxyKvo->removeAllKvos();
        m_proxy = proxy;
        m_selectedAudioMarkType.clear();
        if (proxy) {
            std::weak_ptr<pf::Object> weak = weak_from_this();
            m_proxyKvo->addKvoWithObject(
                proxy, m_proxyKvo.get(), QStringLiteral("audioMarkLongLabel"),
                pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodInPlace, nullptr,
                [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                    if (auto self = std::static_pointer_cast<Switcher>(weak.lock())) {
                        // Despite the name, this member receives the row's long label, which
                        // setupTitle uses as the title.
                        self->m_selectedAudioMarkType = change.value(pf::kKeyValueChangeNewKey).toString();
                        self->setupTitle();
                    }
                });
        }
        // Needed besides the call in the observer, since a null row has no observer and still has
        // to bring back the general title.
        setupTitle();
        // Runs last, when m_proxy is already the new row: the index lookup, the choice of editor
        // and the row given to that editor all read it.
        updateSelectionIndexAnimated(animated);
    });
}

void MacMarksSwitcherViewController::setupTitle()
{
    if (m_proxy && m_proxy->audioMark())
        setTitle(m_selectedAudioMarkType);
    else
        setTitle(text("AudioMark Editor"));
}

void MacMarksSwitcherViewController::setTitle(const QString &title)
{
    // The callback is told only about real changes, so setupTitle may be called as often as
    // needed.
    if (title == m_title)
        return;
    m_title = title;
    if (m_titleChanged)
        m_titleChanged(title);
}

qint64 MacMarksSwitcherViewController::indexOf(const Proxy &proxy) const
{
    if (!proxy)
        return kNotFound;
    const qsizetype at = m_list.indexOf(proxy);
    return at < 0 ? kNotFound : qint64(at);
}

void MacMarksSwitcherViewController::updateSelectionIndexAnimated(bool animated)
{
    setSelectionIndex(indexOf(m_proxy), animated);
}

void MacMarksSwitcherViewController::resetSelectionIndex()
{
    // Clearing the index first gets past the equality test in setSelectionIndex, so the editor is
    // set up again even if the row kept its place. Because the previous index then counts as no
    // selection, this never slides. For a mark it also moves on to the other of the two editors.
    m_selectionIndex = kNoSelection;
    updateSelectionIndexAnimated(false);
}

void MacMarksSwitcherViewController::setSelectionIndex(qint64 index, bool animated)
{
    // A negative index becomes 0 and one past the end becomes the maximum: with a maximum of 2,
    // index 5 gives 2. A row that is not in the list is therefore still shown, under a number that
    // is not its own.
    const qint64 capped = index < 0 ? 0 : std::min(index, m_maxSelectionIndex);
    if (capped == m_selectionIndex)
        return;
    // Saved before the change, because the slide direction is taken from comparing the two. A
    // switch from no selection has no direction and is not animated.
    m_prevSelectionIndex = m_selectionIndex;
    changeValue(QStringLiteral("selectionIndex"), m_selectionIndex, capped);
    setupForSelectionIndexAnimated(m_prevSelectionIndex == kNoSelection ? false : animated);
}

// Calling this has a side effect: for a mark it uses up a turn, so it must be called just once per
// switch. Turn 0 gives the odd editor, turn 1 the even one, turn 2 the odd one again. The segue
// record leaves the count alone, so the marks on either side of a segue still get different
// editors.
MacMarksSwitcherViewController::Record *MacMarksSwitcherViewController::viewWithConstraintsForSelection()
{
    if (!m_proxy || !m_proxy->audioMark())
        return &m_records[kSegue];
    // Successive marks alternate between the two editors, the odd one first.
    const quint64 turn = m_evenOddCounter++;
    return turn % 2 == 0 ? &m_records[kOdd] : &m_records[kEven];
}

void MacMarksSwitcherViewController::setupForSelectionIndexAnimated(bool animated)
{
    setupButtonEnabled();
    // Returning before a turn is taken keeps the alternation intact while there is no view.
    if (!didLoadView())
        return;
    Record *incoming = viewWithConstraintsForSelection();
    Record *outgoing = m_onScreen;
    m_onScreen = incoming;
    // Two marks in a row always get different records, so this is the case of one segue row
    // following another.
    if (incoming == outgoing)
        return;
    // Going from index 2 to 3 is forward: in an area 400 wide the new editor slides from x 400 to
    // 0 and the old one from 0 to -400. Going back mirrors both.
    const bool forward = m_prevSelectionIndex < m_selectionIndex;
    // Both records are stamped with the number of this switch, so that a finished animation can
    // tell whether a later switch has claimed either of them.
    const quint64 n = ++m_selectionAnimationIndex;
    incoming->animation = n;
    if (outgoing)
        outgoing->animation = n;
    if (!animated) {
        moveViewWithConstraints(outgoing, true, !forward, false);
        completeMoveViewWithConstraints(outgoing, true, false);
        moveViewWithConstraints(incoming, false, forward, false);
        completeMoveViewWithConstraints(incoming, false, false);
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    CVLMacUIView::animateWithDuration(
        kSlideDuration,
        [this, outgoing, incoming, forward] {
            moveViewWithConstraints(outgoing, true, !forward, true);
            moveViewWithConstraints(incoming, false, forward, true);
        },
        [weak, outgoing, incoming, n](bool) {
            // The record pointers lead into the switcher's own m_records, so they may be used only
            // once the lock has succeeded.
            auto self = std::static_pointer_cast<Switcher>(weak.lock());
            if (!self)
                return;
            // A quicker switch took these records over: it finishes them.
            if (outgoing && outgoing->animation == n)
                self->completeMoveViewWithConstraints(outgoing, true, true);
            if (incoming->animation == n)
                self->completeMoveViewWithConstraints(incoming, false, true);
        });
}

// Null stands for the segue record, whose editor is of another class; callers use that to tell the
// two kinds apart. The cast holds because loadView puts mark editors into the other two records.
MacMarksEditorViewController *MacMarksSwitcherViewController::markEditorOf(const Record &record) const
{
    if (&record == &m_records[kSegue])
        return nullptr;
    return static_cast<MacMarksEditorViewController *>(record.editor.get());
}

void MacMarksSwitcherViewController::park(Record &record)
{
    // With this flag set the x position is the area's current width rather than the stored
    // leading, so a parked record stays outside at any size. A leading of -400 from a slide would
    // show 200 pixels once the area grew to 600.
    record.leftEdgeInstalled = true;
    place(record, false);
}

void MacMarksSwitcherViewController::place(Record &record, bool animated)
{
    if (!record.view || !m_area)
        return;
    const int width = m_area->width();
    const QRect frame(int(record.leftEdgeInstalled ? width : record.leading), 0, width, m_area->height());
    if (animated) {
        // The size is set at once and only the position is animated, so the editor is not laid out
        // again at each step.
        record.view->resize(frame.size());
        pf::ui::AnimationContext::animate(record.view, "pos", frame.topLeft());
    } else {
        // A running animation would go on writing the position and undo the geometry set next.
        pf::ui::AnimationContext::stopAnimating(record.view, "pos");
        record.view->setGeometry(frame);
    }
}

void MacMarksSwitcherViewController::placeRecords()
{
    for (Record &record : m_records)
        if (record.view && !pf::ui::AnimationContext::isAnimating(record.view, "pos"))
            place(record, false);
}

void MacMarksSwitcherViewController::moveViewWithConstraints(Record *record, bool offScreen, bool toFromRight,
                                                             bool animated)
{
    if (!record)
        return;
    const double w = record->view && m_area ? m_area->width() : 0;
    if (!offScreen) {
        // The incoming editor is enabled and given its row before it moves, so it is already
        // filled when it comes into view.
        if (MacMarksEditorViewController *editor = markEditorOf(*record)) {
            editor->setEnabled(true);
            editor->setSelectedAudioMarkProxy(m_proxy);
        }
        record->leftEdgeInstalled = false;
        if (!animated) {
            record->leading = 0;
            place(*record, false);
            return;
        }
        // The start position is set without animation first, and then the move to 0 is animated
        // from there. toFromRight names the side the record comes from or, further down, leaves
        // towards.
        record->leading = toFromRight ? w : -w;
        place(*record, false);
        record->leading = 0;
        place(*record, true);
        return;
    }
    if (!animated) {
        park(*record);
        return;
    }
    record->leading = 0;
    record->leftEdgeInstalled = false;
    place(*record, false);
    record->leading = toFromRight ? w : -w;
    place(*record, true);
}

void MacMarksSwitcherViewController::completeMoveViewWithConstraints(Record *record, bool offScreen, bool animated)
{
    if (!record)
        return;
    // Without animation the record was already parked by moveViewWithConstraints; after a slide it
    // still has a fixed leading and has to be parked now.
    if (offScreen && animated)
        park(*record);
    MacMarksEditorViewController *editor = markEditorOf(*record);
    if (!offScreen && m_showButtons && editor) {
        std::weak_ptr<MacMarksEditorViewController> weakEditor =
            std::static_pointer_cast<MacMarksEditorViewController>(record->editor);
        // The editor is held weakly and checked for being enabled when the delay is over, since it
        // may have been destroyed or switched out by then.
        MacMarksDelay::after(kLabelFocusDelay, [weakEditor] {
            if (const auto shown = weakEditor.lock(); shown && shown->isEnabled())
                shown->setLabelAsFirstResponder();
        });
    }
    // The outgoing editor keeps its row until its slide has ended, and loses it only here. The
    // segue editor has no row to drop, so it is just switched on or off.
    if (editor && offScreen) {
        editor->setEnabled(false);
        editor->setSelectedAudioMarkProxy(nullptr);
    } else if (!editor) {
        segueEditor()->setEnabled(!offScreen);
    }
}

void MacMarksSwitcherViewController::clearFocus()
{
    // Leaving the field being edited commits it before the switch.
    if (QWidget *focused = m_area ? m_area->window()->focusWidget() : nullptr)
        focused->clearFocus();
}

void MacMarksSwitcherViewController::previousButtonPressed()
{
    clearFocus();
    // The position is looked up from the row and not taken from m_selectionIndex, which is capped
    // into range and so cannot tell that a row is not listed. For such a row the button does
    // nothing.
    const qint64 at = indexOf(m_proxy);
    if (at != kNotFound && at > 0)
        setSelectedAudioMarkProxy(m_list.at(at - 1), true);
}

void MacMarksSwitcherViewController::nextButtonPressed()
{
    clearFocus();
    const qint64 at = indexOf(m_proxy);
    if (at != kNotFound && at < m_maxSelectionIndex)
        setSelectedAudioMarkProxy(m_list.at(at + 1), true);
}

void MacMarksSwitcherViewController::okButtonPressed()
{
    // The edit is committed even if there is no delegate left to close; the delegate is weak, so
    // it is tested again here.
    clearFocus();
    if (const auto delegate = m_delegate.lock(); delegate && delegate->implementsClose())
        delegate->close();
}
