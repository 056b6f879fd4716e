/*
 * Keeps one on-screen control per equalizer band in step with a controller's filter list.
 * Notifications from the controller are read on the posting thread, and the list changes they ask
 * for are then queued to the main thread, where m_controls is altered. The delegate creates, shows
 * and removes the control views, while this class decides their order, their mode and which one is
 * selected. Controls send their requests back here and get graph conversions from here. A data
 * source set with setDataSource is only observed; controlsWillAppear builds controls for the bands
 * it already has.
 */
#include "CVLEqualizerControlManager.h"

#include "CVLEqualizerFilter.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "IndexSet.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Gives null when the key is missing or holds something other than a CVLEqualizerFilter; the
// handlers that receive the band test for that.
std::shared_ptr<CVLEqualizerFilter> bandOf(const QVariantMap &info)
{
    const QVariant v = info.value(pf::kKeyValueChangeNewKey);
    return v.canConvert<pf::ObjectRef>() ? std::dynamic_pointer_cast<CVLEqualizerFilter>(v.value<pf::ObjectRef>())
                                         : nullptr;
}

// Only the first index of the set is used, so each notification is treated as being about a single
// band. Insertions and moves clamp the result to the list before using it.
qsizetype indexOf(const QVariantMap &info)
{
    return qsizetype(info.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>().firstIndex());
}

constexpr int kInsertion = 2;
constexpr int kRemoval = 3;
constexpr int kMove = 4;
// Used when the manager picks the position itself; a caller's gain counts only along with a
// caller's frequency.
constexpr double kPlacedGain = 1;
// Frequencies for the very first band, when there are no neighbours to measure a gap from: this
// one for left-justified types, the next for right-justified ones.
constexpr double kLowPassPlacement = 7040;
constexpr double kHighPassPlacement = 110;

} // namespace

CVLEqualizerControlManager::CVLEqualizerControlManager()
{
    m_controls.reserve(10);
}

CVLEqualizerControlManager::~CVLEqualizerControlManager()
{
    // Has to come first, because the observer blocks hold a bare this.
    stopObserving();
    // Detached before the selection is cleared, so that deselecting a control cannot call back
    // into a manager that is being destroyed.
    for (auto *control : m_controls)
        control->setEqualizerControlDelegate(nullptr);
    // The removals' completions cannot reach an ending manager, so each
    // control is cleaned up here, before the pane may let it go.
    setSelectedControl(nullptr);
    // The loop runs over a copy with the member already empty, so a delegate call that comes back
    // here finds no controls to act on.
    const auto controls = m_controls;
    m_controls.clear();
    for (auto *control : controls) {
        equalizerControlCleanup(control);
        if (m_delegate)
            m_delegate->equalizerControlRemoveFromSuperview(control, false, [] {});
    }
    m_dataSource.reset();
    m_delegate = nullptr;
}

// The manager must be owned by a shared_ptr, since queued work and removal completions reach it
// through weak_from_this.
std::shared_ptr<CVLEqualizerControlManager> CVLEqualizerControlManager::create()
{
    return std::make_shared<CVLEqualizerControlManager>();
}

// Always queues, even when called on the main thread, so the work runs after the notification has
// returned. The weak pointer is locked when the work starts: if the manager is gone the work is
// dropped, otherwise the lock keeps it alive until the work ends.
void CVLEqualizerControlManager::onMain(std::function<void(CVLEqualizerControlManager &)> work)
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, work = std::move(work)] {
        if (const auto self = std::static_pointer_cast<CVLEqualizerControlManager>(weak.lock()))
            work(*self);
    });
}

void CVLEqualizerControlManager::stopObserving()
{
    for (const auto &token : m_tokens)
        pf::NotificationCenter::defaultCenter().removeObserver(token.get());
    m_tokens.clear();
    m_observed = nullptr;
}

void CVLEqualizerControlManager::observe(const std::shared_ptr<EqualizerController> &controller)
{
    auto &center = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Kept only for comparing in setDataSource; it does not own the controller and is not
    // dereferenced.
    m_observed = controller.get();
    // The user info is read at once, on the posting thread; the work is queued.
    m_tokens << center.addObserverForName(
        kCVLEqualizerFilterListWillChangeNotification, controller.get(), {}, [this](const pf::Notification &n) {
            if (n.userInfo.isEmpty()) {
                // A will-change with empty user info turns automatic selection off, and the
                // did-change with empty user info turns it on again. Bands added in between do not
                // each grab the selection.
                onMain([](CVLEqualizerControlManager &m) { m.m_selectDuringAddRemove = false; });
            } else if (n.userInfo.value(pf::kKeyValueChangeKindKey).toInt() == kRemoval) {
                // Removals are taken from the will-change notification, insertions and moves from
                // the did-change one. The captured shared_ptr keeps the band alive until the
                // queued work has found its control, even if the controller has let go of it by
                // then.
                const auto band = bandOf(n.userInfo);
                const qsizetype index = indexOf(n.userInfo);
                onMain([band, index](CVLEqualizerControlManager &m) { m.equalizerWillRemoveFilter(band, index); });
            }
        });
    m_tokens << center.addObserverForName(kCVLEqualizerFilterListDidChangeNotification, controller.get(), {},
                                          [this](const pf::Notification &n) {
                                              if (n.userInfo.isEmpty()) {
                                                  onMain([](CVLEqualizerControlManager &m) {
                                                      m.m_selectDuringAddRemove = true;
                                                      if (m.m_delegate)
                                                          m.m_delegate->equalizerListDidChange();
                                                  });
                                                  return;
                                              }
                                              const int kind = n.userInfo.value(pf::kKeyValueChangeKindKey).toInt();
                                              const auto band = bandOf(n.userInfo);
                                              const qsizetype index = indexOf(n.userInfo);
                                              onMain([kind, band, index](CVLEqualizerControlManager &m) {
                                                  if (kind == kInsertion)
                                                      m.equalizerDidAddFilter(band, index);
                                                  else if (kind == kMove)
                                                      m.equalizerDidMoveFilter(band, index);
                                                  if (m.m_delegate)
                                                      m.m_delegate->equalizerListDidChange();
                                              });
                                          });
    m_tokens << center.addObserverForName(kCVLEqualizerFilterChangeNotification, controller.get(), {},
                                          [this, weak](const pf::Notification &) {
                                              // On the main thread the redraw request goes out
                                              // directly, without a trip through the queue; from
                                              // other threads it is queued like the list changes.
                                              if (QThread::currentThread() == qApp->thread()) {
                                                  if (weak.lock() && m_delegate)
                                                      m_delegate->equalizerGraphSetNeedsDisplay();
                                                  return;
                                              }
                                              onMain([](CVLEqualizerControlManager &m) {
                                                  if (m.m_delegate)
                                                      m.m_delegate->equalizerGraphSetNeedsDisplay();
                                              });
                                          });
}

void CVLEqualizerControlManager::setDataSource(const std::shared_ptr<EqualizerController> &controller)
{
    // Both tests are needed: m_observed is a plain address, which a new controller could reuse
    // after the old one died, and in that case the weak m_dataSource locks to null and differs.
    if (controller.get() == m_observed && controller == m_dataSource.lock())
        return;
    stopObserving();
    // The old controls go, but none are made for the new controller here; the now empty list lets
    // the next controlsWillAppear fill it.
    equalizerControlsCleanupAnimated(true);
    m_dataSource = controller;
    if (controller)
        observe(controller);
}

// ---- controls ----

void CVLEqualizerControlManager::controlsWillAppear()
{
    // Fills an empty list only, so repeated calls do not add a second control for a band.
    if (!m_controls.isEmpty() || !m_delegate)
        return;
    const auto controller = m_dataSource.lock();
    if (!controller)
        return;
    const auto bands = controller->equalizerFilters();
    bool added = false;
    // Bands for which the delegate returns no control are skipped, and the index may then run
    // ahead of the list. If band 0 has none, band 1 asks for index 1 and is clamped to 0.
    for (qsizetype i = 0; i < bands.size(); ++i)
        if (auto *control = m_delegate->equalizerControlWithFilter(bands[i])) {
            equalizerControlsBasicAdd(control, i, false);
            added = true;
        }
    if (added)
        m_delegate->equalizerListDidChange();
}

void CVLEqualizerControlManager::equalizerControlsCleanupAnimated(bool animated)
{
    // Done while m_controls is still full, since setSelectedControl finds the controls to deselect
    // by walking that list.
    setSelectedControl(nullptr);
    const auto controls = m_controls;
    m_controls.clear();
    for (auto *control : controls) {
        if (!m_delegate) {
            equalizerControlCleanup(control);
            continue;
        }
        std::weak_ptr<pf::Object> weak = weak_from_this();
        // Cleanup waits for the completion, so the control keeps its filter and data source while
        // it is being taken away. The control is captured as a bare pointer and must therefore
        // outlive the completion.
        m_delegate->equalizerControlRemoveFromSuperview(control, animated, [weak, control] {
            if (const auto self = std::static_pointer_cast<CVLEqualizerControlManager>(weak.lock()))
                self->equalizerControlCleanup(control);
        });
    }
}

void CVLEqualizerControlManager::setEqualizerControlsMode(int mode, bool animated)
{
    if (mode == m_mode)
        return;
    // Remembered as well as passed on, because equalizerControlSetup gives this mode to controls
    // added later.
    m_mode = mode;
    if (m_delegate)
        m_delegate->equalizerControlsModeChangedAnimated(animated);
    for (auto *control : m_controls)
        control->equalizerControlHelper().setMode(mode, animated);
}

// Matches by address. A null band would match a control without a filter, so callers rule out null
// first.
CVLEqualizerControlProtocol *CVLEqualizerControlManager::equalizerControlForFilter(const CVLEqualizerFilter *band) const
{
    for (auto *control : m_controls)
        if (control->equalizerControlHelper().filter().get() == band)
            return control;
    return nullptr;
}

void CVLEqualizerControlManager::equalizerControlSetup(CVLEqualizerControlProtocol *control)
{
    control->equalizerControlHelper().setDataSource(this);
    control->setEqualizerControlDelegate(this);
    // Every control starts out unselected; selection comes afterwards through setSelectedControl,
    // which keeps m_selected in agreement with the controls.
    control->setEqualizerControlSelected(false);
    control->equalizerControlHelper().setMode(m_mode);
    if (m_delegate)
        m_delegate->equalizerControlSetup(control);
}

// Undoes the links made in equalizerControlSetup and releases the band. By then the control has
// already left m_controls, so it can no longer be looked up or selected by stepping.
void CVLEqualizerControlManager::equalizerControlCleanup(CVLEqualizerControlProtocol *control)
{
    control->equalizerControlHelper().setFilter(nullptr);
    control->equalizerControlHelper().setDataSource(nullptr);
    control->setEqualizerControlDelegate(nullptr);
    if (m_delegate)
        m_delegate->equalizerControlCleanup(control);
}

void CVLEqualizerControlManager::equalizerControlsBasicAdd(CVLEqualizerControlProtocol *control, qsizetype index,
                                                           bool animated)
{
    // Setup comes before the insertion and the view, so the control has its data source, delegate
    // and mode by the time it is shown.
    equalizerControlSetup(control);
    index = std::clamp<qsizetype>(index, 0, m_controls.size());
    m_controls.insert(index, control);
    if (m_delegate)
        m_delegate->equalizerControlAddToView(control, animated);
}

void CVLEqualizerControlManager::equalizerDidAddFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index)
{
    if (!band)
        return;
    // The band may already have a control, for instance when controlsWillAppear ran before this
    // queued insertion. It is then moved into place instead of being added twice. A move needs an
    // existing position, hence the limit of size minus one: with three controls, index 3 becomes
    // 2.
    if (auto *existing = equalizerControlForFilter(band.get())) {
        const qsizetype at = m_controls.indexOf(existing);
        const qsizetype to = std::clamp<qsizetype>(index, 0, m_controls.size() - 1);
        if (at != to)
            m_controls.move(at, to);
        return;
    }
    auto *control = m_delegate ? m_delegate->equalizerControlWithFilter(band) : nullptr;
    if (!control)
        return;
    equalizerControlsBasicAdd(control, index, true);
    // Must follow the insertion, as later deselection only reaches controls in m_controls.
    if (m_selectDuringAddRemove)
        setSelectedControl(control);
}

void CVLEqualizerControlManager::equalizerWillRemoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype)
{
    auto *control = band ? equalizerControlForFilter(band.get()) : nullptr;
    if (!control)
        return;
    // The selection passes to the following control, or to none if the removed one was last or
    // automatic selection is off. With A, B, C, removing B selects C, and removing C selects
    // nothing. This happens before removeOne, so that the leaving control is still in the list and
    // gets deselected.
    if (control == m_selected) {
        const qsizetype at = m_controls.indexOf(control);
        CVLEqualizerControlProtocol *next = nullptr;
        if (m_controls.size() >= 2 && m_selectDuringAddRemove && at + 1 < m_controls.size())
            next = m_controls.at(at + 1);
        setSelectedControl(next);
    }
    m_controls.removeOne(control);
    if (!m_delegate) {
        equalizerControlCleanup(control);
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_delegate->equalizerControlRemoveFromSuperview(control, true, [weak, control] {
        if (const auto self = std::static_pointer_cast<CVLEqualizerControlManager>(weak.lock()))
            self->equalizerControlCleanup(control);
    });
}

void CVLEqualizerControlManager::equalizerDidMoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band,
                                                        qsizetype index)
{
    auto *control = band ? equalizerControlForFilter(band.get()) : nullptr;
    if (!control)
        return;
    // Taking the control out first makes index its position in the finished list. Moving B to 2 in
    // A, B, C gives A, C, then A, C, B.
    m_controls.removeOne(control);
    m_controls.insert(std::clamp<qsizetype>(index, 0, m_controls.size()), control);
}

// ---- selection ----

void CVLEqualizerControlManager::setSelectedControl(CVLEqualizerControlProtocol *control)
{
    if (control == m_selected)
        return;
    // Goes by each control's own flag rather than m_selected, so a control that was marked
    // selected in some other way is cleared too.
    for (auto *each : m_controls)
        if (each->equalizerControlSelected())
            each->setEqualizerControlSelected(false, true);
    m_selected = control;
    if (control)
        control->setEqualizerControlSelected(true, true);
    // The delegate is also told when the selection is cleared, and then receives null in both
    // calls.
    if (m_delegate) {
        m_delegate->equalizerControlBringToFront(control);
        m_delegate->equalizerControlWasSelected(control);
    }
}

// Stepping past either end clears the selection, and the next step enters again from the end that
// matches the direction. With three controls and the last selected, forward gives candidate 3, so
// nothing is selected; forward again selects the first.
void CVLEqualizerControlManager::selectControlNext(bool forward)
{
    if (m_controls.isEmpty())
        return;
    qsizetype candidate = 0;
    if (!m_selected)
        candidate = forward ? 0 : m_controls.size() - 1;
    else
        candidate = m_controls.indexOf(m_selected) + (forward ? 1 : -1);
    setSelectedControl(candidate >= 0 && candidate < m_controls.size() ? m_controls.at(candidate) : nullptr);
}

// ---- mappings ----

double CVLEqualizerControlManager::equalizerPointForFrequency(double hz) const
{
    // Each of these conversions gives 0 when there is no graph, so a 0 does not by itself mean a
    // real position or value.
    return graph() ? graph()->pointForFrequency(hz) : 0;
}

double CVLEqualizerControlManager::equalizerFrequencyForPoint(double x) const
{
    return graph() ? graph()->frequencyForPoint(x) : 0;
}

double CVLEqualizerControlManager::equalizerPointForGain(double gain) const
{
    return graph() ? graph()->pointForGain(gain) : 0;
}

double CVLEqualizerControlManager::equalizerGainForPoint(double y) const
{
    return graph() ? graph()->gainForPoint(y) : 0;
}

double CVLEqualizerControlManager::equalizerLengthForResonance(double resonance) const
{
    return graph() ? graph()->lengthForResonance(resonance) : 0;
}

double CVLEqualizerControlManager::equalizerResonanceForLength(double length) const
{
    return graph() ? graph()->resonanceForLength(length) : 0;
}

// ---- requests of the controls ----

void CVLEqualizerControlManager::equalizerControlSelectAction(CVLEqualizerControlProtocol *control, bool selected)
{
    setSelectedControl(selected ? control : nullptr);
}

void CVLEqualizerControlManager::equalizerControlDelete(CVLEqualizerControlProtocol *control)
{
    // Only passes the request on. The control stays in m_controls until a removal notification
    // reaches equalizerWillRemoveFilter.
    if (m_delegate)
        m_delegate->equalizerControlDelete(control);
}

// A positive frequency is forwarded as given; zero or less asks the manager to find a place. It
// then looks for free room between the existing bands, measured in graph points, and converts the
// middle of that room back to a frequency. The search relies on m_controls running from low to
// high frequency.
void CVLEqualizerControlManager::equalizerControlAddWithType(int type, double hz, double gain)
{
    if (!m_delegate)
        return;
    if (hz > 0) {
        m_delegate->equalizerControlAddWithType(type, hz, gain);
        return;
    }
    const auto controller = m_dataSource.lock();
    const CVLRange range = controller ? controller->equalizerFrequencyRange() : CVLRange{};
    const double L = equalizerPointForFrequency(range.min), R = equalizerPointForFrequency(range.max);
    const int J = eqFilterTypeJustification(type);
    double start = L, end = R;
    double chosen = 0;
    auto position = [this](CVLEqualizerControlProtocol *c) {
        const auto band = c->equalizerControlHelper().filter();
        return band ? equalizerPointForFrequency(band->frequency()) : 0.0;
    };
    if (m_controls.isEmpty()) {
        if (J == CVLEqualizerFilterJustificationLeft)
            chosen = kLowPassPlacement;
        else if (J == CVLEqualizerFilterJustificationRight)
            chosen = kHighPassPlacement;
        else
            chosen = equalizerFrequencyForPoint((L + R) / 2);
    } else {
        // A right-justified type goes between the low edge and the first band, a left-justified
        // one between the last band and the high edge.
        if (J == CVLEqualizerFilterJustificationRight) {
            end = position(m_controls.first());
        } else if (J == CVLEqualizerFilterJustificationLeft) {
            start = position(m_controls.last());
        } else {
            // The widest free gap; a gap ending at a band that spreads downward
            // into it does not count, nor the one above a highest band spreading upward.
            start = L;
            // The search starts with the gap below the first band as the best so far. With edges 0
            // and 600 and centred bands at 100 and 400, that is 0 to 100; the gap of 300 between
            // the bands beats it, the 200 above does not, and the new band lands at 250.
            end = position(m_controls.first());
            double P = L;
            bool lastOpen = true;
            for (qsizetype i = 0; i < m_controls.size(); ++i) {
                const double c = position(m_controls[i]);
                const auto band = m_controls[i]->equalizerControlHelper().filter();
                const int e = band ? int(band->justification()) : 0;
                if (e == CVLEqualizerFilterJustificationCenter || e == CVLEqualizerFilterJustificationLeft) {
                    // Strictly wider, so of two equal gaps the lower one is kept.
                    if (c - P > end - start) {
                        start = P;
                        end = c;
                    }
                    if (e == CVLEqualizerFilterJustificationLeft && i == m_controls.size() - 1) {
                        lastOpen = false;
                        break;
                    }
                }
                // Shrinks the starting gap to zero width, so any later gap that counts replaces
                // it.
                if (e == CVLEqualizerFilterJustificationRight && i == 0)
                    start = end = c;
                P = c;
            }
            if (lastOpen && R - P > end - start) {
                start = P;
                end = R;
            }
        }
        // The midpoint is taken in points, so the band appears halfway along the gap as drawn,
        // which need not be halfway in hertz.
        chosen = equalizerFrequencyForPoint((start + end) / 2);
    }
    m_delegate->equalizerControlAddWithType(type, chosen, kPlacedGain);
}
