/*
 * Shows one equalizer band as a control on the graph and mirrors the band's settings as observable
 * keys. The values object watches the band and copies its changes into a key store; edits go to
 * the band and come back through that watch. The control takes frames from a shared helper, keeps
 * them as a target and paints that target or a blend on the way to it. Mouse events in the graph's
 * coordinates are routed to the helper's gestures, and the helper answers through callbacks that
 * lay out, repaint or inform the delegate.
 */
#include "CVLMacEqualizerControl.h"

#include "CVLBundleStrings.h"
#include "CVLEqualizerFilter.h"
#include "CVLKVOManager.h"
#include "CVLMacEqualizerHandle.h"
#include "CVLNSButtonCell.h"
#include "NSImage_CVLEnhancements.h"

#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

QString localized(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// Keys the values object announces by hand (also when unchanged).
const QStringList &manualKeys()
{
    static const QStringList keys = {QStringLiteral("frequency"),      QStringLiteral("bandwidth"),
                                     QStringLiteral("param2Value"),    QStringLiteral("param3Value"),
                                     QStringLiteral("bandwidthUnits"), QStringLiteral("param2Parameter"),
                                     QStringLiteral("param3Parameter")};
    return keys;
}

// Names the mirrored keys that classKeyTable publishes. The slots param2 and param3 share twelve
// suffixes, so the loops add 24 names such as param2Min and param3StepperToolTip. A mirror that
// put() writes under a name missing here would be stored but not published by the table.
const QStringList &valueKeys()
{
    static const QStringList keys = [] {
        QStringList k = {QStringLiteral("nameString"),         QStringLiteral("typeString"),
                         QStringLiteral("frequency"),          QStringLiteral("frequencyMin"),
                         QStringLiteral("frequencyMax"),       QStringLiteral("frequencyIncrement"),
                         QStringLiteral("frequencyDecrement"), QStringLiteral("frequencyDefault"),
                         QStringLiteral("bandwidthUnits"),     QStringLiteral("bandwidthParameter"),
                         QStringLiteral("bandwidth"),          QStringLiteral("bandwidthMin"),
                         QStringLiteral("bandwidthMax"),       QStringLiteral("bandwidthIncrement"),
                         QStringLiteral("bandwidthDecrement"), QStringLiteral("bandwidthDefault"),
                         QStringLiteral("bandwidthEnabled"),   QStringLiteral("param2Enabled"),
                         QStringLiteral("param3Enabled"),      QStringLiteral("bandwidthUnitsStrings")};
        for (const char *slot : {"param2", "param3"})
            for (const char *suffix : {"Value", "Min", "Max", "Increment", "Decrement", "Default", "Parameter", "Label",
                                       "FieldToolTip", "FieldDescription", "StepperToolTip", "StepperDescription"})
                k << QString::fromLatin1(slot) + QString::fromLatin1(suffix);
        return k;
    }();
    return keys;
}

// A t of 0 gives a and 1 gives b; lerp(10, 30, 0.25) is 15. Nothing clamps t here.
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                  lerp(a.height(), b.height(), t));
}

// Uses only the size of the bounds: 40 by 10 around (100, 50) becomes a rectangle at (80, 45).
QRectF centredOn(const QRectF &bounds, QPointF centre)
{
    return QRectF(centre.x() - bounds.width() / 2, centre.y() - bounds.height() / 2, bounds.width(), bounds.height());
}

// Guards the conversion to whole pixels and the drawing below. One infinite or NaN coordinate is
// enough to skip a rectangle.
bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

// ---- values ----

const pf::KeyTable &CVLMacEqualizerControlValues::classKeyTable()
{
    // Built once, on first use. Reads go to the mirror store, while only five keys get a setter,
    // and those setters pass the value to the band instead of storing it. The remaining keys are
    // added without a setter.
    static const pf::KeyTable table = [] {
        pf::KeyTable t = pf::KeyTable::extending(pf::Object::classKeyTable());
        using V = CVLMacEqualizerControlValues;
        for (const QString &key : valueKeys()) {
            // The key is captured by copy because the getter outlives this loop.
            auto get = [key](const V &v) { return v.value(key); };
            if (key == QLatin1String("frequency"))
                t.add<V>(key, get, [](V &v, const QVariant &x) { v.setFrequency(x); });
            else if (key == QLatin1String("bandwidth"))
                t.add<V>(key, get, [](V &v, const QVariant &x) { v.setBandwidth(x); });
            else if (key == QLatin1String("param2Value"))
                t.add<V>(key, get, [](V &v, const QVariant &x) { v.setParam2Value(x); });
            else if (key == QLatin1String("param3Value"))
                t.add<V>(key, get, [](V &v, const QVariant &x) { v.setParam3Value(x); });
            else if (key == QLatin1String("bandwidthUnits"))
                t.add<V>(key, get, [](V &v, const QVariant &x) { v.setBandwidthUnits(x.toInt()); });
            else
                t.add<V>(key, get);
        }
        return t;
    }();
    return table;
}

CVLMacEqualizerControlValues::CVLMacEqualizerControlValues() : m_kvoManager(std::make_shared<CVLKVOManager>())
{
    m_values.insert(QStringLiteral("bandwidthUnitsStrings"),
                    QStringList{CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterBandwidth),
                                CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterOctaves),
                                CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterQ)});
    // Until a band is set these read as false rather than as an invalid value.
    for (const char *key : {"bandwidthEnabled", "param2Enabled", "param3Enabled"})
        m_values.insert(QString::fromLatin1(key), false);
}

CVLMacEqualizerControlValues::~CVLMacEqualizerControlValues()
{
    // Ends the observations of the band, which may outlive this object.
    m_kvoManager->removeAllKvos();
}

bool CVLMacEqualizerControlValues::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The manual keys are announced by put(), so an automatic notification on top would report a
    // single write twice.
    return !manualKeys().contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

// Stores one mirror and tells its observers. With announce set they hear of it even if the value
// is equal, so a field holding a rejected entry can go back to the real value; without it an equal
// value ends here. The will and did calls must enclose the insert, so that the change is seen from
// the old value to the new one.
void CVLMacEqualizerControlValues::put(const QString &key, const QVariant &value, bool announce)
{
    if (!announce && m_values.value(key) == value)
        return;
    willChangeValueForKey(key);
    m_values.insert(key, value);
    didChangeValueForKey(key);
}

// This and the next three write the mirror only and do not touch the band, so the refreshes made
// in doSetFilter can call them without changing the band again.
void CVLMacEqualizerControlValues::doSetFrequency(double value)
{
    put(QStringLiteral("frequency"), value);
}

void CVLMacEqualizerControlValues::doSetBandwidth(double value)
{
    put(QStringLiteral("bandwidth"), value);
}

void CVLMacEqualizerControlValues::doSetParam2Value(double value)
{
    put(QStringLiteral("param2Value"), value);
}

void CVLMacEqualizerControlValues::doSetParam3Value(double value)
{
    put(QStringLiteral("param3Value"), value);
}

// Announces the units even when unchanged, then derives the matching parameter by offset: units of
// 1 give the parameter one above CVLEqualizerParameterBandwidth. This needs both enumerations to
// keep the same order. Units out of range leave the previous bandwidthParameter in place.
void CVLMacEqualizerControlValues::doSetBandwidthUnits(int units)
{
    put(QStringLiteral("bandwidthUnits"), units);
    if (units >= CVLEqualizerBandwidthUnitsHz && units <= CVLEqualizerBandwidthUnitsQ)
        put(QStringLiteral("bandwidthParameter"), units + CVLEqualizerParameterBandwidth, false);
}

// Fills the four help texts of one slot, 2 or 3, for the setting it now shows. For a parameter
// other than gain or resonance the variants stay invalid, so texts from the slot's former use are
// cleared rather than left behind.
void CVLMacEqualizerControlValues::setSlotTexts(int slot, int parameter)
{
    const QString p = QStringLiteral("param%1").arg(slot);
    QVariant field, fieldDescription, stepper, stepperDescription;
    if (parameter == CVLEqualizerParameterGain) {
        field = localized(QStringLiteral("Set the gain for the current filter."));
        fieldDescription = localized(QStringLiteral("Gain Field"));
        stepper = localized(QStringLiteral("Increase or decrease the gain with rounded increments."));
        stepperDescription = localized(QStringLiteral("Gain Stepper"));
    } else if (parameter == CVLEqualizerParameterResonance) {
        field = localized(QStringLiteral("Set the resonance for the current filter."));
        fieldDescription = localized(QStringLiteral("Resonance Field"));
        stepper = localized(QStringLiteral("Increase or decrease the resonance with rounded increments."));
        stepperDescription = localized(QStringLiteral("Resonance Stepper"));
    }
    put(p + QStringLiteral("FieldToolTip"), field, false);
    put(p + QStringLiteral("FieldDescription"), fieldDescription, false);
    put(p + QStringLiteral("StepperToolTip"), stepper, false);
    put(p + QStringLiteral("StepperDescription"), stepperDescription, false);
}

// The first call gets past the comparison because the store has no entry yet. Later calls do work
// only when the slot changes its use, for example from gain to resonance, so the texts are not
// looked up again for each new band.
void CVLMacEqualizerControlValues::setParam2Parameter(int parameter)
{
    if (m_values.value(QStringLiteral("param2Parameter")) == QVariant(parameter))
        return;
    put(QStringLiteral("param2Parameter"), parameter);
    setSlotTexts(2, parameter);
}

void CVLMacEqualizerControlValues::setParam3Parameter(int parameter)
{
    if (m_values.value(QStringLiteral("param3Parameter")) == QVariant(parameter))
        return;
    put(QStringLiteral("param3Parameter"), parameter);
    setSlotTexts(3, parameter);
}

// Writes the band, not the mirror; the new value comes back through the frequency refresh set up
// in doSetFilter. An invalid or null value leaves the band alone and announces its present
// frequency again, so that an emptied field can show it. Without a band nothing happens.
void CVLMacEqualizerControlValues::setFrequency(const QVariant &value)
{
    const auto band = filter();
    if (!band)
        return;
    if (value.isValid() && !value.isNull())
        band->setFrequency(value.toDouble());
    else
        doSetFrequency(band->frequency());
}

// Takes the same path as setFrequency, with the bandwidth refresh bringing the result back.
void CVLMacEqualizerControlValues::setBandwidth(const QVariant &value)
{
    const auto band = filter();
    if (!band)
        return;
    if (value.isValid() && !value.isNull())
        band->setBandwidth(value.toDouble());
    else
        doSetBandwidth(band->bandwidth());
}

// m_gainParam2 decides what this slot stands for: gain when true, otherwise resonance. An invalid
// or null value announces what the band holds for that setting.
void CVLMacEqualizerControlValues::setParam2Value(const QVariant &value)
{
    const auto band = filter();
    if (!band)
        return;
    if (value.isValid() && !value.isNull())
        m_gainParam2 ? band->setGain(value.toDouble()) : band->setResonance(value.toDouble());
    else
        doSetParam2Value(m_gainParam2 ? band->gain() : band->resonance());
}

// The choice here must stay the opposite of the one in setParam2Value, or both slots would edit
// the same setting.
void CVLMacEqualizerControlValues::setParam3Value(const QVariant &value)
{
    const auto band = filter();
    if (!band)
        return;
    if (value.isValid() && !value.isNull())
        m_gainParam2 ? band->setResonance(value.toDouble()) : band->setGain(value.toDouble());
    else
        doSetParam3Value(m_gainParam2 ? band->resonance() : band->gain());
}

// The mirror follows through the bandwidthUnits refresh, which also updates bandwidthParameter.
void CVLMacEqualizerControlValues::setBandwidthUnits(int units)
{
    if (const auto band = filter())
        band->setBandwidthUnits(units);
}

// One pass over the band's kind: each kind's values are read and announced
// together, so it stays whole rather than split by kind.
void CVLMacEqualizerControlValues::doSetFilter(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    // The old observations go first: their blocks were made for the former band and its slot order
    // and would go on writing into mirrors that now belong to another one. Passing no band ends
    // here and leaves the last values in the mirrors.
    m_kvoManager->removeAllKvos();
    m_filter = band;
    if (!band)
        return;
    const bool bandwidth = band->bandwidthSupported(), gain = band->gainSupported(),
               resonance = band->resonanceSupported();
    // Assigns the two free slots by what the band supports. A band with bandwidth has its gain in
    // param3 and param2 disabled. One with resonance and gain shows gain in param2 and resonance
    // in param3; with resonance alone, resonance takes param2 and param3 is disabled. Otherwise
    // param2 is the gain slot, enabled only if the band has gain.
    if (bandwidth) {
        put(QStringLiteral("bandwidthEnabled"), true, false);
        put(QStringLiteral("param2Enabled"), false, false);
        if (gain)
            put(QStringLiteral("param3Enabled"), true, false);
        m_gainParam2 = false;
    } else if (resonance) {
        put(QStringLiteral("bandwidthEnabled"), false, false);
        put(QStringLiteral("param2Enabled"), true, false);
        put(QStringLiteral("param3Enabled"), gain, false);
        m_gainParam2 = gain;
    } else {
        put(QStringLiteral("bandwidthEnabled"), false, false);
        put(QStringLiteral("param2Enabled"), gain, false);
        put(QStringLiteral("param3Enabled"), false, false);
        m_gainParam2 = true;
    }
    // Both slots get a parameter even when one is disabled, so their help texts agree with
    // m_gainParam2.
    if (m_gainParam2) {
        setParam2Parameter(CVLEqualizerParameterGain);
        setParam3Parameter(CVLEqualizerParameterResonance);
    } else {
        setParam3Parameter(CVLEqualizerParameterGain);
        setParam2Parameter(CVLEqualizerParameterResonance);
    }

    // Each observed key refreshes its mirrors; every one runs once now, so the
    // mirrors hold the band's values when this returns.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The slot names are fixed here and copied into the refreshes. They stay right because another
    // band passes through doSetFilter again, which drops these refreshes and builds new ones.
    const QString gainSlot = m_gainParam2 ? QStringLiteral("param2") : QStringLiteral("param3");
    const QString resonanceSlot = m_gainParam2 ? QStringLiteral("param3") : QStringLiteral("param2");
    using Refresh = std::function<void(CVLMacEqualizerControlValues &, CVLEqualizerFilter &)>;
    // Pairs each band key with the work that brings its mirrors up to date. A range key feeds two
    // mirrors: with gain in param2, a change of gainRange rewrites param2Min and param2Max.
    // Frequency, bandwidth, units, gain and resonance go through the announcing setters; the other
    // mirrors notify only when their value differs.
    const std::vector<std::pair<QString, Refresh>> refreshes = {
        {QStringLiteral("type"),
         [](auto &v, auto &b) {
             v.put(QStringLiteral("typeString"), CVLEqualizerFilter::typeToString(b.type()), false);
         }},
        {QStringLiteral("frequency"), [](auto &v, auto &b) { v.doSetFrequency(b.frequency()); }},
        {QStringLiteral("frequencyRange"),
         [](auto &v, auto &b) {
             v.put(QStringLiteral("frequencyMin"), b.frequencyRange().min, false);
             v.put(QStringLiteral("frequencyMax"), b.frequencyRange().max, false);
         }},
        {QStringLiteral("frequencyIncrement"),
         [](auto &v, auto &b) { v.put(QStringLiteral("frequencyIncrement"), b.frequencyIncrement(), false); }},
        {QStringLiteral("frequencyDecrement"),
         [](auto &v, auto &b) { v.put(QStringLiteral("frequencyDecrement"), b.frequencyDecrement(), false); }},
        {QStringLiteral("frequencyDefault"),
         [](auto &v, auto &b) { v.put(QStringLiteral("frequencyDefault"), b.frequencyDefault(), false); }},
        {QStringLiteral("bandwidthUnits"), [](auto &v, auto &b) { v.doSetBandwidthUnits(b.bandwidthUnits()); }},
        {QStringLiteral("bandwidth"), [](auto &v, auto &b) { v.doSetBandwidth(b.bandwidth()); }},
        {QStringLiteral("bandwidthRange"),
         [](auto &v, auto &b) {
             v.put(QStringLiteral("bandwidthMin"), b.bandwidthRange().min, false);
             v.put(QStringLiteral("bandwidthMax"), b.bandwidthRange().max, false);
         }},
        {QStringLiteral("bandwidthIncrement"),
         [](auto &v, auto &b) { v.put(QStringLiteral("bandwidthIncrement"), b.bandwidthIncrement(), false); }},
        {QStringLiteral("bandwidthDecrement"),
         [](auto &v, auto &b) { v.put(QStringLiteral("bandwidthDecrement"), b.bandwidthDecrement(), false); }},
        {QStringLiteral("bandwidthDefault"),
         [](auto &v, auto &b) { v.put(QStringLiteral("bandwidthDefault"), b.bandwidthDefault(), false); }},
        {QStringLiteral("gain"),
         [gainSlot](auto &v, auto &b) {
             gainSlot == QLatin1String("param2") ? v.doSetParam2Value(b.gain()) : v.doSetParam3Value(b.gain());
         }},
        {QStringLiteral("gainRange"),
         [gainSlot](auto &v, auto &b) {
             v.put(gainSlot + QStringLiteral("Min"), b.gainRange().min, false);
             v.put(gainSlot + QStringLiteral("Max"), b.gainRange().max, false);
         }},
        {QStringLiteral("gainIncrement"),
         [gainSlot](auto &v, auto &b) { v.put(gainSlot + QStringLiteral("Increment"), b.gainIncrement(), false); }},
        {QStringLiteral("gainDecrement"),
         [gainSlot](auto &v, auto &b) { v.put(gainSlot + QStringLiteral("Decrement"), b.gainDecrement(), false); }},
        {QStringLiteral("gainDefault"),
         [gainSlot](auto &v, auto &b) { v.put(gainSlot + QStringLiteral("Default"), b.gainDefault(), false); }},
        {QStringLiteral("resonance"),
         [resonanceSlot](auto &v, auto &b) {
             resonanceSlot == QLatin1String("param2") ? v.doSetParam2Value(b.resonance())
                                                      : v.doSetParam3Value(b.resonance());
         }},
        {QStringLiteral("resonanceRange"),
         [resonanceSlot](auto &v, auto &b) {
             v.put(resonanceSlot + QStringLiteral("Min"), b.resonanceRange().min, false);
             v.put(resonanceSlot + QStringLiteral("Max"), b.resonanceRange().max, false);
         }},
        {QStringLiteral("resonanceIncrement"),
         [resonanceSlot](auto &v, auto &b) {
             v.put(resonanceSlot + QStringLiteral("Increment"), b.resonanceIncrement(), false);
         }},
        {QStringLiteral("resonanceDecrement"),
         [resonanceSlot](auto &v, auto &b) {
             v.put(resonanceSlot + QStringLiteral("Decrement"), b.resonanceDecrement(), false);
         }},
        {QStringLiteral("resonanceDefault"),
         [resonanceSlot](auto &v, auto &b) {
             v.put(resonanceSlot + QStringLiteral("Default"), b.resonanceDefault(), false);
         }},
        {QStringLiteral("nameBypassed"),
         [](auto &v, auto &b) { v.put(QStringLiteral("nameString"), b.nameBypassed(), false); }},
    };
    // The block holds neither the band nor this object strongly, so an observation keeps neither
    // alive, and a call that comes after either is gone does nothing. The weak reference to this
    // object works only if a shared_ptr owns it, as the control's make_shared provides.
    const std::weak_ptr<CVLEqualizerFilter> weakBand = band;
    for (const auto &[key, refresh] : refreshes) {
        m_kvoManager->addKvoWithObject(
            band, this, key, pf::KeyValueObservingOptions{}, CVLKVOBlockMethodMainAsync, nullptr,
            [weak, weakBand, refresh = refresh](const pf::ObjectRef &, const QString &, const pf::ObjectRef &,
                                                const QVariantMap &) {
                const auto v = std::static_pointer_cast<CVLMacEqualizerControlValues>(weak.lock());
                const auto b = weakBand.lock();
                if (v && b)
                    refresh(*v, *b);
            });
        // The first refresh is called directly, because the empty observing options ask for no
        // initial call.
        refresh(*this, *band);
    }
}

// ---- control ----

CVLMacEqualizerControl::CVLMacEqualizerControl(QWidget *parent)
    : CVLMacUIView(parent), m_helper(CVLEqualizerControlHelper::create()),
      m_values(std::make_shared<CVLMacEqualizerControlValues>())
{
    // The graph routes the mouse; the control only paints and keeps the focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_helper->setDelegate(this);
    m_centerHandle = new CVLMacEqualizerHandle(this);
    m_centerHandle->setHelper(m_helper);
    // The centre handle is a real child widget and can take the keyboard focus; the other parts
    // are painted by the control itself.
    m_centerHandle->setCanBeFirstResponder(true);
    m_centerHandle->setFocusPolicy(Qt::StrongFocus);
    m_centerHandle->setContentMode(3);
    // Each layout restarts this timer, so the tool tip rectangles are built only after the layout
    // has been quiet for the whole delay.
    m_toolTipTimer.setSingleShot(true);
    m_toolTipTimer.setInterval(kToolTipDelayMilliseconds);
    QObject::connect(&m_toolTipTimer, &QTimer::timeout, this, [this] { toolTipUpdateTimerExpired(); });
    // The animation only produces a progress from 0 to 1. Each step stores it first, because
    // mainProgress reads it, then moves the child widget by hand and repaints the rest.
    m_animation.setDuration(kAnimationMilliseconds);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        placeCenterHandle(lerp(m_from.centre, m_to.centre, mainProgress()));
        update();
    });
}

CVLMacEqualizerControl::~CVLMacEqualizerControl()
{
    // The centre handle was given the same shared helper, so the helper may outlive the control;
    // clearing the delegate keeps it from calling a destroyed object.
    m_helper->setDelegate(nullptr);
    m_animation.stop();
}

CVLMacEqualizerControl *
CVLMacEqualizerControl::equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band, QWidget *parent)
{
    // With a parent, Qt deletes the control together with it; without one the caller owns it.
    auto *control = new CVLMacEqualizerControl(parent);
    control->setFilter(band);
    return control;
}

void CVLMacEqualizerControl::setFilter(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    // Setting the same band again would only drop and rebuild its observations.
    if (band == m_values->filter())
        return;
    // The values must have the band before the labels are written, since doSetFilter chooses the
    // slots that gainParam2() reports.
    m_values->doSetFilter(band);
    m_helper->setFilter(band);
    if (!band)
        return;
    // The labels follow the slot assignment: for a band with resonance and gain but no bandwidth,
    // param2Label names the gain and param3Label the resonance. A label is written only for a
    // supported setting.
    const QString gainSlot = m_values->gainParam2() ? QStringLiteral("param2Label") : QStringLiteral("param3Label");
    const QString otherSlot = m_values->gainParam2() ? QStringLiteral("param3Label") : QStringLiteral("param2Label");
    if (band->gainSupported())
        m_values->setLabel(gainSlot, CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterGain));
    if (band->resonanceSupported())
        m_values->setLabel(otherSlot, CVLEqualizerControlHelper::parameterToString(CVLEqualizerParameterResonance));
    QStringList tip{localized(
        QStringLiteral("Drag this control left or right to change the frequency for this equalizer filter."))};
    if (band->gainSupported())
        tip << localized(QStringLiteral("Drag this control up or down to change the gain."));
    tip << localized(QStringLiteral("Double click to bypass or activate this filter."));
    m_centerHandle->setToolTip(tip.join(QLatin1Char(' ')));
}

bool CVLMacEqualizerControl::equalizerControlSelected() const
{
    return m_helper->selected();
}

void CVLMacEqualizerControl::setEqualizerControlSelected(bool selected, bool animated)
{
    m_centerHandle->setFocus(Qt::OtherFocusReason);
    m_helper->setSelected(selected, animated);
}

// ---- layout ----

CVLMacEqualizerControl::Painted CVLMacEqualizerControl::fromHelper() const
{
    // Brings the helper's nested frames into the control's own coordinates. Parts lying directly
    // in the helper's frame need one offset; the side handles and symmetric lines lie in the body
    // inside it and need both. With the frame at (100, 50) and the body at (10, 0), a left handle
    // at (2, 5) is drawn at (112, 55).
    const CVLEqualizerControlHelper &h = *m_helper;
    const QPointF o = h.frame().topLeft();
    const QPointF body = o + h.bodyHandleFrame().topLeft();
    Painted p;
    p.gainArea = h.gainAreaFrame().translated(o);
    p.gainAreaAlpha = h.gainAreaAlpha();
    p.bandwidthLine = h.bandwidthLineFrame().translated(o);
    p.bandwidthLineAlpha = h.bandwidthLineAlpha();
    // The edge comes as bounds and a centre instead of a frame, so it is made into a rectangle
    // before it is moved.
    p.resonanceEdge = centredOn(h.resonanceEdgeBounds(), h.resonanceEdgeCenter()).translated(o);
    p.resonanceEdgeAlpha = h.resonanceEdgeAlpha();
    p.resonanceLine = h.resonanceLineFrame().translated(o);
    p.resonanceLineAlpha = h.resonanceLineHandleAlpha();
    p.leftEdge = h.leftBandwidthEdgeFrame().translated(o);
    p.leftEdgeAlpha = h.leftBandwidthEdgeAlpha();
    p.rightEdge = h.rightBandwidthEdgeFrame().translated(o);
    p.rightEdgeAlpha = h.rightBandwidthEdgeAlpha();
    p.resonanceHandle = h.resonanceHandleFrame().translated(o);
    p.resonanceRotation = h.resonanceHandleRotation();
    p.body = h.bodyHandleFrame().translated(o);
    p.symmetric1 = h.bandwidthSymmetricLine1Frame().translated(body);
    p.symmetric2 = h.bandwidthSymmetricLine2Frame().translated(body);
    p.symmetricAlpha = h.bandwidthSymmetricLinesAlpha();
    p.leftHandle = h.leftHandleFrame().translated(body);
    p.rightHandle = h.rightHandleFrame().translated(body);
    p.sideAlpha = h.leftRightHandleAlpha();
    p.centre = h.centerHandleFrame().translated(o);
    return p;
}

CVLMacEqualizerControl::Painted CVLMacEqualizerControl::painted() const
{
    if (m_progress >= 1)
        return m_to;
    // Blends the start of the move with the target. A field added to Painted has to be added here
    // too, or it would keep its initial value during a move and jump at the end.
    const double t = mainProgress();
    Painted p;
    const Painted &a = m_from, &b = m_to;
    p.gainArea = lerp(a.gainArea, b.gainArea, t);
    p.bandwidthLine = lerp(a.bandwidthLine, b.bandwidthLine, t);
    p.resonanceEdge = lerp(a.resonanceEdge, b.resonanceEdge, t);
    p.resonanceLine = lerp(a.resonanceLine, b.resonanceLine, t);
    p.leftEdge = lerp(a.leftEdge, b.leftEdge, t);
    p.rightEdge = lerp(a.rightEdge, b.rightEdge, t);
    p.resonanceHandle = lerp(a.resonanceHandle, b.resonanceHandle, t);
    p.body = lerp(a.body, b.body, t);
    p.symmetric1 = lerp(a.symmetric1, b.symmetric1, t);
    p.symmetric2 = lerp(a.symmetric2, b.symmetric2, t);
    p.leftHandle = lerp(a.leftHandle, b.leftHandle, t);
    p.rightHandle = lerp(a.rightHandle, b.rightHandle, t);
    p.centre = lerp(a.centre, b.centre, t);
    p.gainAreaAlpha = lerp(a.gainAreaAlpha, b.gainAreaAlpha, t);
    p.bandwidthLineAlpha = lerp(a.bandwidthLineAlpha, b.bandwidthLineAlpha, t);
    p.resonanceEdgeAlpha = lerp(a.resonanceEdgeAlpha, b.resonanceEdgeAlpha, t);
    p.resonanceLineAlpha = lerp(a.resonanceLineAlpha, b.resonanceLineAlpha, t);
    p.leftEdgeAlpha = lerp(a.leftEdgeAlpha, b.leftEdgeAlpha, t);
    p.rightEdgeAlpha = lerp(a.rightEdgeAlpha, b.rightEdgeAlpha, t);
    p.sideAlpha = lerp(a.sideAlpha, b.sideAlpha, t);
    p.symmetricAlpha = lerp(a.symmetricAlpha, b.symmetricAlpha, t);
    // A handle turning to the other side of the zero line turns at once.
    p.resonanceRotation = b.resonanceRotation;
    if (m_twoPhase) {
        // First into the centre handle, then out to the new side.
        const bool first = m_progress < 0.5;
        // Each leg gets its own progress: at 0.25 overall the first leg is half done, at 0.75 the
        // second one is. The legs meet in m_middle.
        const double u = first ? m_progress * 2 : m_progress * 2 - 1;
        const Painted &x = first ? a : m_middle, &y = first ? m_middle : b;
        p.resonanceEdge = lerp(x.resonanceEdge, y.resonanceEdge, u);
        p.resonanceHandle = lerp(x.resonanceHandle, y.resonanceHandle, u);
        p.resonanceLine = lerp(x.resonanceLine, y.resonanceLine, u);
        // The handle is unturned on its way in and takes the new side's angle as it starts out
        // again.
        p.resonanceRotation = first ? 0 : b.resonanceRotation;
    }
    return p;
}

namespace {
// Shared by all controls of the process. When false, positionSubviews pauses each move right after
// starting it, and advanceAnimation has to step it forward.
bool animationsRunByTheClock = true;
} // namespace

void CVLMacEqualizerControl::setAnimationsRunByTheClock(bool run)
{
    animationsRunByTheClock = run;
}

// A two-phase run lasts twice as long, so doubling the progress keeps the other parts at their
// usual speed: at 0.25 they are half way, and from 0.5 on they rest at the target.
double CVLMacEqualizerControl::mainProgress() const
{
    // Everything but a two-phase resonance move ends half way through it.
    return m_twoPhase ? std::min(1.0, m_progress * 2) : m_progress;
}

void CVLMacEqualizerControl::advanceAnimation(int milliseconds)
{
    // The clamp makes a large step land exactly on the end. Setting the time reports the new
    // value, so the same handler as in a clocked run moves the handle and repaints.
    if (animating())
        m_animation.setCurrentTime(std::min(m_animation.currentTime() + milliseconds, m_animation.duration()));
}

void CVLMacEqualizerControl::finishAnimation()
{
    // Stopping reports no last value, so the end state is put in place by hand.
    m_animation.stop();
    m_progress = 1;
    placeCenterHandle(m_to.centre);
    update();
}

void CVLMacEqualizerControl::placeCenterHandle(const QRectF &frame)
{
    // toAlignedRect grows outwards to whole pixels: x 10.4 with width 20 becomes 10 to 31. A
    // non-finite frame has no whole-pixel form, so the handle then stays where it was.
    if (finiteRect(frame))
        m_centerHandle->setGeometry(frame.toAlignedRect());
}

void CVLMacEqualizerControl::positionSubviews(bool animated)
{
    ++m_layoutCount;
    // The order matters. The helper calculates before fromHelper reads it, and painted() captures
    // what is on screen while the old target, progress and phase flag still stand. A move from 0
    // to 100 interrupted at 40 therefore goes on from 40 instead of jumping.
    m_helper->calculateFrames();
    const Painted now = painted();
    m_to = fromHelper();
    m_animation.stop();
    // The strip of side handles moves over to the other side of the zero line
    // in its own move, animated or not; otherwise it is set at once.
    const bool bodyMoves = m_helper->animateBodyHandleChange() && now.body != m_to.body;
    if (animated || bodyMoves) {
        // Without animation all parts but the strip start at their target, so a strip move leaves
        // them still. With animation but no strip move, the strip's rectangles start at their
        // target and stay there.
        m_from = animated ? now : m_to;
        const Painted &bodyFrom = bodyMoves ? now : m_to;
        m_from.body = bodyFrom.body;
        m_from.leftHandle = bodyFrom.leftHandle;
        m_from.rightHandle = bodyFrom.rightHandle;
        m_from.symmetric1 = bodyFrom.symmetric1;
        m_from.symmetric2 = bodyFrom.symmetric2;
        // Resonance parts crossing the zero line go into the centre handle
        // and come out on the other side, each half 0.2 s.
        m_twoPhase = animated && m_helper->animateResonanceChange() && now.resonanceEdge != m_to.resonanceEdge;
        if (m_twoPhase) {
            // The meeting point is the target with only the resonance parts pulled to the middle
            // of the centre handle.
            m_middle = m_to;
            const QPointF c = m_to.centre.center();
            m_middle.resonanceEdge.moveCenter(c);
            m_middle.resonanceHandle.moveCenter(c);
            // The line shrinks to one point less than the height of the centre image, so that it
            // fits behind the handle: an image 21 points high gives a line of 20. Without an image
            // the height would be -1, hence the lower bound of 0.
            m_middle.resonanceLine =
                QRectF(c.x() - m_to.resonanceLine.width() / 2,
                       c.y() - (m_helper->centerHandleImage().deviceIndependentSize().height() - 1) / 2,
                       m_to.resonanceLine.width(),
                       std::max(0.0, m_helper->centerHandleImage().deviceIndependentSize().height() - 1));
        }
        m_animation.setDuration(m_twoPhase ? 2 * kAnimationMilliseconds : kAnimationMilliseconds);
        // Progress goes back to 0 before the start, so that painted() blends from the new m_from
        // instead of returning the target.
        m_progress = 0;
        m_animation.start();
        if (!animationsRunByTheClock)
            m_animation.pause();
    } else {
        m_progress = 1;
        // No animation step will follow to place the child widget, so it is done here.
        placeCenterHandle(m_to.centre);
    }
    // The rectangles belong to the old layout. They are dropped at once and rebuilt when the
    // restarted timer runs out.
    m_toolTipRects.clear();
    m_toolTipTimer.start();
    update();
}

void CVLMacEqualizerControl::eqControlHelperPositionSubviewsAnimated(bool animated)
{
    positionSubviews(animated);
}

void CVLMacEqualizerControl::eqControlHelperSetNeedsLayout()
{
    // While the images are being exchanged a layout request is dropped; renderImagesForRatio
    // decides once at the end whether the sizes call for one.
    if (!m_renderingImages)
        positionSubviews(false);
}

// ---- images ----

void CVLMacEqualizerControl::setImageNames(const ImageNames &names)
{
    m_imageNames = names;
    // A ratio of 0 equals no real one, so the call below goes ahead even on an unchanged screen.
    // The kept sets were drawn from the old names and must go as well.
    m_imageRatio = 0;
    m_renderedImages.clear();
    renderImagesForRatio(devicePixelRatioF());
}

// Every band control shows the same pictures: each is rendered once per
// ratio for all of them (a preset's nine new controls would otherwise parse
// and draw eighty-one SVGs). Controls are widgets: main thread only.
QImage CVLMacEqualizerControl::renderedImageNamed(const QString &name, qreal ratio)
{
    if (name.isEmpty())
        return {};
    static QHash<QString, QImage> rendered;
    // The ratio is part of the key, since the same name at 1 and at 2 needs two different
    // pictures.
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    if (const auto found = rendered.constFind(key); found != rendered.constEnd())
        return *found;
    // Clearing takes no picture away from a control that still shows it, because QImage shares its
    // pixels by reference count.
    if (rendered.size() >= 64) // a few names at a few ratios; anything more is not worth keeping
        rendered.clear();
    const QImage image = NSImage_CVLEnhancements::imageNamed(name, {}, ratio);
    rendered.insert(key, image);
    return image;
}

void CVLMacEqualizerControl::renderImagesForRatio(qreal ratio)
{
    // Written as !(ratio > 0) so that NaN is refused as well. An equal ratio ends here, which
    // keeps the call from each paint cheap.
    if (!m_imageNames || !(ratio > 0) || ratio == m_imageRatio)
        return;
    m_imageRatio = ratio;
    // A control painted both on screen and into an image of another ratio
    // goes back and forth between two sets: each is rendered once, and going
    // back hands the kept images over again.
    auto set = std::find_if(m_renderedImages.begin(), m_renderedImages.end(),
                            [ratio](const RenderedImages &r) { return r.ratio == ratio; });
    if (set == m_renderedImages.end()) {
        const ImageNames &n = *m_imageNames;
        auto named = [ratio](const QString &name) { return renderedImageNamed(name, ratio); };
        // At most two sets are kept, and the one rendered earlier makes room.
        if (m_renderedImages.size() >= 2)
            m_renderedImages.erase(m_renderedImages.begin());
        // This order gives the indexes used by the setters below, so the two lists must change
        // together.
        m_renderedImages.push_back(
            {ratio,
             {named(n.horizontalLine), named(n.verticalLine), named(n.centerHandleHighlighted),
              named(n.centerHandleNormal), named(n.centerHandleBypassed), named(n.centerHandleSelected),
              named(n.centerHandleBypassedSelected), named(n.sideHandleHighlighted), named(n.sideHandle)}});
        set = m_renderedImages.end() - 1;
    }
    const std::array<QImage, 9> &images = set->images;
    CVLEqualizerControlHelper &h = *m_helper;
    // Sizes are compared in points: 40 pixels at ratio 2 and 20 at ratio 1 are both 20 points and
    // need no new layout. At a fractional ratio rounding can shift them, as 26 pixels at 1.25 are
    // 20.8 points.
    auto pointSizes = [&h] {
        return std::array{h.centerHandleNormalImage().deviceIndependentSize(),
                          h.centerHandleHighlightedImage().deviceIndependentSize(),
                          h.centerHandleSelectedImage().deviceIndependentSize(),
                          h.centerHandleBypassedImage().deviceIndependentSize(),
                          h.centerHandleBypassedSelectedImage().deviceIndependentSize(),
                          h.sideHandleImage().deviceIndependentSize(),
                          h.sideHandleHighlightedImage().deviceIndependentSize(),
                          h.horizontalLineImage().deviceIndependentSize(),
                          h.verticalLineImage().deviceIndependentSize()};
    };
    const auto before = pointSizes();
    // Holds back the layouts and repaints that the helper's callbacks would otherwise run while
    // only part of the set has been exchanged.
    m_renderingImages = true;
    h.setHorizontalLineImage(images[0]);
    h.setVerticalLineImage(images[1]);
    h.setCenterHandleHighlightedImage(images[2]);
    h.setCenterHandleNormalImage(images[3]);
    h.setCenterHandleBypassedImage(images[4]);
    h.setCenterHandleSelectedImage(images[5]);
    h.setCenterHandleBypassedSelectedImage(images[6]);
    h.setSideHandleHighlightedImage(images[7]);
    h.setSideHandleImage(images[8]);
    m_renderingImages = false;
    eqControlHelperUpdateCenterHandleImage();
    // The same sizes in points (the usual case: whole ratios) keep the frames
    // as they are, and a running move goes on.
    if (pointSizes() != before)
        positionSubviews(false);
    else if (!m_painting)
        update();
}

void CVLMacEqualizerControl::eqControlHelperUpdateImages()
{
    eqControlHelperUpdateCenterHandleImage();
    if (!m_renderingImages)
        update();
}

void CVLMacEqualizerControl::eqControlHelperUpdateHandleHiglighting()
{
    // The centre widget is told its state directly; the side handles pick their picture in
    // paintEvent, hence the repaint.
    m_centerHandle->setHighlighted(m_helper->centerHandleHighlighted());
    update();
}

void CVLMacEqualizerControl::eqControlHelperUpdateCenterHandleImage()
{
    // Without a highlighted picture the current one serves for both states, so a highlighted
    // handle still shows something.
    m_centerHandle->setImage(m_helper->centerHandleImage());
    m_centerHandle->setHighlightedImage(m_helper->centerHandleHighlightedImage().isNull()
                                            ? m_helper->centerHandleImage()
                                            : m_helper->centerHandleHighlightedImage());
}

void CVLMacEqualizerControl::eqControlHelperSetSelected(bool selected)
{
    // Without a delegate the change of selection stays between the control and its helper.
    if (m_delegate)
        m_delegate->equalizerControlSelectAction(this, selected);
}

void CVLMacEqualizerControl::eqControlHelperDelete()
{
    if (m_delegate)
        m_delegate->equalizerControlDelete(this);
}

void CVLMacEqualizerControl::resizeEvent(QResizeEvent *event)
{
    CVLMacUIView::resizeEvent(event);
    // A resized graph lays the control out once, without animation.
    positionSubviews(false);
}

// ---- mouse ----

int CVLMacEqualizerControl::handleForPoint(QPointF location) const
{
    // The helper tests positions relative to its own frame, so the frame's corner is taken off
    // first.
    return m_helper->handleForLocationInSelf(location - m_helper->frame().topLeft());
}

bool CVLMacEqualizerControl::handleGestureWithState(int state, QPointF location, double scale)
{
    const CVLEqualizerControlHelper &h = *m_helper;
    const QPointF inBody = location - h.frame().topLeft() - h.bodyHandleFrame().topLeft();
    QPointF translation;
    // Only a changed step carries a translation. The other states set the reference point anew and
    // pass a translation of zero.
    if (state == CVLEqualizerControlHelper::kGestureChanged)
        translation = location - m_previousLocationInSuperview;
    else
        m_previousLocationInSuperview = location;
    bool taken = false;
    // A gesture already recognized keeps getting the events even when the pointer has left its
    // part, so these tests come before the hit test.
    if (h.centerGestureRecognized())
        taken = m_helper->centerGesture(state, translation);
    else if (h.bodyGestureRecognized())
        taken = m_helper->bodyGesture(state, inBody, translation, scale);
    else if (h.resonanceGestureRecognized())
        taken = m_helper->resonanceGesture(state, translation);
    else if (h.selected() && scale != 1.0)
        taken = m_helper->bodyGesture(state, inBody, translation, scale);
    else {
        // The centre can be caught on an unselected control, while the body and the resonance
        // handle answer only once it is selected.
        switch (handleForPoint(location)) {
        case CVLEqualizerControlHelper::HitCenter:
            taken = m_helper->centerGesture(state, translation);
            break;
        case CVLEqualizerControlHelper::HitBody:
            taken = h.selected() && m_helper->bodyGesture(state, inBody, translation, scale);
            break;
        case CVLEqualizerControlHelper::HitResonance:
            taken = h.selected() && m_helper->resonanceGesture(state, translation);
            break;
        default:
            break;
        }
    }
    // The reference point follows only steps that were taken. If a drag from 100 to 103 is
    // refused, the next one at 106 reports 6 and not 3, so no movement is lost.
    if (taken)
        m_previousLocationInSuperview = location;
    return taken;
}

bool CVLMacEqualizerControl::handleMouseDown(QPointF location)
{
    // Refusing a press outside the parts lets the caller offer it elsewhere.
    if (handleForPoint(location) == CVLEqualizerControlHelper::HitNone)
        return false;
    return handleGestureWithState(CVLEqualizerControlHelper::kGestureBegan, location, 1.0);
}

bool CVLMacEqualizerControl::handleMouseDragged(QPointF location)
{
    return handleGestureWithState(CVLEqualizerControlHelper::kGestureChanged, location, 1.0);
}

bool CVLMacEqualizerControl::handleMouseUp(QPointF location, int clickCount)
{
    // The gesture is ended before the tap is handled, so a tap does not meet one still running.
    bool taken = handleGestureWithState(CVLEqualizerControlHelper::kGestureEnded, location, 1.0);
    // Clicks are folded into single and double: counts 1 and 3 become 1, counts 2 and 4 become 2.
    // The tap call stands to the left of the or, so it runs even when the gesture's end was
    // already taken. A count of 0 is no tap.
    if (clickCount > 0)
        taken = m_helper->controlWasTappedLocationInSelf(location - m_helper->frame().topLeft(),
                                                         clickCount % 2 == 0 ? 2 : 1) ||
                taken;
    return taken;
}

// ---- tool tips ----

void CVLMacEqualizerControl::toolTipUpdateTimerExpired()
{
    m_toolTipTimer.stop();
    m_toolTipRects.clear();
    const auto band = m_helper->filter();
    // Only a selected control offers its side and resonance handles for dragging, so an unselected
    // one gets no rectangles.
    if (!band || !m_helper->selected())
        return;
    // The target frames are used, not the ones being painted. The resonance rectangle goes in
    // first and so wins in toolTipAt where it overlaps a bandwidth handle.
    if (band->resonanceSupported())
        m_toolTipRects.push_back({m_to.resonanceHandle, true});
    if (band->bandwidthSupported()) {
        m_toolTipRects.push_back({m_to.leftHandle, false});
        m_toolTipRects.push_back({m_to.rightHandle, false});
    }
}

QString CVLMacEqualizerControl::toolTipAt(QPointF location) const
{
    for (const ToolTipRect &r : m_toolTipRects)
        if (r.rect.contains(location))
            return r.resonance
                       ? localized(QStringLiteral("Drag this handle to adjust the filter's resonance."))
                       : localized(QStringLiteral("Drag this handle to adjust the filter's bandwidth. Click the handle "
                                                  "to switch between symmetric and asymmetric mode."));
    return {};
}

bool CVLMacEqualizerControl::event(QEvent *event)
{
    // Qt tells every widget of a window that moved to another screen; newer
    // Qt versions also tell of a new ratio on the same screen.
    if (event->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        || event->type() == QEvent::DevicePixelRatioChange
#endif
    )
        renderImagesForRatio(devicePixelRatioF());
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // An ignored event lets Qt go on and ask the parent widget for a tool tip.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return CVLMacUIView::event(event);
}

// ---- painting ----

void CVLMacEqualizerControl::paintEvent(QPaintEvent *event)
{
    CVLMacUIView::paintEvent(event);
    QPainter painter(this);
    // Painted on a device of another ratio than the images were made for.
    m_painting = true;
    // The flag set around this call keeps it from asking for another repaint out of the running
    // one when the sizes in points are unchanged.
    renderImagesForRatio(CVLPaintingRatio(painter));
    m_painting = false;
    // Read after the images are settled, since the call above may have laid the control out again.
    const Painted p = painted();
    const CVLEqualizerControlHelper &h = *m_helper;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches an image to fill its rectangle, so the same line picture serves for any length. A
    // missing image, zero opacity or an empty or non-finite rectangle draws nothing.
    auto image = [&](const QImage &img, const QRectF &r, double alpha) {
        if (img.isNull() || alpha <= 0 || !finiteRect(r) || r.width() <= 0 || r.height() <= 0)
            return;
        painter.setOpacity(alpha);
        painter.drawImage(r, img);
    };
    // A side image at its own size, placed by content mode (3 centre, 10 left) and turned.
    auto turned = [&](const QImage &img, const QRectF &r, double angle, bool left, double alpha) {
        if (img.isNull() || alpha <= 0 || !finiteRect(r))
            return;
        const QSizeF s = img.deviceIndependentSize();
        painter.save();
        painter.setOpacity(alpha);
        // With the origin at the rectangle's centre the image turns around its own middle. Qt
        // rotates in degrees while the angles are in radians, so pi becomes 180. Save and restore
        // keep the turn and the opacity from reaching the next part.
        painter.translate(r.center());
        painter.rotate(angle * 180 / std::numbers::pi);
        const double x = left ? -r.width() / 2 : -s.width() / 2;
        painter.drawImage(QRectF(QPointF(x, -s.height() / 2), s), img);
        painter.restore();
    };
    // The gain area goes first, so that lines and handles lie over it. The centre handle is a
    // child widget, which Qt paints after this method and therefore on top.
    if (p.gainAreaAlpha > 0 && finiteRect(p.gainArea)) {
        painter.setOpacity(p.gainAreaAlpha);
        painter.fillRect(p.gainArea, h.gainAreaColor());
    }
    image(h.horizontalLineImage(), p.bandwidthLine, p.bandwidthLineAlpha);
    image(h.horizontalLineImage(), p.resonanceEdge, p.resonanceEdgeAlpha);
    image(h.verticalLineImage(), p.resonanceLine, p.resonanceLineAlpha);
    image(h.verticalLineImage(), p.leftEdge, p.leftEdgeAlpha);
    image(h.verticalLineImage(), p.rightEdge, p.rightEdgeAlpha);
    const QImage side = h.sideHandleImage();
    // Without a highlighted side picture the plain one is used in its place.
    const QImage sideLit = h.sideHandleHighlightedImage().isNull() ? side : h.sideHandleHighlightedImage();
    // The handle takes the opacity of its line, so the two fade in and out together.
    turned(h.resonanceHandleHighlighted() ? sideLit : side, p.resonanceHandle, p.resonanceRotation, false,
           p.resonanceLineAlpha);
    image(h.horizontalLineImage(), p.symmetric1, p.symmetricAlpha);
    image(h.horizontalLineImage(), p.symmetric2, p.symmetricAlpha);
    // One side image serves both sides: the left one is turned half way round.
    turned(h.leftHandleHighlighted() ? sideLit : side, p.leftHandle, std::numbers::pi, false, p.sideAlpha);
    turned(h.rightHandleHighlighted() ? sideLit : side, p.rightHandle, 0, false, p.sideAlpha);
}
