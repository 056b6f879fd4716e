// The Playback, Audiomarks, Durations and Defaults panes.
#include "PreferencePanes.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMarkLabel.h"
#include "CVLBindingTypes.h"
#include "CVLConfigData.h"
#include "CVLControlBindings.h"
#include "CVLKVOManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLLayoutConstraint.h"
#include "CVLMacUIView.h"
#include "CVLMediaController.h"
#include "CVLNumberFormatter.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "ManagedObjectContext.h"
#include "ShellTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using ShellTexts::text;

namespace preferencepanes {

// Turns a nil or null new value into an invalid QVariant, which converts to false, so an observer
// can call toBool() on a setting that was never stored.
QVariant changedValue(const QVariantMap &change)
{
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    return pf::isNilOrNull(value) ? QVariant() : value;
}

// Seconds as the durations take them: a finite number from 0 to an hour,
// anything else refused with the formatter's message (nothing is clamped
// into range behind the user's back).
class SecondsFormatter : public CVLNumberFormatter {
public:
    // Both ends of the range are allowed: 0 and 3600 pass, 3600.5 and -1 are refused.
    static constexpr double kMaximum = 3600;
    SecondsFormatter()
    {
        // Affects display only: one decimal in the user's locale, so 1.26 appears as 1.3.
        setStringForValueBlock([](const QVariant &seconds) { return QLocale().toString(seconds.toDouble(), 'f', 1); });
    }
    // Writes value only on success, so a refused entry leaves the caller's value as it was. The
    // range test runs on the number the base class parsed.
    bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override
    {
        QVariant parsed;
        // When the text does not parse, the base class's own result and message stand.
        if (!CVLNumberFormatter::getObjectValue(parsed, string, errorText))
            return false;
        const double seconds = parsed.toDouble();
        // The finite test is needed for NaN, which is neither below 0 nor above the maximum and
        // would pass both comparisons.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaximum) {
            errorText = ShellTexts::format(text("Enter a number of seconds from 0 to %@."),
                                           {QLocale().toString(kMaximum, 'f', 0)});
            return false;
        }
        value = seconds;
        return true;
    }
};

// Runs `block` with the pane when it is still there, on the main thread.
template <class Pane> void withPane(const pf::ObjectRef &observer, const std::function<void(Pane &)> &block)
{
    // A null observer, or one of another class, makes the cast give null and the block is skipped.
    // The function does not change threads itself; the observers below ask for the main queue when
    // they register.
    if (auto *pane = dynamic_cast<Pane *>(observer.get()))
        block(*pane);
}

} // namespace preferencepanes

using namespace preferencepanes;

// ---- Playback ----

MacPlaybackSettingsViewController::~MacPlaybackSettingsViewController()
{
    // The manager is made late in loadView, so it is null when the view was never loaded or there
    // was no configuration.
    if (m_pbsKvoManager)
        m_pbsKvoManager->removeAllKvos();
}

// The button accessors load the view first, because loadView creates the buttons. They index
// m_cells by playback mode, the same number loadView uses as the button's id in the group.
QRadioButton *MacPlaybackSettingsViewController::regularPlaybackCell()
{
    loadViewIfNeeded();
    return m_cells[CVLPlaybackModeContinue];
}

QRadioButton *MacPlaybackSettingsViewController::playlistRepeatCell()
{
    loadViewIfNeeded();
    return m_cells[CVLPlaybackModeRestartPlaylist];
}

QRadioButton *MacPlaybackSettingsViewController::stopAtEndOfTrackCell()
{
    loadViewIfNeeded();
    return m_cells[CVLPlaybackModeStopAtEndOfSong];
}

QCheckBox *MacPlaybackSettingsViewController::saveLastPlayedPositionButton()
{
    loadViewIfNeeded();
    return m_saveLastPlayedPosition;
}

CVLLayoutConstraint *MacPlaybackSettingsViewController::moveToTheNextTrackLayoutConstraint()
{
    loadViewIfNeeded();
    return m_constraint;
}

void MacPlaybackSettingsViewController::loadView()
{
    QWidget *view = makePaneView(text("Playback"));
    // Relies on makePaneView giving the pane a QVBoxLayout; another layout type would make this
    // cast invalid.
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    auto *box = new QGroupBox(text("At the End of a Song"), view);
    auto *boxLayout = new QVBoxLayout(box);
    auto *group = new QButtonGroup(box);
    group->setExclusive(true);
    // The position in both arrays is the playback mode, so their order has to follow the values of
    // the CVLPlaybackMode constants.
    const char *const titles[] = {"Regular Playback", "Playlist Repeat", "Stop at End of Track"};
    const char *const names[] = {"regularPlaybackCell", "playlistRepeatCell", "stopAtEndOfTrackCell"};
    // The index serves as slot in m_cells, as group id and, through idToggled, as the mode that is
    // stored. A further mode needs a larger m_cells and a wider range test in showPlaybackMode.
    for (int mode = 0; mode < 3; ++mode) {
        m_cells[mode] = new QRadioButton(text(titles[mode]), box);
        m_cells[mode]->setObjectName(QString::fromLatin1(names[mode]));
        group->addButton(m_cells[mode], mode);
        boxLayout->addWidget(m_cells[mode]);
    }
    m_cells[CVLPlaybackModeRestartPlaylist]->setToolTip(
        text("Enable to continue playback at the first song when the end of a playlist is reached."));
    m_cells[CVLPlaybackModeStopAtEndOfSong]->setToolTip(
        text("Enable to stop playback when the end of a track is reached."));
    layout->addWidget(box);
    // The gap below the choices: its height is the constraint's constant.
    auto *gap = new QWidget(view);
    gap->setObjectName(QStringLiteral("moveToTheNextTrackGap"));
    layout->addWidget(gap);
    // Starts at the narrow height. If stopping at the end of a song is already on, the initial
    // notification registered below moves it from 8 to 28.
    m_constraint = new CVLLayoutConstraint(gap, CVLLayoutConstraint::Attribute::Height,
                                           CVLLayoutConstraint::Relation::Equal, kContinueConstant);
    CVLLayout::addConstraint(gap, m_constraint);
    m_saveLastPlayedPosition = new QCheckBox(text("Save Last Played Position"), view);
    m_saveLastPlayedPosition->setObjectName(QStringLiteral("saveLastPlayedPositionButton"));
    m_saveLastPlayedPosition->setToolTip(text("Enable to resume playback at the last position played in a track."));
    layout->addWidget(m_saveLastPlayedPosition);
    layout->addStretch(1);
    setView(view);

    // The view is set before this test, so a pane without a configuration still appears, but
    // disabled and with nothing bound or observed.
    const auto config = configData();
    if (!config) {
        view->setEnabled(false);
        return;
    }
    // The check box goes through the bindings; an unset value means on.
    (void)CVLControlBindings::forWidget(m_saveLastPlayedPosition)
        ->bind(QStringLiteral("value"), config, CVLConfigData::Keys::saveLastPlayedPosition,
               {{NSNullPlaceholderBindingOption, true}});
    // Choosing another button reports twice, once for the button going off and once for the one
    // going on; acting on the second alone stores each choice once. With the view as context, the
    // connection ends when the view is destroyed.
    QObject::connect(group, &QButtonGroup::idToggled, view, [this](int mode, bool on) {
        if (on)
            playbackModeChosen(mode);
    });
    m_pbsKvoManager = std::make_shared<CVLKVOManager>();
    // The initial option delivers the stored state right after registration, which is why loadView
    // does not call showPlaybackMode itself.
    const auto options = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    // The block runs later on the main queue, when the pane may be gone. It therefore captures
    // nothing and reaches the pane through the observer reference it is handed.
    m_pbsKvoManager->addKvoWithObject(
        config, this, CVLConfigData::Keys::stopAtEndOfSong, options, CVLKVOBlockMethodMainAsync,
        pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            withPane<MacPlaybackSettingsViewController>(observer, [&](auto &pane) {
                pane.stopAtEndOfSongChanged(changedValue(change).toBool());
                pane.showPlaybackMode();
            });
        });
    // This flag does not touch the gap, so just the buttons are refreshed. Both observers read the
    // whole mode again instead of working it out from the one flag that changed.
    m_pbsKvoManager->addKvoWithObject(
        config, this, CVLConfigData::Keys::restartPlaylistWhenReachEnd, options, CVLKVOBlockMethodMainAsync,
        pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            withPane<MacPlaybackSettingsViewController>(observer, [](auto &pane) { pane.showPlaybackMode(); });
        });
}

// Sets the gap below the choices to 28 when playback stops at a song's end and to 8 otherwise. A
// gap already at its target starts no animation, which covers the initial notification for a flag
// that is off.
void MacPlaybackSettingsViewController::stopAtEndOfSongChanged(bool stop)
{
    const double target = stop ? kStopAtEndConstant : kContinueConstant;
    if (!m_constraint || m_constraint->constant() == target)
        return;
    // The animation block keeps a guarded pointer, so a constraint destroyed before the block runs
    // is skipped.
    QPointer<CVLLayoutConstraint> constraint = m_constraint;
    CVLMacUIView::animateWithDuration(0.2, [constraint, target] {
        if (constraint)
            pf::ui::AnimationContext::animate(constraint, "constant", target);
    });
}

// Brings the buttons in line with the stored mode. Checking a button fires idToggled and so leads
// to playbackModeChosen, which finds the mode already stored and writes nothing; that ends the
// circle.
void MacPlaybackSettingsViewController::showPlaybackMode()
{
    const auto config = configData();
    // The first cell stands for all three: it is null before loadView and after the widgets are
    // destroyed.
    if (!config || !m_cells[0])
        return;
    int mode = CVLPlaybackModeContinue;
    // The configuration is read inside its own block. Capturing mode by reference works because
    // the call waits for the block to finish.
    config->cvlPerformBlockAndWait([&] { mode = config->playbackMode(); });
    // The range test protects the array of three. Checking one button is enough, since the
    // exclusive group unchecks the previous one.
    if (mode >= 0 && mode < 3 && m_cells[mode] && !m_cells[mode]->isChecked())
        m_cells[mode]->setChecked(true);
}

void MacPlaybackSettingsViewController::playbackModeChosen(int mode)
{
    const auto config = configData();
    if (!config)
        return;
    config->cvlPerformBlockAndWait([&] {
        // The comparison keeps a button set from the store from being written back as if it were a
        // new choice.
        if (config->playbackMode() != mode)
            config->setPlaybackMode(mode);
    });
}

// ---- Audiomarks ----

MacMarksSettingsViewController::~MacMarksSettingsViewController()
{
    // Null when the view was never loaded, or when loadView returned early without a playback
    // controller or configuration.
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
}

bool MacMarksSettingsViewController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // setModeBit announces these two keys by hand around the change; automatic notification as
    // well would tell observers twice.
    if (key == QLatin1String("autoPlayEnabled") || key == QLatin1String("playNextEnabled"))
        return false;
    return MacPreferencesBaseViewController::automaticallyNotifiesObserversForKey(key);
}

QCheckBox *MacMarksSettingsViewController::autoPlayButton()
{
    loadViewIfNeeded();
    return m_autoPlay;
}

QCheckBox *MacMarksSettingsViewController::playNextButton()
{
    loadViewIfNeeded();
    return m_playNext;
}

QCheckBox *MacMarksSettingsViewController::displayAudiomarksButton()
{
    loadViewIfNeeded();
    return m_displayAudiomarks;
}

QCheckBox *MacMarksSettingsViewController::autoLoopButton()
{
    loadViewIfNeeded();
    return m_autoLoop;
}

// Made on the first call and shared by later ones. Unlike the check box accessors it must not load
// the view, because loadView itself calls it to fill the container.
std::shared_ptr<MacAudioMarkPresetListEditorViewController> MacMarksSettingsViewController::presetListViewController()
{
    if (!m_presetList)
        m_presetList = std::make_shared<MacAudioMarkPresetListEditorViewController>(configData(),
                                                                                    CVLMediaController::sharedIfMade());
    return m_presetList;
}

void MacMarksSettingsViewController::loadView()
{
    QWidget *view = makePaneView(text("Audiomarks"));
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    auto *selection = new QGroupBox(text("Selecting an Audiomark"), view);
    auto *selectionLayout = new QVBoxLayout(selection);
    m_autoPlay = new QCheckBox(text("Start playback at the selected audiomark"), selection);
    m_autoPlay->setObjectName(QStringLiteral("autoPlayButton"));
    m_playNext = new QCheckBox(text("Play the selected audiomark next"), selection);
    m_playNext->setObjectName(QStringLiteral("playNextButton"));
    selectionLayout->addWidget(m_autoPlay);
    selectionLayout->addWidget(m_playNext);
    layout->addWidget(selection);
    m_displayAudiomarks = new QCheckBox(text("Display Audiomarks During Playback"), view);
    m_displayAudiomarks->setObjectName(QStringLiteral("displayAudiomarksButton"));
    layout->addWidget(m_displayAudiomarks);
    m_autoLoop = new QCheckBox(text("Loop Automatically Between Audiomarks"), view);
    m_autoLoop->setObjectName(QStringLiteral("autoLoopButton"));
    layout->addWidget(m_autoLoop);
    auto *presetListContainerView = new QGroupBox(text("Audiomark Labels"), view);
    auto *containerLayout = new QVBoxLayout(presetListContainerView);
    containerLayout->addWidget(presetListViewController()->view());
    layout->addWidget(presetListContainerView, 1);
    setView(view);

    // The pane needs both the playback controller, which holds the selection mode and auto-loop,
    // and the configuration, which holds the display setting. If either is absent the whole view
    // is disabled.
    const auto playback = audioPlaybackController();
    const auto config = configData();
    if (!playback || !config) {
        view->setEnabled(false);
        return;
    }
    (void)CVLControlBindings::forWidget(m_displayAudiomarks) // a binding every check box has
        ->bind(QStringLiteral("value"), config, CVLConfigData::Keys::displayAudioMarksDuringPlayback);
    QObject::connect(m_autoPlay, &QCheckBox::toggled, view, [this](bool on) { setAutoPlayEnabled(on); });
    QObject::connect(m_playNext, &QCheckBox::toggled, view, [this](bool on) { setPlayNextEnabled(on); });
    QObject::connect(m_autoLoop, &QCheckBox::toggled, view, [this](bool on) { setAutoLoopEnabled(on); });
    m_kvoManager = std::make_shared<CVLKVOManager>();
    // No initial notification is asked for here; the direct call at the end of loadView does the
    // first reading.
    m_kvoManager->addKvoWithObject(
        playback, this, AudioPlaybackController::Keys::markSelectionMode, pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            withPane<MacMarksSettingsViewController>(observer, [](auto &pane) { pane.setupMarkSelectionMode(); });
        });
    // Auto-loop has no copy in the pane, so a change needs just a redraw of the boxes, which reads
    // the model.
    m_kvoManager->addKvoWithObject(
        playback, this, AudioPlaybackController::kAutoSetupLoopBetweenMarksKey, pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            withPane<MacMarksSettingsViewController>(observer, [](auto &pane) { pane.showFlags(); });
        });
    setupMarkSelectionMode();
}

// Splits the model's mode into the two flags: 3 turns both on, 2 turns on play-next alone, 0 turns
// both off. The setters find the model's bits already as wanted, so reading the mode does not
// write it back.
void MacMarksSettingsViewController::setupMarkSelectionMode()
{
    // Called on another thread, it queues itself on the main one and returns. The weak reference
    // does not keep the pane alive, and a pane destroyed meanwhile is skipped.
    if (!pf::DispatchQueue::isMainThread()) {
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        pf::DispatchQueue::main()->async([weak] {
            if (const auto self = std::dynamic_pointer_cast<MacMarksSettingsViewController>(weak.lock()))
                self->setupMarkSelectionMode();
        });
        return;
    }
    const auto playback = audioPlaybackController();
    // With no playback controller the mode counts as 0, so both flags go off.
    const quint64 mode = playback ? playback->markSelectionMode() : 0;
    setAutoPlayEnabled((mode & kAutoPlayBit) != 0);
    setPlayNextEnabled((mode & kPlayNextBit) != 0);
    // Needed even after the setters, which return early when a flag is unchanged and then do not
    // refresh the boxes.
    showFlags();
}

void MacMarksSettingsViewController::showFlags()
{
    // The model's auto-loop state at opening too: a box left as it was built would show a stale state.
    const auto playback = audioPlaybackController();
    // The first two states come from the pane's own flags and the third straight from the model,
    // where a missing controller counts as off.
    const std::pair<QCheckBox *, bool> states[] = {
        {m_autoPlay, m_autoPlayEnabled},
        {m_playNext, m_playNextEnabled},
        {m_autoLoop, playback && playback->autoSetupLoopBetweenMarks()},
    };
    for (const auto &[box, on] : states) {
        if (box && box->isChecked() != on) {
            // Signals are held back while the box is set; otherwise toggled would call the setters
            // and a mere display update would act like a click.
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
    }
}

void MacMarksSettingsViewController::setAutoPlayEnabled(bool on)
{
    setModeBit(m_autoPlayEnabled, "autoPlayEnabled", on, kAutoPlayBit);
}

void MacMarksSettingsViewController::setPlayNextEnabled(bool on)
{
    setModeBit(m_playNextEnabled, "playNextEnabled", on, kPlayNextBit);
}

// Shared path of both flag setters, reached from a click and from the model's notification. It
// updates and announces the pane's flag, refreshes the boxes, then changes the one bit in the
// model. The model's notification comes back later and finds the flags equal, so it stops at the
// first test.
void MacMarksSettingsViewController::setModeBit(bool &stored, const char *key, bool on, quint64 bit)
{
    if (stored == on)
        return;
    const QString name = QString::fromLatin1(key);
    // The two calls must enclose the assignment, so observers are told before and after the stored
    // flag changes.
    willChangeValueForKey(name);
    stored = on;
    didChangeValueForKey(name);
    showFlags();
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    // The mode is read afresh and one bit is altered, which leaves the others as they are: turning
    // on bit 2 in mode 1 gives 3, turning off bit 1 in mode 3 gives 2. If the bit is already
    // right, nothing is written.
    quint64 mode = playback->markSelectionMode();
    if (!on && (mode & bit))
        mode &= ~bit;
    else if (on && !(mode & bit))
        mode |= bit;
    else
        return;
    playback->setMarkSelectionMode(mode);
}

void MacMarksSettingsViewController::setAutoLoopEnabled(bool on)
{
    // The pane keeps no flag of its own here; the model's notification leads to showFlags, which
    // reads the result.
    if (const auto playback = audioPlaybackController())
        playback->setAutoSetupLoopBetweenMarks(on);
}

// ---- Durations ----

MacDurationsViewController::~MacDurationsViewController() = default;

const QStringList &MacDurationsViewController::durationKeys()
{
    using Keys = CVLConfigData::Keys;
    // The order is shared: loadView pairs these keys by position with its labels and tips, and
    // field() uses the position to find the edit. A key added or moved here must be matched in
    // both of those arrays.
    static const QStringList keys = {Keys::delayedPlaybackTime,         Keys::jumpBackwardSeconds,
                                     Keys::jumpForwardSeconds,          Keys::loopDelaySeconds,
                                     Keys::displayAudioMarkDisplayTime, Keys::displayAudioMarkLeadInTime};
    return keys;
}

// An unknown key has index -1 and gives null, as does a field whose widget has been destroyed.
QLineEdit *MacDurationsViewController::field(const QString &key)
{
    loadViewIfNeeded();
    const qsizetype index = durationKeys().indexOf(key);
    return index >= 0 && index < m_fields.size() ? m_fields[index].data() : nullptr;
}

void MacDurationsViewController::loadView()
{
    QWidget *view = makePaneView(text("Durations"));
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Needs one entry per key, in the keys' order, because the loop below is bounded by the number
    // of keys. Position 3, for example, joins loopDelaySeconds to the loop delay label and tip.
    const char *const labels[] = {
        "Delayed Playback (seconds):", "Jump Backward (seconds):",     "Jump Forward (seconds):",
        "Loop Delay (seconds):",       "Audiomark Display (seconds):", "Audiomark Lead-In (seconds):"};
    const char *const tips[] = {"The time playback waits before it starts when delayed playback is on.",
                                "How far the jump backward command moves the playhead.",
                                "How far the jump forward command moves the playhead.",
                                "The pause before a loop plays again.",
                                "How long an audiomark's label shows during playback.",
                                "How long before an audiomark its label appears during playback."};
    // One formatter serves all the fields, so they share the same range and the same message.
    m_formatter = std::make_shared<SecondsFormatter>();
    const auto config = configData();
    for (qsizetype i = 0; i < durationKeys().size(); ++i) {
        auto *field = new QLineEdit(view);
        field->setObjectName(durationKeys()[i]);
        field->setToolTip(text(tips[i]));
        auto *label = new QLabel(text(labels[i]), view);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        form->addRow(label, field);
        // Appended even when the field ends up disabled, so that positions in m_fields keep
        // matching durationKeys().
        m_fields.append(field);
        auto *bindings = CVLControlBindings::forWidget(field);
        // Set before binding, so the formatter is in place when the stored value reaches the
        // field.
        bindings->setFormatter(m_formatter);
        // Every field binds its value.
        if (config)
            (void)bindings->bind(QStringLiteral("value"), config, durationKeys()[i]);
        else
            field->setEnabled(false);
    }
    layout->addLayout(form);
    layout->addStretch(1);
    setView(view);
}

// ---- Defaults ----

MacDefaultsSettingsViewController::~MacDefaultsSettingsViewController()
{
    // The formatters observe the playback controller's defaults: they go with the pane, not with its widgets later.
    for (QLineEdit *field : {m_tempo.data(), m_pitch.data(), m_gain.data()}) {
        // A field is null when the view was never loaded or its widgets are already gone. A widget
        // without bindings is passed over as well, since there is nothing to undo.
        if (CVLControlBindings *bindings = field ? CVLControlBindings::existingForWidget(field) : nullptr) {
            // The binding is undone before the formatter it works with is taken away.
            bindings->unbindAll();
            bindings->setFormatter(nullptr);
        }
    }
}

QLineEdit *MacDefaultsSettingsViewController::tempoTextField()
{
    loadViewIfNeeded();
    return m_tempo;
}

QLineEdit *MacDefaultsSettingsViewController::pitchTextField()
{
    loadViewIfNeeded();
    return m_pitch;
}

QLineEdit *MacDefaultsSettingsViewController::gainTextField()
{
    loadViewIfNeeded();
    return m_gain;
}

void MacDefaultsSettingsViewController::loadView()
{
    QWidget *view = makePaneView(text("Defaults"));
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    auto *box = new QGroupBox(text("Playback Parameters"), view);
    auto *boxLayout = new QVBoxLayout(box);
    auto *description =
        new QLabel(text("Change the default settings for all songs. Newly imported songs will start with these values. "
                        "These values will be applied when a setting is reset (double-tap the control)."),
                   box);
    description->setWordWrap(true);
    description->setTextFormat(Qt::PlainText);
    boxLayout->addWidget(description);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_tempoFormatter = std::make_shared<CVLTempoFormatter>();
    m_pitchFormatter = std::make_shared<CVLPitchFormatter>();
    m_gainFormatter = std::make_shared<CVLGainFormatter>();
    // Goes with the fileGainDb key that the gain field binds below.
    m_gainFormatter->setFile(true);
    // The defaults are what a reset goes back to, so they keep defaults of their
    // own: no change of tempo (a rate of 1), pitch or gain.
    const std::pair<CVLPlaybackParamNumberFormatter *, double> manualDefaults[] = {
        {m_tempoFormatter.get(), 1.0}, {m_pitchFormatter.get(), 0.0}, {m_gainFormatter.get(), 0.0}};
    // The manual setting is switched on before the value is given, for each of the three
    // formatters.
    for (const auto &[formatter, value] : manualDefaults) {
        formatter->setManualValueDefault(true);
        formatter->setValueDefault(value);
    }
    std::shared_ptr<CVLPlaybackParams> defaults;
    // Fetched inside the configuration's block, which finishes before the next step. Without a
    // configuration defaults stays null and the three fields are built but disabled.
    if (const auto config = configData())
        config->cvlPerformBlockAndWait([&] { defaults = config->defaultPlaybackParams(); });
    // An empty field shows what it stands for: no change of tempo, no change of pitch.
    const QString tempoPlaceholder = CVLPlaybackParams::stringFromTempo(0.0f, false, 0, 0);
    const QString pitchPlaceholder = CVLPlaybackParams::stringFromPitch(0.0f, false, 0, 0);
    // Each row carries what one field needs. The field entry points at the member itself, so the
    // loop can fill m_tempo, m_pitch and m_gain, which the accessors and the destructor use.
    const struct {
        const char *label;
        QPointer<QLineEdit> *field;
        std::shared_ptr<CVLFormatter> formatter;
        QString key;
        QString placeholder;
    } rows[] = {
        {"Tempo", &m_tempo, m_tempoFormatter, CVLPlaybackParams::Keys::tempo, tempoPlaceholder},
        {"Pitch", &m_pitch, m_pitchFormatter, CVLPlaybackParams::Keys::pitch, pitchPlaceholder},
        {"Music Gain", &m_gain, m_gainFormatter, CVLPlaybackParams::Keys::fileGainDb, QString()},
    };
    for (const auto &row : rows) {
        auto *field = new QLineEdit(box);
        // The name is made from the key, so it changes along with the key's text.
        field->setObjectName(row.key + QStringLiteral("TextField"));
        auto *label = new QLabel(text(row.label), box);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        form->addRow(label, field);
        *row.field = field;
        auto *bindings = CVLControlBindings::forWidget(field);
        bindings->setFormatter(row.formatter);
        field->setPlaceholderText(row.placeholder);
        QVariantMap options;
        // The gain row has no placeholder and therefore binds without this option; tempo and pitch
        // show theirs for a null value.
        if (!row.placeholder.isEmpty())
            options.insert(NSNullPlaceholderBindingOption, row.placeholder);
        // Every field binds its value.
        if (defaults)
            (void)bindings->bind(QStringLiteral("value"), defaults, row.key, options);
        else
            field->setEnabled(false);
        // The binding clears the placeholder whenever it shows a value; an emptied field shows it again.
        const QString placeholder = row.placeholder;
        // The placeholder is captured by value because the handler outlives the local rows. It
        // acts only when both text and placeholder are empty, so one that is already showing is
        // not set again; for gain the restored text is empty too and changes nothing.
        QObject::connect(field, &QLineEdit::textChanged, field, [field, placeholder](const QString &text) {
            if (text.isEmpty() && field->placeholderText().isEmpty())
                field->setPlaceholderText(placeholder);
        });
    }
    boxLayout->addLayout(form);
    layout->addWidget(box);
    layout->addStretch(1);
    setView(view);
}
