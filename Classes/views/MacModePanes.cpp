/*
 * Supplies two panes of bypass checkboxes and a plain label as mode views. In both panes loadView
 * lets the base build the widgets, then connects the toggles, registers change blocks and
 * refreshes once. A user's toggle writes to objects reached through the playback controller, and a
 * change block leads back to refresh, which reads them with the checkbox signals blocked.
 */
#include "MacModePanes.h"

#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLPlaybackParams.h"
#include "EqualizerController.h"
#include "MainWindowViewsSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

using MainWindowViewsSupport::text;

MacModeChild::~MacModeChild() = default;

// ---- equalizers ----

MacEqualizerBypassPane::MacEqualizerBypassPane(Playback playback) : MacAudioBaseViewController(std::move(playback)) {}

// Loads the view first so that the box exists even if the pane was never shown. An index other
// than 0 or 1 gives null.
QCheckBox *MacEqualizerBypassPane::bypassSwitch(int which)
{
    loadViewIfNeeded();
    return which == 0 || which == 1 ? m_switches[which].data() : nullptr;
}

QLabel *MacEqualizerBypassPane::detailsLabel(int which)
{
    loadViewIfNeeded();
    return which == 0 || which == 1 ? m_details[which].data() : nullptr;
}

void MacEqualizerBypassPane::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("equalizerModeView"));
    view->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(6);
    // The order of both arrays is fixed by the index used in loadView and refresh: 0 goes with
    // mediaEqController, 1 with inputEqController.
    const char *titles[] = {"Bypass Music Equalizer", "Bypass Fusebox Equalizer"};
    const char *names[] = {"musicEqualizerBypass", "inputEqualizerBypass"};
    for (int which = 0; which < 2; ++which) {
        auto *bypass = new QCheckBox(text(titles[which]), view);
        bypass->setObjectName(QString::fromLatin1(names[which]));
        auto *details = new QLabel(view);
        // The label's name derives from its checkbox, so index 0 gives
        // musicEqualizerBypassDetails.
        details->setObjectName(QString::fromLatin1(names[which]) + QStringLiteral("Details"));
        details->setTextFormat(Qt::PlainText);
        details->setWordWrap(true);
        details->setIndent(24);
        column->addWidget(bypass);
        column->addWidget(details);
        column->addSpacing(12);
        m_switches[which] = bypass;
        m_details[which] = details;
    }
    column->addStretch(1);
}

void MacEqualizerBypassPane::loadView()
{
    MacAudioBaseViewController::loadView();
    for (int which = 0; which < 2; ++which)
        QObject::connect(m_switches[which], &QCheckBox::toggled, m_switches[which], [this, which](bool on) {
            // The controller and equalizer are looked up at each toggle instead of being captured,
            // so the write goes to whichever equalizer is current then.
            const auto playback = audioPlaybackController();
            const auto eq = !playback    ? nullptr
                            : which == 0 ? playback->mediaEqController()
                                         : playback->inputEqController();
            // Writes only a real change; an equalizer already in the requested state is left
            // alone.
            if (eq && eq->equalizerBypassed() != on)
                eq->setEqualizerBypassed(on);
        });
    setEqEnabledChangeBlock(makeBlock<bool>(
        [](MacAudioBaseViewController &self, bool) { static_cast<MacEqualizerBypassPane &>(self).refresh(); }));
    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>(
        [](MacAudioBaseViewController &self, const Song &) { static_cast<MacEqualizerBypassPane &>(self).refresh(); }));
    // The blocks cover later changes only, so the state at load time has to be read here.
    refresh();
}

void MacEqualizerBypassPane::refresh()
{
    // Both boxes are made together in buildWidgets, so testing the first one covers the pair.
    if (!m_switches[0])
        return;
    const auto playback = audioPlaybackController();
    const auto config = playback ? playback->configData() : nullptr;
    for (int which = 0; which < 2; ++which) {
        const auto eq = !playback    ? nullptr
                        : which == 0 ? playback->mediaEqController()
                                     : playback->inputEqController();
        const auto data = eq ? eq->equalizerData() : nullptr;
        // Without this, setChecked would emit toggled on a change and the handler would treat the
        // refresh as a user's click. The block ends with each pass of the loop.
        const QSignalBlocker quiet(m_switches[which]);
        // With no equalizer the box is unchecked and disabled.
        m_switches[which]->setChecked(eq && eq->equalizerBypassed());
        m_switches[which]->setEnabled(eq != nullptr);
        // The text depends on the equalizer's data, not on the equalizer alone: if the data is
        // null, the box stays enabled while the label reads "No Song Selected". The configuration
        // may be null and is passed on as such.
        m_details[which]->setText(data ? data->settingsDetailsWithConfigData(config.get()) : text("No Song Selected"));
    }
}

// ---- stereo separation ----

MacStereoSeparationBypassPane::MacStereoSeparationBypassPane(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

QCheckBox *MacStereoSeparationBypassPane::bypassSwitch()
{
    loadViewIfNeeded();
    return m_switch;
}

void MacStereoSeparationBypassPane::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("stereoSeparationModeView"));
    view->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    m_switch = new QCheckBox(text("Bypass Trimfit"), view);
    m_switch->setObjectName(QStringLiteral("stereoSeparationBypass"));
    column->addWidget(m_switch);
    column->addStretch(1);
}

void MacStereoSeparationBypassPane::loadView()
{
    MacAudioBaseViewController::loadView();
    QObject::connect(m_switch, &QCheckBox::toggled, m_switch, [this](bool on) {
        // The parameters are fetched at toggle time, so the write reaches the song current then;
        // without a controller or parameters the toggle changes nothing.
        const auto playback = audioPlaybackController();
        // The current song's own parameters, written on their queue.
        if (const auto params = playback ? playback->stereoSeparationPlaybackParams() : nullptr)
            params->setStereoSeparationBypassAsBool(on);
    });
    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>([](MacAudioBaseViewController &self, const Song &) {
        static_cast<MacStereoSeparationBypassPane &>(self).refresh();
    }));
    refresh();
}

void MacStereoSeparationBypassPane::refresh()
{
    if (!m_switch)
        return;
    const auto playback = audioPlaybackController();
    const auto params = playback ? playback->stereoSeparationPlaybackParams() : nullptr;
    // Keeps the setChecked below from running the toggle handler and writing the value just read
    // back into the parameters.
    const QSignalBlocker quiet(m_switch);
    m_switch->setEnabled(params != nullptr);
    // Missing parameters count as bypassed, so the box is then checked and disabled, unlike the
    // equalizer boxes, which are unchecked in that case.
    m_switch->setChecked(!params || params->stereoSeparationBypassAsBool());
}

// ---- the song list's placeholder ----

MacSongListPlaceholder::~MacSongListPlaceholder()
{
    // The label is created without a parent, so it is deleted here. If a widget that adopted it
    // has already destroyed it, the pointer reads null and the delete does nothing.
    delete m_label.data();
}

QWidget *MacSongListPlaceholder::modeView()
{
    // Made on first request and reused afterwards; a label destroyed in the meantime is made anew.
    if (!m_label) {
        m_label = new QLabel(text("Songs"));
        m_label->setObjectName(QStringLiteral("songListPlaceholder"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setAutoFillBackground(true);
    }
    return m_label;
}
