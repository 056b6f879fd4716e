/*
 * Builds the stereo-separation panel and keeps its controls, the song's parameters and the live
 * effect in step. An edit travels one way: a setter writes the value into the song's parameters,
 * and the matching update method reads it back and passes it to the effect and the widgets.
 * Changes from elsewhere arrive through the provider's observer, which runs the same updates. The
 * parameters are thus the one source of truth, and the widgets just show them. Provider, song,
 * effect and widgets may each be absent, so the methods test for them before use.
 */
#include "MacStereoSeparationViewController.h"

#include "CVLBundleStrings.h"
#include "CVLMacToolbarView.h"
#include "CVLNSButton.h"
#include "CVLPlaybackParams.h"
#include "MacStereoSeparationProvider.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"
#include "PXStereoSeparation.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stereopanel {

// The English wording is itself the lookup key, so editing a literal at a call also changes which
// entry is looked up.
QString text(const char *english)
{
    const QString key = QString::fromUtf8(english);
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// QSlider holds integers, so the attenuation 0–1 is spread over 1000 steps: 0.25 stands at 250.
constexpr int kSliderSteps = 1000;
constexpr double kDimmedPresetAlpha = 0.4;
// Titles, object names, kPresets and the button array share one index, so a change of order has to
// be made in all of them.
const char *const kPresetTitles[] = {"Remove Vocals", "Solo Vocals", "Solo Bass"};
const char *const kPresetNames[] = {"presetRemoveVocalsButton", "presetSoloVocalsButton", "presetSoloBassButton"};

// The button shows a picture and no text, so the tip also serves as its accessible name and
// description. The parent owns the button.
CVLNSButton *glyphButton(const char *name, const char *tip, QWidget *parent)
{
    auto *button = new CVLNSButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setBordered(false);
    button->setToolTip(text(tip));
    button->setAccessibleName(text(tip));
    button->setAccessibleDescription(text(tip));
    button->setFixedSize(30, 30);
    return button;
}

} // namespace stereopanel

using stereopanel::text;

// The first entry mutes positions 0.35 to 0.65 between 150 and 8000 Hz. The other two have mute
// off, so they keep what lies inside their window and take away the rest.
const std::array<MacStereoSeparationViewController::Preset, 3> MacStereoSeparationViewController::kPresets{{
    {1.0f, 0.5f, 0.3f, 150.0f, 8000.0f, true},
    {1.0f, 0.5f, 0.2f, 200.0f, 2500.0f, false},
    {1.0f, 0.5f, 0.4f, 20.0f, 300.0f, false},
}};

// A null argument falls back to the installed provider. That one may be null as well, so
// m_provider is tested wherever it is first needed.
MacStereoSeparationViewController::MacStereoSeparationViewController(
    std::shared_ptr<MacStereoSeparationProvider> provider)
    : m_provider(provider ? std::move(provider) : MacStereoSeparationProvider::installed())
{
    m_refresh.setInterval(kRefreshMilliseconds);
    connect(&m_refresh, &QTimer::timeout, this, &MacStereoSeparationViewController::updateLEDs);
}

// The subscription goes first, so that no change is reported to a controller being torn down, and
// the scope loses its delegate before the widgets are deleted. If a parent widget has already
// deleted the view, m_view is null and the delete does nothing.
MacStereoSeparationViewController::~MacStereoSeparationViewController()
{
    m_observation.reset();
    m_refresh.stop();
    if (m_scope)
        m_scope->setDelegate(nullptr);
    delete m_view.data();
}

QWidget *MacStereoSeparationViewController::view()
{
    // The widgets are made at the first request, so until then the setters reach the song and the
    // effect but nothing on screen.
    if (!m_view)
        loadView();
    return m_view;
}

QPushButton *MacStereoSeparationViewController::presetButton(int index) const
{
    // Any index outside 0–2 gives null, as does a valid one before the view is loaded.
    return index >= 0 && index < 3 ? m_presetButtons[size_t(index)].data() : nullptr;
}

double MacStereoSeparationViewController::presetButtonAlpha(int index) const
{
    const QPushButton *button = presetButton(index);
    const auto *opacity = button ? qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect()) : nullptr;
    // A disabled opacity effect leaves the button drawn at full strength, so it counts as 1. A
    // missing button or effect gives 1 too.
    return opacity && opacity->isEnabled() ? opacity->opacity() : 1.0;
}

// ---- loading ----

void MacStereoSeparationViewController::loadView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("stereoSeparationModeView"));
    // Opaque: the texts stand on the view's own background, not on what a
    // mode transition left behind.
    m_view->setAutoFillBackground(true);
    m_view->setAccessibleName(text("Trimfit"));
    // The Show and Hide events caught here tell the controller when the panel comes to the front
    // or leaves it.
    m_view->installEventFilter(this);
    auto *column = new QVBoxLayout(m_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_infoView = new QWidget(m_view);
    m_infoView->setObjectName(QStringLiteral("stereoSeparationInfoView"));
    // The two pan labels are in no layout; the Resize events caught here are what keeps them under
    // their edges.
    m_infoView->installEventFilter(this);
    m_panLeftLabel = new QLabel(m_infoView);
    m_panLeftLabel->setObjectName(QStringLiteral("panLeftLabel"));
    m_panRightLabel = new QLabel(m_infoView);
    m_panRightLabel->setObjectName(QStringLiteral("panRightLabel"));
    m_infoView->setFixedHeight(m_panLeftLabel->sizeHint().height() + 6);
    column->addWidget(m_infoView);

    m_scope = new MacStereoScope(m_view);
    m_scope->setDelegate(this);
    // At this size each of the 31 × 31 cells has a pitch of 10 by 5 units.
    m_scope->setMinimumSize(310, 155);
    m_scope->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scope->setAccessibleName(text("Stereo separation window"));
    column->addWidget(m_scope, 1);

    auto *axis = new QHBoxLayout;
    axis->setContentsMargins(4, 2, 4, 2);
    m_staticPanLeftLabel = new QLabel(m_view);
    m_staticPanCenterLabel = new QLabel(m_view);
    m_staticPanRightLabel = new QLabel(m_view);
    m_staticPanCenterLabel->setAlignment(Qt::AlignCenter);
    m_staticPanRightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    axis->addWidget(m_staticPanLeftLabel, 1);
    axis->addWidget(m_staticPanCenterLabel, 1);
    axis->addWidget(m_staticPanRightLabel, 1);
    column->addLayout(axis);

    buildControls();
    column->addWidget(m_controlView);
    setupStaticPanLabels();

    // Before there is a player there is no effect, and the scope keeps its own defaults of 31 and
    // 31.
    if (const auto e = effect()) {
        m_scope->setNumFreqBins(e->getVisualizationNumFreqBins());
        m_scope->setNumPanBins(e->getVisualizationNumPanBins());
    }
    // Comes after all widgets are built, because it reports the player's status at once and the
    // observer may call updateAll() from then on.
    setupKvos();
    m_maxValue = 0;
    animateLEDs();
    updateAll();
    // The panel opens with no preset marked, whatever values the song holds.
    clearPresetButtonUI();
}

void MacStereoSeparationViewController::buildControls()
{
    m_controlView = new CVLMacToolbarView(m_view);
    m_controlView->setObjectName(QStringLiteral("stereoSeparationControlView"));
    auto *row = new QHBoxLayout(m_controlView);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    m_powerButton = stereopanel::glyphButton("powerButton", "Enable or disable Trimfit", m_controlView);
    m_soloButton = stereopanel::glyphButton("soloButton", "Solo", m_controlView);
    m_muteButton = stereopanel::glyphButton("muteButton", "Mute", m_controlView);
    // The Paint events of these buttons are watched so that tintButtons() can renew their pictures
    // when the colours change.
    for (CVLNSButton *button : {m_powerButton.data(), m_soloButton.data(), m_muteButton.data()})
        button->installEventFilter(this);
    connect(m_powerButton.data(), &QAbstractButton::clicked, this, [this] { powerButtonTapped(); });
    connect(m_soloButton.data(), &QAbstractButton::clicked, this, [this] { soloButtonTapped(); });
    connect(m_muteButton.data(), &QAbstractButton::clicked, this, [this] { muteButtonTapped(); });
    row->addWidget(m_powerButton);
    row->addWidget(m_soloButton);
    row->addWidget(m_muteButton);

    m_attenuationSlider = new QSlider(Qt::Horizontal, m_controlView);
    m_attenuationSlider->setObjectName(QStringLiteral("attenuationSlider"));
    m_attenuationSlider->setRange(0, stereopanel::kSliderSteps);
    // With tracking on, the value is written throughout a drag and not just when the slider is let
    // go.
    m_attenuationSlider->setTracking(true);
    m_attenuationSlider->setMinimumWidth(100);
    m_attenuationSlider->setToolTip(text("Isolation"));
    m_attenuationSlider->setAccessibleName(text("Isolation"));
    m_attenuationSlider->setAccessibleDescription(text("Isolation"));
    // valueChanged also fires when code sets the value, so updateAttenuation() blocks the slider's
    // signals while it does so.
    connect(m_attenuationSlider.data(), &QSlider::valueChanged, this, [this] { attenuationSliderDidMove(); });
    row->addWidget(m_attenuationSlider, 1);

    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(m_controlView);
        // The button can be reached with the Tab key, but a click on it does not take the keyboard
        // focus.
        button->setFocusPolicy(Qt::TabFocus);
        button->setObjectName(QString::fromLatin1(stereopanel::kPresetNames[i]));
        button->setText(text(stereopanel::kPresetTitles[i]));
        button->setToolTip(text(stereopanel::kPresetTitles[i]));
        button->setAccessibleName(text(stereopanel::kPresetTitles[i]));
        button->setAccessibleDescription(text(stereopanel::kPresetTitles[i]));
        // The button takes ownership of its effect. The opacity is set later, by
        // clearPresetButtonUI() at the end of loading.
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
        connect(button, &QAbstractButton::clicked, this, [this, i] { presetButtonTapped(i); });
        row->addWidget(button);
        m_presetButtons[size_t(i)] = button;
    }
}

void MacStereoSeparationViewController::setupStaticPanLabels()
{
    m_staticPanLeftLabel->setText(text("Left"));
    m_staticPanCenterLabel->setText(text("Center"));
    m_staticPanRightLabel->setText(text("Right"));
}

// The song's parameters and the player's status, each reported now and on every change.
void MacStereoSeparationViewController::setupKvos()
{
    if (!m_provider)
        return;
    // The observer captures a guarded pointer instead of this, so a call that comes after the
    // controller is gone returns at once.
    QPointer<MacStereoSeparationViewController> self(this);
    // The subscription lasts as long as m_observation is held; dropping the answer would end it
    // straight away.
    m_observation = m_provider->observe([self](MacStereoSeparationProvider::Change change) {
        if (!self)
            return;
        if (change == MacStereoSeparationProvider::Change::Song)
            self->updateAll();
        else if (self->m_provider->playerStatus() == 4)
            self->audioIsNowPlaying();
        else
            self->audioIsNowNotPlaying();
    });
    // The observer hears of changes only, so the status at this moment has to be asked for
    // separately.
    if (m_provider->playerStatus() == 4)
        audioIsNowPlaying();
    else
        audioIsNowNotPlaying();
}

// The filter looks at events but swallows none: each goes on to the base class, and the widget
// still handles it.
bool MacStereoSeparationViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Show)
            viewDidGetSelected(true);
        else if (event->type() == QEvent::Hide)
            viewDidGetSelected(false);
    } else if (watched == m_infoView && event->type() == QEvent::Resize) {
        layoutPanLabels();
    } else if (event->type() == QEvent::Paint &&
               (watched == m_powerButton || watched == m_soloButton || watched == m_muteButton)) {
        // The filter runs before the button's own paint handler, so a new tint already shows in
        // this paint. Repaints caused by setting the pictures end in tintButtons()'s early return.
        tintButtons();
    }
    return QObject::eventFilter(watched, event);
}

void MacStereoSeparationViewController::viewDidGetSelected(bool selected)
{
    if (selected) {
        updateAll();
        viewDidGetToFront();
    } else {
        viewDidGetToBack();
    }
}

void MacStereoSeparationViewController::viewDidGetToFront()
{
    // A second selection without a Hide in between does not call animateLEDs() again.
    if (!m_isViewInFront) {
        m_isViewInFront = true;
        animateLEDs();
    }
}

void MacStereoSeparationViewController::viewDidGetToBack()
{
    m_isViewInFront = false;
}

// ---- values ----

std::shared_ptr<CVLPlaybackParams> MacStereoSeparationViewController::params() const
{
    // Asked for anew at each use and not kept, so an edit goes to the song that is current at that
    // moment.
    return m_provider ? m_provider->stereoSeparationPlaybackParams() : nullptr;
}

std::shared_ptr<PXStereoSeparation> MacStereoSeparationViewController::effect() const
{
    return m_provider ? m_provider->stereoSeparationEffect() : nullptr;
}

// The pattern of the setters below: write to the song, then let the update method read back what
// was stored, which may differ from the value given. Without a song nothing is written, and the
// update returns without touching the effect.
void MacStereoSeparationViewController::setAttenuation(float value)
{
    if (const auto p = params())
        p->setStereoSeparationAttenuationAsFloat(value);
    updateAttenuation();
}

void MacStereoSeparationViewController::setPanCenter(float value)
{
    if (const auto p = params())
        p->setStereoSeparationPanCenterAsFloat(value);
    updatePanCenter();
}

void MacStereoSeparationViewController::setPanWidth(float value)
{
    if (const auto p = params())
        p->setStereoSeparationPanWidthAsFloat(value);
    updatePanWidth();
}

void MacStereoSeparationViewController::setLowFreq(float value)
{
    if (const auto p = params())
        p->setStereoSeparationLowFreqAsFloat(value);
    updateLowFreq();
}

void MacStereoSeparationViewController::setHighFreq(float value)
{
    if (const auto p = params())
        p->setStereoSeparationHighFreqAsFloat(value);
    updateHighFreq();
}

void MacStereoSeparationViewController::setMute(bool value)
{
    if (const auto p = params())
        p->setStereoSeparationMuteAsBool(value);
    // Called without a song too, since it also refreshes the buttons.
    updateMute();
}

void MacStereoSeparationViewController::setBypass(bool value)
{
    if (const auto p = params())
        p->setStereoSeparationBypassAsBool(value);
    updateBypass();
    // Emitted after effect, scope and buttons have the new state. It is also sent when the value
    // is unchanged or there is no song.
    emit stereoSeparationBypassedChanged();
}

void MacStereoSeparationViewController::setAttenuation(float attenuation, float panCenter, float panWidth,
                                                       float lowFreq, float highFreq, bool mute)
{
    setAttenuation(attenuation);
    setPanCenter(panCenter);
    setPanWidth(panWidth);
    // The two edges go together, because the order in which they are stored matters.
    setFrequencies(lowFreq, highFreq);
    setMute(mute);
}

void MacStereoSeparationViewController::setFrequencies(double low, double high)
{
    const auto p = params();
    // Raising the low edge above the stored high one would be cut back to it.
    if (p && low > double(p->stereoSeparationHighFreqAsFloat())) {
        // With 20–300 Hz stored and 400–8000 wanted, 400 is above 300, so the high edge first
        // moves to 8000 and makes room.
        setHighFreq(float(high));
        setLowFreq(float(low));
    } else {
        // In the other direction, from 400–8000 to 20–300, the low edge goes down first, so 300 is
        // not stored while the low edge is still at 400.
        setLowFreq(float(low));
        setHighFreq(float(high));
    }
}

void MacStereoSeparationViewController::loadPreset(int index)
{
    if (index >= 0 && index < int(kPresets.size())) {
        const Preset &p = kPresets[size_t(index)];
        setAttenuation(p.attenuation, p.panCenter, p.panWidth, p.lowFreq, p.highFreq, p.mute);
    }
    // Comes last, so an effect that was bypassed starts with the preset's values already in place.
    // An index without a preset changes no value but still ends the bypass.
    setBypass(false);
}

// Each update reads the stored value and hands it on; without a song the
// effect keeps what it has.
void MacStereoSeparationViewController::updateAttenuation()
{
    const auto p = params();
    if (!p)
        return;
    const float value = p->stereoSeparationAttenuationAsFloat();
    // The effect receives the stored value as it is; the clamping below is for the slider alone.
    if (const auto e = effect())
        e->setAttenuation(value);
    if (!m_attenuationSlider)
        return;
    const float shown = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 1.0f;
    // Without the blocker, setValue() would end in attenuationSliderDidMove(). That would write
    // the rounded value back, 0.334 for a stored 0.3337, and dim the marked preset.
    const QSignalBlocker quiet(m_attenuationSlider);
    m_attenuationSlider->setValue(int(std::lround(shown * stereopanel::kSliderSteps)));
}

void MacStereoSeparationViewController::updatePanCenter()
{
    const auto p = params();
    if (!p)
        return;
    const float value = p->stereoSeparationPanCenterAsFloat();
    if (const auto e = effect())
        e->setPanCenter(value);
    if (!m_scope)
        return;
    m_scope->setPanCenter(value);
    // This only schedules a paint; the scope works out its new edges when it is drawn.
    m_scope->update();
    // Both edges follow from centre and width together, so either update has to renew both texts.
    updatePanLabels();
}

void MacStereoSeparationViewController::updatePanWidth()
{
    const auto p = params();
    if (!p)
        return;
    const float value = p->stereoSeparationPanWidthAsFloat();
    if (const auto e = effect())
        e->setPanWidth(value);
    if (!m_scope)
        return;
    m_scope->setPanWidth(value);
    m_scope->update();
    updatePanLabels();
}

void MacStereoSeparationViewController::updateLowFreq()
{
    const auto p = params();
    if (!p)
        return;
    const float value = p->stereoSeparationLowFreqAsFloat();
    if (const auto e = effect())
        e->setLowFreq(value);
    if (!m_scope)
        return;
    m_scope->setLowFreq(value);
    // The pan texts do not depend on frequency, so neither frequency update touches them.
    m_scope->update();
}

void MacStereoSeparationViewController::updateHighFreq()
{
    const auto p = params();
    if (!p)
        return;
    const float value = p->stereoSeparationHighFreqAsFloat();
    if (const auto e = effect())
        e->setHighFreq(value);
    if (!m_scope)
        return;
    m_scope->setHighFreq(value);
    m_scope->update();
}

void MacStereoSeparationViewController::updateMute()
{
    const auto p = params();
    if (p) {
        const bool value = p->stereoSeparationMuteAsBool();
        if (const auto e = effect())
            e->setMute(value);
        if (m_scope) {
            m_scope->setMute(value);
            m_scope->update();
        }
    }
    // Outside the test for a song, so that the buttons are switched off when the song goes away.
    updateSoloMutePowerButtons();
}

void MacStereoSeparationViewController::updateBypass()
{
    const auto p = params();
    // Without a song the scope shows nothing to edit; the effect is left alone.
    const bool value = !p || p->stereoSeparationBypassAsBool();
    // The scope and buttons treat a missing song as bypassed, but the effect is told nothing and
    // keeps its state.
    if (p)
        if (const auto e = effect())
            e->setBypass(value);
    if (m_scope) {
        m_scope->setBypass(value);
        m_scope->update();
    }
    updateSoloMutePowerButtons();
}

void MacStereoSeparationViewController::updateAll()
{
    updateAttenuation();
    updatePanCenter();
    updatePanWidth();
    updateLowFreq();
    updateHighFreq();
    updateMute();
    updateBypass();
    // Needed although the pan updates do it too: without a song they return early, and this call
    // is what clears the texts. It also follows a changed bypass, which updateBypass() does not
    // pass on to the labels.
    updatePanLabels();
    updateSoloMutePowerButtons();
}

void MacStereoSeparationViewController::updatePanLabels()
{
    if (!m_panLeftLabel || !m_panRightLabel)
        return;
    const auto p = params();
    // Empty texts stand for no active window. The last edges stay in m_labelLeft and m_labelRight,
    // and a resize still places the empty labels by them.
    if (!p || p->stereoSeparationBypassAsBool()) {
        m_panLeftLabel->clear();
        m_panRightLabel->clear();
        return;
    }
    const double centre = p->stereoSeparationPanCenterAsFloat();
    const double width = p->stereoSeparationPanWidthAsFloat();
    // Down to hundredths, but a float's last bit under one (0.5 − 0.4 / 2
    // reads 0.2999999…) does not take a hundredth away.
    auto edge = [](double value) { return std::isfinite(value) ? std::floor(value * 100.0 + 1e-4) / 100.0 : 0.5; };
    // Centre 0.5 and width 0.4 give 0.3 and 0.7. The edges are kept in members because
    // layoutPanLabels() needs them again on a resize; a value that is not finite counts as the
    // middle, 0.5.
    m_labelLeft = edge(centre - width * 0.5);
    m_labelRight = edge(width * 0.5 + centre);
    // Positions run from 0 to 1 but pan text from -1 to 1, so 0.3 becomes -0.4 and 0.7 becomes
    // 0.4.
    auto panText = [](double at) {
        return CVLPlaybackParams::stringFromPan(float(at * 2.0 - 1.0), false, QString(), 2);
    };
    m_panLeftLabel->setText(panText(m_labelLeft));
    m_panRightLabel->setText(panText(m_labelRight));
    layoutPanLabels();
}

// The left text centred under the left edge but not past the view's start,
// the right one centred under the right edge but clear of the view's end.
void MacStereoSeparationViewController::layoutPanLabels()
{
    if (!m_infoView || !m_panLeftLabel || !m_panRightLabel)
        return;
    const double w = m_infoView->width();
    // No layout sizes these labels, so their widths have to be fitted to the new texts before they
    // are used below.
    for (QLabel *label : {m_panLeftLabel.data(), m_panRightLabel.data()})
        label->adjustSize();
    const double leftWidth = m_panLeftLabel->width(), rightWidth = m_panRightLabel->width();
    // In a view 310 wide, an edge at 0.3 and a text 40 wide give 93 − 20 = 73. The clamp to -1…2
    // keeps extreme stored values from producing positions that do not fit an int.
    const double left = std::max(w * std::clamp(m_labelLeft, -1.0, 2.0) - leftWidth * 0.5, 0.0);
    const double right =
        std::min(w * std::clamp(m_labelRight, -1.0, 2.0) - rightWidth * 0.5, w - rightWidth * 0.75 - 10.0);
    const int y = (m_infoView->height() - m_panLeftLabel->height()) / 2;
    m_panLeftLabel->move(int(std::lround(left)), y);
    m_panRightLabel->move(int(std::lround(right)), y);
}

// Tinted with the colours of the appearance in effect: again when a button
// paints under another one (or at another ratio) than the last tint's.
void MacStereoSeparationViewController::tintButtons()
{
    const qreal ratio = m_view ? m_view->devicePixelRatioF() : 1.0;
    const QColor plain = NSColor_AppColors::practyxStandardIconColor();
    const QColor accent = NSColor_AppColors::practyxControlAccentColor();
    // This runs at each paint of the three buttons, so pictures are loaded and coloured again only
    // when a colour or the ratio differs from the last tint.
    if (plain == m_tintPlain && accent == m_tintAccent && ratio == m_tintRatio)
        return;
    m_tintPlain = plain;
    m_tintAccent = accent;
    m_tintRatio = ratio;
    const std::pair<CVLNSButton *, const char *> glyphs[] = {{m_powerButton, "mac_label_ss_off_enabled"},
                                                             {m_muteButton, "mac_label_ss_mute_enabled"},
                                                             {m_soloButton, "mac_label_ss_solo_enabled"}};
    for (const auto &[button, name] : glyphs) {
        if (!button)
            continue;
        const QImage image = NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(name), QSizeF(22, 22), ratio);
        // The accent picture is used for the on state, pressed or not; the plain one is for off.
        const QImage on = NSImage_CVLEnhancements::cvlImageWithColor(image, accent);
        button->setImage(NSImage_CVLEnhancements::cvlImageWithColor(image, plain));
        button->setAlternateImage(on);
        button->uiButtonCell()->onImage = on;
        button->uiButtonCell()->highlightedOnImage = on;
    }
}

void MacStereoSeparationViewController::updateSoloMutePowerButtons()
{
    if (!m_powerButton)
        return;
    tintButtons();
    const auto p = params();
    const bool song = p != nullptr;
    // A missing song counts as bypassed, which leaves all three buttons in the off state.
    const bool bypass = !p || p->stereoSeparationBypassAsBool();
    const bool mute = p && p->stereoSeparationMuteAsBool();
    m_powerButton->setState(bypass ? 0 : 1);
    // Solo is simply mute turned off, so at most one of the two is lit, and neither while
    // bypassed. With bypass off and mute on, the states are power 1, mute 1, solo 0.
    m_muteButton->setState(!bypass && mute ? 1 : 0);
    m_soloButton->setState(!bypass && !mute ? 1 : 0);
    for (QWidget *control :
         {static_cast<QWidget *>(m_powerButton.data()), static_cast<QWidget *>(m_soloButton.data()),
          static_cast<QWidget *>(m_muteButton.data()), static_cast<QWidget *>(m_attenuationSlider.data())})
        control->setEnabled(song);
    for (const auto &button : m_presetButtons)
        button->setEnabled(song);
    if (m_scope)
        m_scope->setEnabled(song);
    m_view->update();
}

// ---- controls ----

void MacStereoSeparationViewController::attenuationSliderDidMove()
{
    // Slider position 250 becomes 0.25. The update that follows sets the slider again with its
    // signals blocked, so this does not call itself.
    setAttenuation(float(m_attenuationSlider->value()) / float(stereopanel::kSliderSteps));
    // After a change by hand the values need no longer match a preset, so none stays marked.
    clearPresetButtonUI();
}

void MacStereoSeparationViewController::soloButtonTapped()
{
    // The mode is set before the bypass ends, so the effect does not come on in the previous mode.
    // Pressing Solo or Mute therefore also switches a bypassed effect on.
    setMute(false);
    setBypass(false);
    clearPresetButtonUI();
}

void MacStereoSeparationViewController::muteButtonTapped()
{
    setMute(true);
    setBypass(false);
    clearPresetButtonUI();
}

void MacStereoSeparationViewController::powerButtonTapped()
{
    const auto p = params();
    // Toggles the stored flag, not the button's own state. Without a song there is nothing to
    // toggle, and no change is signalled.
    if (p)
        setBypass(!p->stereoSeparationBypassAsBool());
    clearPresetButtonUI();
}

void MacStereoSeparationViewController::presetButtonTapped(int index)
{
    loadPreset(index);
    updatePresetButtonUI(index);
}

void MacStereoSeparationViewController::updatePresetButtonUI(int index)
{
    // All presets are dimmed first, so at most one is marked afterwards; an index without a button
    // leaves none marked.
    clearPresetButtonUI();
    if (QPushButton *button = presetButton(index))
        if (auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect()))
            opacity->setEnabled(false); // full alpha: drawn as it is
}

void MacStereoSeparationViewController::clearPresetButtonUI()
{
    // The effect has to be enabled again as well as dimmed, because marking a preset works by
    // disabling it. Buttons not yet made are passed over.
    for (const auto &button : m_presetButtons)
        if (auto *opacity = button ? qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect()) : nullptr) {
            opacity->setOpacity(stereopanel::kDimmedPresetAlpha);
            opacity->setEnabled(true);
        }
}
