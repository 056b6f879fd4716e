/*
 * Builds a strip of gain and pan knobs, tempo and pitch wheels and a Fusebox button, and ties them
 * to the playback controller. buildWidgets makes the controls, empty wheel containers and menus;
 * loadView then creates the colour transformers, fills the containers with the wheels and binds
 * everything. Values that live in a replaceable object, such as the current song's data, are bound
 * through an observation that binds again whenever that object changes. Menu presets bypass the
 * wheels and write to the playback parameters, while the Fusebox button switches the player mode.
 * Most actions do nothing without a playback controller.
 */
#include "TempoPitchViewController.h"

#include "AudioPlaybackController.h"
#include "CVLBindingTypes.h"
#include "CVLKeyValueObserver.h"
#include "CVLMacScrollSlider.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLValueTransformer.h"
#include "CVLValueTransformers.h"
#include "MainWindowViewsSupport.h"
#include "NSColor_AppColors.h"
#include "PanGainKnobSliders.h"
#include "PractyxMacButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <cmath>

using MainWindowViewsSupport::glyphButton;
using MainWindowViewsSupport::text;

namespace {

// The knobs' Segue colours: YES gives the colour, NO none, so the knob keeps
// its own disabled colour.
class SegueKnobColorTransformer : public EnabledBoolToControlTextColor {
public:
    explicit SegueKnobColorTransformer(double alpha) : m_alpha(alpha) {}
    QVariant transformedValue(const QVariant &value) const override
    {
        // Null and object values count as off, so only a plain value that converts to true yields
        // a colour.
        const bool on = !pf::isNilOrNull(value) && !pf::isObject(value) && value.toBool();
        if (!on)
            return {};
        // The alpha is applied to a copy on each call, so one enabled colour can serve several
        // transformers at different strengths: the handle uses 1.0 and the bezel 0.8.
        QColor colour = enabledTextColor();
        colour.setAlphaF(float(m_alpha));
        return colour;
    }

private:
    double m_alpha;
};

// Wraps a transformer instance as binding options, for transformers that carry their own colours.
// The stock ones go by name through namedTransformer instead.
QVariantMap transformerOption(const std::shared_ptr<CVLValueTransformer> &transformer)
{
    return {{NSValueTransformerBindingOption, pf::toVariant(std::static_pointer_cast<pf::Object>(transformer))}};
}

QVariantMap namedTransformer(const QString &name)
{
    return {{NSValueTransformerNameBindingOption, name}};
}

// Puts a control above a small caption in a new box and returns the box for the row. The layout
// moves the control into the box, so the parent it was created with no longer holds it directly.
// With stretch the control fills the box's width, which the wheels need; without it the control
// keeps its own width and is centred.
QWidget *labelled(QWidget *parent, QWidget *control, const QString &caption, bool stretch = false)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (stretch)
        column->addWidget(control);
    else
        column->addWidget(control, 0, Qt::AlignHCenter);
    auto *label = new QLabel(caption, box);
    // Captions come from the string table, and plain text keeps any markup characters in them from
    // being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    column->addWidget(label);
    return box;
}

} // namespace

TempoPitchViewController::TempoPitchViewController(Playback playback) : MacAudioBaseViewController(std::move(playback))
{
}

TempoPitchViewController::~TempoPitchViewController()
{
    // Observations go before the bindings: one still active after unbindAll could bind a wheel
    // again.
    for (const auto &kvo : m_holderKvos)
        kvo->removeObservation();
    // The knobs' bindings go with their widgets; the wheels unbind themselves.
    for (auto *wheel : {&m_tempoWheel, &m_pitchWheel})
        if (*wheel)
            (*wheel)->bindingManager()->unbindAll();
}

// Created on first use and then kept, so each later call returns the same wheel. setupWheel relies
// on this to get a shared pointer to the wheel it was handed by reference.
std::shared_ptr<CVLMacScrollSliderViewController> TempoPitchViewController::tempoSliderViewController()
{
    if (!m_tempoWheel)
        m_tempoWheel = std::make_shared<CVLMacScrollSliderViewController>();
    return m_tempoWheel;
}

std::shared_ptr<CVLMacScrollSliderViewController> TempoPitchViewController::pitchSliderViewController()
{
    if (!m_pitchWheel)
        m_pitchWheel = std::make_shared<CVLMacScrollSliderViewController>();
    return m_pitchWheel;
}

// Creates the widgets and their signal connections but binds no values. The containers, menus and
// knobs made here are used by setupWheel and bindKnobs, so this has to run before them.
void TempoPitchViewController::buildWidgets(QWidget *strip)
{
    strip->setObjectName(QStringLiteral("TempoPitchViewController"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);

    m_musicGain = new GainKnobSlider(strip);
    m_musicGain->setObjectName(QStringLiteral("musicGainKnobSlider"));
    m_musicGain->setAccessibleName(text("Music Gain"));
    m_musicPan = new PanKnobSlider(strip);
    m_musicPan->setObjectName(QStringLiteral("musicPanKnobSlider"));
    m_musicPan->setAccessibleName(text("Music Pan"));
    m_inputGain = new GainKnobSlider(strip);
    m_inputGain->setObjectName(QStringLiteral("inputGainKnobSlider"));
    m_inputGain->setAccessibleName(text("Input Gain"));
    m_inputPan = new PanKnobSlider(strip);
    m_inputPan->setObjectName(QStringLiteral("inputPanKnobSlider"));
    m_inputPan->setAccessibleName(text("Input Pan"));
    // The casts give the gain and pan knobs one common pointer type, which the braced list needs.
    for (PractyxKnobSlider *knob :
         {static_cast<PractyxKnobSlider *>(m_musicGain.data()), static_cast<PractyxKnobSlider *>(m_musicPan.data()),
          static_cast<PractyxKnobSlider *>(m_inputGain.data()), static_cast<PractyxKnobSlider *>(m_inputPan.data())}) {
        // The knobs can be reached with Tab, but a click on one does not move the focus to it.
        knob->setFocusPolicy(Qt::TabFocus);
        knob->setToolTip(knob->accessibleName());
    }
    row->addWidget(labelled(strip, m_musicGain, text("Gain")));
    row->addWidget(labelled(strip, m_musicPan, text("Pan")));

    m_tempoContainer = new QWidget(strip);
    m_tempoContainer->setObjectName(QStringLiteral("tempoSliderContainerView"));
    m_pitchContainer = new QWidget(strip);
    m_pitchContainer->setObjectName(QStringLiteral("pitchSliderContainerView"));
    for (QWidget *container : {m_tempoContainer.data(), m_pitchContainer.data()}) {
        container->setMinimumSize(150, 30);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The layout starts empty; setupWheel later adds the wheel's view to it and expects it to
        // exist.
        auto *fill = new QHBoxLayout(container);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    // Only the two wheels have a stretch factor. Both use 1, so they share the spare width evenly
    // while the knobs and the button keep their size.
    row->addWidget(labelled(strip, m_tempoContainer, text("Tempo"), true), 1);
    row->addWidget(labelled(strip, m_pitchContainer, text("Pitch"), true), 1);

    m_fuseboxButton = glyphButton(strip, QStringLiteral("labelMic"), "fuseboxButton", text("Fusebox Live Input"));
    row->addWidget(labelled(strip, m_fuseboxButton, text("Input")));
    row->addWidget(labelled(strip, m_inputGain, text("Gain")));
    row->addWidget(labelled(strip, m_inputPan, text("Pan")));
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The callbacks hold the controller weakly, so widgets and menus do not keep it alive, and a
    // click after it is gone does nothing. For this to work a shared pointer must already own the
    // controller when buildWidgets runs; otherwise the weak pointer would be empty for good.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<TempoPitchViewController>(weak.lock()); };
    QObject::connect(m_fuseboxButton, &QAbstractButton::clicked, strip, [self] {
        if (auto s = self())
            s->fuseboxButtonPressed();
    });

    // Preset menus of the wheels.
    m_tempoMenu = new QMenu(strip);
    m_tempoMenu->setObjectName(QStringLiteral("tempoMenu"));
    // Titles show the playing speed while the preset carries the change from normal speed: 75%
    // passes -25, 100% passes 0 and 250% passes 150. The item's data holds the change too, not the
    // percentage shown.
    for (int speed : {5, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250}) {
        QAction *item = m_tempoMenu->addAction(QStringLiteral("%1%").arg(speed), strip, [self, speed] {
            if (auto s = self())
                s->setTempoPreset(float(speed - 100));
        });
        item->setData(speed - 100);
    }
    m_tempoMenu->addSeparator();
    m_tempoMenu->addAction(text("Set Tempo…"), strip, [self] {
        if (auto s = self())
            s->setTempoMenuSelected({});
    });
    m_pitchMenu = new QMenu(strip);
    m_pitchMenu->setObjectName(QStringLiteral("pitchMenu"));
    for (int semitones : {-24, -12, -6, 0, 6, 12, 24}) {
        // Positive steps get an explicit plus sign, negative ones bring their own minus, and zero
        // has no sign: "+6", "-6", "0".
        const QString title =
            semitones == 0 ? QStringLiteral("0") : QStringLiteral("%1%2").arg(semitones > 0 ? "+" : "").arg(semitones);
        QAction *item = m_pitchMenu->addAction(title, strip, [self, semitones] {
            if (auto s = self())
                s->setPitchPreset(float(semitones));
        });
        item->setData(semitones);
    }
    m_pitchMenu->addSeparator();
    m_pitchMenu->addAction(text("Set Pitch…"), strip, [self] {
        if (auto s = self())
            s->setPitchMenuSelected({});
    });

    // The Fusebox button's menu: devices, latency, equalizer presets, each
    // rebuilt when it opens.
    m_mixMenu = new QMenu(strip);
    m_mixMenu->setObjectName(QStringLiteral("fuseboxMenu"));
    // Makes one submenu that refreshes itself each time it is about to open. The returned pointer
    // must be stored in its member, since menuNeedsUpdate tells the menus apart by comparing
    // against those members.
    const auto submenu = [this, self](const QString &title, const char *name) {
        QMenu *menu = m_mixMenu->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        // A guarded pointer turns null if the menu is deleted, and menuNeedsUpdate returns early
        // on null.
        QPointer<QMenu> guarded = menu;
        QObject::connect(menu, &QMenu::aboutToShow, menu, [self, guarded] {
            if (auto s = self())
                s->menuNeedsUpdate(guarded);
        });
        return menu;
    };
    m_inputDeviceMenu = submenu(text("Input Device"), "inputDeviceMenu");
    m_outputDeviceMenu = submenu(text("Output Device"), "outputDeviceMenu");
    m_inputLatencyMenu = submenu(text("Input Latency"), "inputLatencyMenu");
    m_eqMusicPresetsMenu = submenu(text("Music Equalizer Presets"), "eqMusicPresetsMenu");
    m_eqInputPresetsMenu = submenu(text("Input Equalizer Presets"), "eqInputPresetsMenu");
    // With this policy Qt emits a signal for a context menu request, which opens the mix menu. An
    // ordinary click still toggles the mode.
    m_fuseboxButton->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QMenu> mix = m_mixMenu;
    QPointer<PractyxMacButton> fusebox = m_fuseboxButton;
    QObject::connect(m_fuseboxButton, &QWidget::customContextMenuRequested, strip, [mix, fusebox](const QPoint &at) {
        // The position arrives in the button's coordinates, whereas popup expects screen
        // coordinates.
        if (mix && fusebox)
            mix->popup(fusebox->mapToGlobal(at));
    });
}

// Binds a control to a key of an object that playback can swap out. It observes holderKey on
// playback, and each change unbinds the control from the old object and binds it to the new one.
// When another song is loaded, for instance, a knob's "enabled" moves from the old song's data to
// the new one's. If the holder becomes nil, the control stays unbound until an object appears.
void TempoPitchViewController::bindThroughHolder(BindFunction bind, UnbindFunction unbind, const QString &binding,
                                                 const QString &holderKey, const QString &key,
                                                 const QVariantMap &options)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // A binding whose path runs through the controller into a stored object
    // would keep the controller until the store's queue lets the observation
    // go; bound to the stored object itself, only that object is kept.
    m_holderKvos.push_back(CVLKeyValueObserver::addKvoWithObject(
        playback, this, holderKey, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodMainAsync, nullptr,
        [bind, unbind, binding, key, options](const pf::ObjectRef &, const QString &, const pf::ObjectRef &,
                                              const QVariantMap &change) {
            (void)unbind(binding); // a name the controller declares
            const pf::ObjectRef held = pf::objectFromVariant<pf::Object>(change.value(pf::kKeyValueChangeNewKey));
            if (held)
                (void)bind(binding, held, key, options); // a name the controller declares
        }));
}

// Configures one wheel for tempo or pitch, places it in its container and binds it. Tempo values
// are changes in percent, with 0 as normal speed; pitch values are semitones. Range, rounding and
// number format are set before any binding is made, so the first bound value already meets them.
void TempoPitchViewController::setupWheel(CVLMacScrollSliderViewController &wheel, bool tempo)
{
    const auto playback = audioPlaybackController();
    QWidget *container = tempo ? m_tempoContainer : m_pitchContainer;
    container->layout()->addWidget(wheel.view());
    wheel.setRightClickMenu(tempo ? m_tempoMenu : m_pitchMenu);
    if (tempo) {
        // Without playback the wheel still gets a usable range, although it is not bound to
        // anything below.
        const CVLPlaybackParamsRange range = playback ? playback->tempoRange() : CVLPlaybackParamsRange{-75, 100};
        wheel.setValueRange({range.minimum, range.maximum});
        wheel.setIndentPrecision(1);
        wheel.setValueRounding(1);
        wheel.setIncrementValue(5);
        wheel.setIncrementValueButtonSnap(true);
    } else {
        // The range reaches slightly past the largest pitch presets of -24 and 24, so
        // setPitchPreset needs no clamping for them.
        wheel.setValueRange({-24.9, 24.9});
        wheel.setIndentPrecision(0.01);
        wheel.setValueRounding(0.01);
        wheel.setIncrementValue(1);
        wheel.setIncrementValueButtonSnap(false);
        // The cast yields null if the button is of another class, and its glyph and inset are then
        // left as they are.
        if (auto *inc = qobject_cast<PractyxMacButton *>(wheel.incrementButton())) {
            inc->setPractyxButtonLabelType(QStringLiteral("labelSharp"));
            inc->setRightInset(1.0);
        }
        if (auto *dec = qobject_cast<PractyxMacButton *>(wheel.decrementButton())) {
            dec->setPractyxButtonLabelType(QStringLiteral("labelFlat"));
            dec->setLeftInset(1.0);
        }
    }
    const QString up = tempo ? text("Increment Tempo") : text("Increment Pitch");
    const QString down = tempo ? text("Decrement Tempo") : text("Decrement Pitch");
    wheel.incrementButton()->setObjectName(tempo ? QStringLiteral("tempoIncrementButton")
                                                 : QStringLiteral("pitchIncrementButton"));
    wheel.decrementButton()->setObjectName(tempo ? QStringLiteral("tempoDecrementButton")
                                                 : QStringLiteral("pitchDecrementButton"));
    wheel.incrementButton()->setToolTip(up);
    wheel.incrementButton()->setAccessibleName(up);
    wheel.decrementButton()->setToolTip(down);
    wheel.decrementButton()->setAccessibleName(down);
    wheel.setToolTipForScrollView(tempo ? text("Adjust tempo by dragging the wheel")
                                        : text("Adjust pitch by dragging the wheel"));
    wheel.view()->setAccessibleName(tempo ? text("Tempo") : text("Pitch"));
    wheel.view()->setObjectName(tempo ? QStringLiteral("tempoWheel") : QStringLiteral("pitchWheel"));
    // The flag is captured by value because the wheel keeps the formatter after this call returns.
    wheel.setNumberFormatted([tempo](double value) {
        return tempo ? CVLPlaybackParams::stringFromTempo(float(value), false, 0, 1)
                     : CVLPlaybackParams::stringFromPitch(float(value), false, 0, 1);
    });
    if (!playback)
        return;
    const QString key = tempo ? CVLPlaybackParams::Keys::tempo : CVLPlaybackParams::Keys::pitch;
    const QString segueKey = tempo ? CVLMediaItemLocalData::Keys::segueChangedParamTempo
                                   : CVLMediaItemLocalData::Keys::segueChangedParamPitch;
    // The binding callbacks live as long as their observation. Held weakly, the wheel is not kept
    // alive by them, and once it is gone both functions just return false.
    const std::weak_ptr<CVLMacScrollSliderViewController> weakWheel =
        tempo ? tempoSliderViewController() : pitchSliderViewController();
    const BindFunction bind = [weakWheel](const QString &b, const pf::ObjectRef &o, const QString &k,
                                          const QVariantMap &opt) {
        auto w = weakWheel.lock();
        return w && w->bind(b, o, k, opt);
    };
    const UnbindFunction unbind = [weakWheel](const QString &b) {
        auto w = weakWheel.lock();
        return w && w->unbind(b);
    };
    bindThroughHolder(bind, unbind, QStringLiteral("valueDefault"),
                      AudioPlaybackController::Keys::defaultPlaybackParams, key);
    // Bindings the wheel declares: always handled.
    (void)wheel.bind(QStringLiteral("enabled"), playback, AudioPlaybackController::Keys::currentItemLocalData,
                     namedTransformer(NSIsNotNilTransformerName));
    bindThroughHolder(bind, unbind, QStringLiteral("enabled2"), AudioPlaybackController::Keys::currentItemLocalData,
                      segueKey, namedTransformer(NSNegateBooleanTransformerName));
    (void)wheel.bind(QStringLiteral("numberDisabledColor"), playback, AudioPlaybackController::Keys::segue,
                     transformerOption(m_segueText));
    (void)wheel.bind(QStringLiteral("value"), playback,
                     tempo ? AudioPlaybackController::Keys::outputTempoChange
                           : AudioPlaybackController::Keys::outputPitchSemiTones);
}

// Sets the knobs' ranges and binds them to playback. Each knob gets a default value and a current
// value, pan knobs also a pan mode, and the two music knobs are locked while a segue controls
// their parameter. Both parameter objects and song data can be replaced, so every binding here
// goes through bindThroughHolder.
void TempoPitchViewController::bindKnobs()
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    const CVLPlaybackParamsRange gain = playback->gainRangeDb();
    for (GainKnobSlider *knob : {m_musicGain.data(), m_inputGain.data()}) {
        knob->setMinValue(gain.minimum);
        knob->setMaxValue(gain.maximum);
        // Called after both limits are in place for the gain knobs; the pan knobs are given only
        // their limits.
        knob->setupRotation();
    }
    for (PanKnobSlider *knob : {m_musicPan.data(), m_inputPan.data()}) {
        knob->setMinValue(-1);
        knob->setMaxValue(1);
    }
    // Wraps a knob's bind and unbind for bindThroughHolder. The knobs belong to their parent
    // widgets and may be deleted while an observation is still active, so the callbacks check a
    // guarded pointer first.
    const auto through = [this](PractyxKnobSlider *knob, const QString &binding, const QString &holderKey,
                                const QString &key, const QVariantMap &options = {}) {
        QPointer<PractyxKnobSlider> guarded = knob;
        bindThroughHolder([guarded](const QString &b, const pf::ObjectRef &o, const QString &k,
                                    const QVariantMap &opt) { return guarded && guarded->bind(b, o, k, opt); },
                          [guarded](const QString &b) { return guarded && guarded->unbind(b); }, binding, holderKey,
                          key, options);
    };
    const QString song = AudioPlaybackController::Keys::currentItemLocalData,
                  defaults = AudioPlaybackController::Keys::defaultPlaybackParams;
    // One flag drives three bindings. When it is true, "enabled" becomes false through the
    // negation, the handle gets the segue colour at full strength and the bezel the same colour at
    // 0.8. When it is false, the knob is enabled and both colours are empty.
    const auto segueLocks = [&](PractyxKnobSlider *knob, const QString &segueKey) {
        through(knob, QStringLiteral("enabled"), song, segueKey, namedTransformer(NSNegateBooleanTransformerName));
        through(knob, QStringLiteral("handleDisabledColor"), song, segueKey, transformerOption(m_segueHandle));
        through(knob, QStringLiteral("bezelDisabledColor"), song, segueKey, transformerOption(m_segueBezel));
    };
    segueLocks(m_musicGain, CVLMediaItemLocalData::Keys::segueChangedParamFileGain);
    through(m_musicGain, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::fileGainDb);
    // This path names the same holder and key as the value binding that follows, so the two have
    // to be changed together. The other three knobs follow the same pattern.
    m_musicGain->setGainKeyPath(QStringLiteral("mediaGainPlaybackParams.fileGainDb"));
    through(m_musicGain, QStringLiteral("value"), AudioPlaybackController::Keys::mediaGainPlaybackParams,
            CVLPlaybackParams::Keys::fileGainDb);

    segueLocks(m_musicPan, CVLMediaItemLocalData::Keys::segueChangedParamFilePan);
    through(m_musicPan, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::filePan);
    through(m_musicPan, QStringLiteral("panMode"), AudioPlaybackController::Keys::mediaPanModePlaybackParams,
            CVLPlaybackParams::Keys::filePanModeCombined);
    m_musicPan->setPanKeyPath(QStringLiteral("mediaPanPlaybackParams.filePan"));
    through(m_musicPan, QStringLiteral("value"), AudioPlaybackController::Keys::mediaPanPlaybackParams,
            CVLPlaybackParams::Keys::filePan);

    // The input knobs have no segue locks: only the music's gain and pan have segue flags bound
    // here.
    through(m_inputGain, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::lineGainDb);
    m_inputGain->setGainKeyPath(QStringLiteral("inputGainPlaybackParams.lineGainDb"));
    through(m_inputGain, QStringLiteral("value"), AudioPlaybackController::Keys::inputGainPlaybackParams,
            CVLPlaybackParams::Keys::lineGainDb);

    through(m_inputPan, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::linePan);
    through(m_inputPan, QStringLiteral("panMode"), AudioPlaybackController::Keys::inputPanModePlaybackParams,
            CVLPlaybackParams::Keys::linePanModeCombined);
    m_inputPan->setPanKeyPath(QStringLiteral("inputPanPlaybackParams.linePan"));
    through(m_inputPan, QStringLiteral("value"), AudioPlaybackController::Keys::inputPanPlaybackParams,
            CVLPlaybackParams::Keys::linePan);

    // The pan values read in the pan mode in force.
}

// The order matters. The base class loads first, the transformers are created next because the
// binding options copy their pointers, and the wheels and knobs are bound last.
void TempoPitchViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    // The block receives the controller as an argument and captures nothing, so storing it in the
    // controller creates no ownership cycle.
    setAudioPlaybackControllerModeChangedBlock(makeBlock<int>([](MacAudioBaseViewController &c, int mode) {
        static_cast<TempoPitchViewController &>(c).updateFuseboxButton(mode);
    }));
    m_segueText = std::make_shared<EnabledBoolToControlTextColor>();
    m_segueText->setEnabledTextColor(NSColor_AppColors::segueLightColor());
    // Only the wheels' number text needs a colour for the off state. The knob transformers return
    // nothing when off, so they are given just the enabled colour.
    QColor dimmed(Qt::white);
    dimmed.setAlphaF(0.5f);
    m_segueText->setDisabledTextColor(dimmed);
    m_segueHandle = std::make_shared<SegueKnobColorTransformer>(1.0);
    m_segueHandle->setEnabledTextColor(NSColor_AppColors::segueLightColor());
    m_segueBezel = std::make_shared<SegueKnobColorTransformer>(0.8);
    m_segueBezel->setEnabledTextColor(NSColor_AppColors::segueLightColor());
    setupWheel(*tempoSliderViewController(), true);
    setupWheel(*pitchSliderViewController(), false);
    bindKnobs();
}

// ---- presets and sheets ----

void TempoPitchViewController::setTempoPreset(float change)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Clamped to the range like the wheel, so the wheel and playback agree.
    const CVLPlaybackParamsRange range = playback->tempoRange();
    // std::clamp requires ordered limits, so an empty or reversed range leaves the change as it
    // is. With a range of -75 to 100, the 5% preset asks for -95 and gets -75, and 250% asks for
    // 150 and gets 100.
    if (range.maximum > range.minimum)
        change = float(std::clamp(double(change), range.minimum, range.maximum));
    if (const auto params = playback->tempoPlaybackParams())
        params->cvlPerformBlock([params, change] { params->setTempoAsFloat(change); });
}

// Takes semitones and writes them unclamped, unlike the tempo preset.
void TempoPitchViewController::setPitchPreset(float semitones)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    if (const auto params = playback->pitchPlaybackParams())
        params->cvlPerformBlock([params, semitones] { params->setPitchAsFloat(semitones); });
}

// The preset menu passes an empty sender. The action goes out by name, and no tempo is changed
// here.
void TempoPitchViewController::setTempoMenuSelected(const QVariant &sender)
{
    (void)sendAppAction(QStringLiteral("setTempoMenuItemSelected:"), sender); // handled by the app
}

void TempoPitchViewController::setPitchMenuSelected(const QVariant &sender)
{
    (void)sendAppAction(QStringLiteral("setPitchMenuItemSelected:"), sender); // handled by the app
}

// ---- Fusebox ----

void TempoPitchViewController::fuseboxButtonPressed()
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // Only modes 0 and 3 are toggled. In any other mode the press changes nothing, and the button
    // is just brought back in line below.
    switch (int(playback->mode())) {
    case 0:
        playback->setMode(CVLPlayerMode(3));
        break;
    case 3:
        playback->setMode(CVLPlayerMode(0));
        break;
    default:
        break;
    }
    // The mode is read back from playback and not assumed, so the button shows the mode playback
    // reports after the switch.
    updateFuseboxButton(int(playback->mode()));
}

// Modes 0 and 3 enable the button and show it on for 3. Modes 1, 2, 4 and 5 disable it but keep
// its last on or off state, and an unknown mode leaves it untouched.
void TempoPitchViewController::updateFuseboxButton(int mode)
{
    PractyxMacButton *button = m_fuseboxButton;
    if (!button)
        return;
    switch (mode) {
    case 1:
    case 2:
    case 4:
    case 5:
        button->setEnabled(false);
        break;
    case 0:
    case 3:
        button->setEnabled(true);
        button->setState(mode == 3 ? 1 : 0);
        break;
    default:
        break;
    }
}

// Passes an opening submenu to the app controller method that fills it. Without an app controller
// the menu keeps whatever entries it already has.
void TempoPitchViewController::menuNeedsUpdate(QMenu *menu)
{
    const auto host = appController();
    if (!menu || !host)
        return;
    if (menu == m_inputDeviceMenu)
        host->updateInputDeviceMenu(menu);
    else if (menu == m_inputLatencyMenu)
        host->updateInputLatencyMenu(menu);
    else if (menu == m_outputDeviceMenu)
        host->updateOutputDeviceMenu(menu);
    else if (menu == m_eqInputPresetsMenu)
        host->updateEqualizerPresetMenu(menu, true);
    else if (menu == m_eqMusicPresetsMenu)
        host->updateEqualizerPresetMenu(menu, false);
}
