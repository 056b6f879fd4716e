/*
 * Turns a song's sound settings into two cached texts: a styled summary that can be laid into a
 * QTextDocument, and a plain one-line summary of the input side. Each setting is a detail: binding
 * picks the object that holds it, a shared key watch follows that object, and a change recomputes
 * that detail's text and drops the caches that contain it. Dropping a cache announces the key, and
 * the next read builds the text again from the stored details. Binding has to come before
 * recomputing, because most details are read from the objects that binding picked.
 */
#include "CVLMediaItemSettingsSummary.h"

#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Texts.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLPlaybackParams.h"
#include "EqualizerController.h"
#include "KeyWatch.h"
#include "ManagedObject.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NSObject_CVLObserving.h"
#include "NotificationCenter.h"

#include <QFontDatabase>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using playbacktexts::text;

// ---- the text ----

CVLSettingsSummaryText::CVLSettingsSummaryText(QList<Run> runs, QColor color) : m_runs(std::move(runs)), m_color(color)
{
}

// Tabs and line breaks are part of the runs' own text, so they come out here unchanged; fonts,
// colour and indents are lost.
QString CVLSettingsSummaryText::plainText() const
{
    QString out;
    for (const Run &run : m_runs)
        out += run.text;
    return out;
}

// The same words in another colour count as a different text, so setSettingsSummary announces a
// change of colour alone.
bool CVLSettingsSummaryText::isEqual(const CVLSettingsSummaryText &other) const
{
    return m_color == other.m_color && m_runs == other.m_runs;
}

// Sublabels are drawn in this font too: layInto tells only values from everything else.
QFont CVLSettingsSummaryText::labelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    return font;
}

QFont CVLSettingsSummaryText::valueFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13);
    font.setBold(true);
    return font;
}

namespace {

// Only a heading gets the negative indent, which cancels the left margin, so its first line starts
// at 0 while its wrapped lines start at kTabStop. A paragraph started by a sublabel or value has
// indent 0 and starts at kTabStop throughout.
QTextBlockFormat paragraphFor(CVLSettingsSummaryText::RunKind kind)
{
    QTextBlockFormat format;
    // A fixed height keeps the lines evenly spaced although 11 point labels and 13 point bold
    // values share them.
    format.setLineHeight(CVLSettingsSummaryText::kLineHeight, QTextBlockFormat::FixedHeight);
    format.setTabPositions({QTextOption::Tab(CVLSettingsSummaryText::kTabStop, QTextOption::LeftTab)});
    // Every line but a label's first starts at the head indent, so the lines
    // of a block align with its first value.
    format.setLeftMargin(CVLSettingsSummaryText::kTabStop);
    format.setTextIndent(kind == CVLSettingsSummaryText::RunKind::Label ? -CVLSettingsSummaryText::kTabStop : 0);
    return format;
}

} // namespace

// Replaces whatever the document held. Line breaks inside the runs become paragraphs, and each
// stretch of text is inserted with its own character format, so one paragraph can mix labels and
// values.
void CVLSettingsSummaryText::layInto(QTextDocument &document) const
{
    document.clear();
    document.setDocumentMargin(0);
    QTextCharFormat label, value;
    label.setFont(labelFont());
    label.setForeground(m_color);
    value.setFont(valueFont());
    value.setForeground(m_color);
    QTextCursor cursor(&document);
    // A paragraph takes the style of the run that starts it.
    bool paragraphStarts = true;
    for (const Run &run : m_runs) {
        const QTextCharFormat &format = run.kind == RunKind::Value ? value : label;
        // A run such as "\nHeading: \t" splits into an empty piece and "Heading: \t". The empty
        // piece adds nothing to the paragraph before, then a new block is opened and the heading
        // starts it.
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                cursor.insertBlock();
                paragraphStarts = true;
            }
            // An empty piece must not settle the paragraph's style: paragraphStarts stays set
            // until real text arrives, so the run that supplies that text decides the indent.
            if (lines[i].isEmpty())
                continue;
            if (paragraphStarts) {
                // insertBlock carries the previous block's format over, so each paragraph sets its
                // own; otherwise an equalizer line below a heading would inherit the heading's
                // negative indent.
                cursor.setBlockFormat(paragraphFor(run.kind));
                paragraphStarts = false;
            }
            cursor.insertText(lines[i], format);
        }
    }
}

// ---- the summary ----

namespace {

// Value texts: no control name, full units.
QString valueText(int type, float value, int option = 0)
{
    return CVLPlaybackParams::stringForParamType(type, value, false, 0, CVLUnitsStyleFull, option);
}

QString basicName(int type, int option = 0)
{
    return CVLPlaybackParams::controlNameWithStyle(CVLControlNameStyleBasic, type, option);
}

// Parameter types of the value texts.
constexpr int kTempo = 0, kPitch = 1, kFilePan = 3, kLinePan = 5, kFileGainDb = 8, kLineGainDb = 9;

// "%@%@: " with the separator only after something was written.
QString joined(const QString &separator, bool first, const QString &label)
{
    // With separator ", " and label "X" this gives "X: " when first is true and ", X: " when it is
    // false.
    return (first ? QString() : separator) + label + QStringLiteral(": ");
}

} // namespace

// The fixed labels are looked up once and kept for the object's life. The two pan labels are not
// among them: they depend on the pan mode, so update() sets them along with the pan values. The
// gain label serves both the music and the input section.
CVLMediaItemSettingsSummary::CVLMediaItemSettingsSummary()
{
    m_equalizerLabel = text(QStringLiteral("Equalizer"));
    m_tempoLabel = basicName(kTempo);
    m_pitchLabel = basicName(kPitch);
    m_gainLabel = basicName(kFileGainDb);
    m_effectsLabel = text(QStringLiteral("Effects"));
    m_stereoSeparationLabel = text(QStringLiteral("Trimfit"));
    m_musicHeading = text(QStringLiteral("Music"));
    m_inputHeading = text(QStringLiteral("Fusebox"));
    // The switch may be posted on any thread; the handler only queues work.
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const pf::Notification &notification) { enabledParameterChangeNotification(notification.userInfo); },
        CVLModelEffectParameter::kEnableChangeNotification);
}

CVLMediaItemSettingsSummary::~CVLMediaItemSettingsSummary()
{
    // The notification handler holds a bare this, so it has to be unregistered before the object
    // goes away. The detail watches are shared and outlive every summary, so this one must also
    // leave them, which clearMildKVOs does.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    clearMildKVOs();
    for (auto *kvo : {&m_currentItemKvo, &m_globalsKvo})
        if (*kvo)
            (*kvo)->removeObservation();
}

const pf::KeyTable &CVLMediaItemSettingsSummary::classKeyTable()
{
    using C = CVLMediaItemSettingsSummary;
    // Built on the first call and then shared by all instances. It extends the base class's table,
    // so keys known there stay reachable by name.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("playbackController", &C::playbackController, &C::setPlaybackController)
            .add("configData", &C::configData, &C::setConfigData)
            .add("mild", &C::mild, &C::setMild)
            .add(kSettingsSummaryKey, &C::settingsSummary, &C::setSettingsSummary)
            .add(kInputSettingsSummaryKey, &C::inputSettingsSummary, &C::setInputSettingsSummary);
    return table;
}

// The setters of the two summary keys announce by themselves, and only when the text really
// changes. Automatic announcing on top would report each change twice and also report calls that
// change nothing.
bool CVLMediaItemSettingsSummary::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == kSettingsSummaryKey || key == kInputSettingsSummaryKey)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

// The old observation is removed before the controller is replaced, so a late change of the old
// one's current song cannot trigger a rebind. The setter itself picks no new objects: that happens
// in setupMildKVOs, run by setMild or by a rebind.
void CVLMediaItemSettingsSummary::setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
{
    if (m_currentItemKvo)
        m_currentItemKvo->removeObservation();
    m_currentItemKvo.reset();
    willChangeValueForKey(u"playbackController");
    m_controller = controller;
    didChangeValueForKey(u"playbackController");
    if (!controller)
        return;
    // The callback holds the summary weakly, so observing does not keep it alive. The summary must
    // already be owned by a shared_ptr here: otherwise weak_from_this gives an empty pointer and
    // the callback does nothing.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_currentItemKvo = CVLKeyValueObserver::addKvoWithObject(
        controller, this, AudioPlaybackController::Keys::currentItemLocalData, 0,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto self = std::static_pointer_cast<CVLMediaItemSettingsSummary>(weak.lock()))
                self->rebindOnSongQueue();
        });
}

// The configuration is watched for its global switches, which can change which parameter objects
// are in force. When one flips, the summary has to follow other objects, not just read new values
// from the old ones.
void CVLMediaItemSettingsSummary::setConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    if (m_globalsKvo)
        m_globalsKvo->removeObservation();
    m_globalsKvo.reset();
    willChangeValueForKey(u"configData");
    m_config = config;
    didChangeValueForKey(u"configData");
    if (!config)
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_globalsKvo = CVLKeyValueObserver::addKvoWithObject(
        config, this,
        QStringList{CVLConfigData::Keys::globalTempoPitch, CVLConfigData::Keys::globalGainPan,
                    CVLConfigData::Keys::globalLineEQ, CVLConfigData::Keys::globalLinePanMode,
                    CVLConfigData::Keys::globalPlaybackEQ, CVLConfigData::Keys::globalPlaybackGainPan,
                    CVLConfigData::Keys::globalPlaybackPanMode},
        0, [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto self = std::static_pointer_cast<CVLMediaItemSettingsSummary>(weak.lock()))
                self->rebindOnSongQueue();
        });
}

// Only the observations move: the tempo and music-gain texts are recomputed
// at once (their observations start with the current value), the others when
// their values next change.
void CVLMediaItemSettingsSummary::rebindOnSongQueue()
{
    // Without a song there is no queue to run on, so a rebind is skipped; the next setMild binds
    // anyway.
    if (!m_mild)
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The block reads m_mild when it runs, not when it is queued, so it binds the song set at that
    // moment. A summary destroyed in between is skipped.
    NSObject_CVLObserving::cvlPerformBlock(m_mild.get(), [weak] {
        if (auto self = std::static_pointer_cast<CVLMediaItemSettingsSummary>(weak.lock()))
            self->setupMildKVOs();
    });
}

// Songs are compared by identity, so setting the same object again neither rebinds nor recomputes.
// For another song the order matters: setupMildKVOs first picks the parameter and equalizer
// objects that updateDetails then reads.
void CVLMediaItemSettingsSummary::setMild(const std::shared_ptr<CVLMediaItemLocalData> &mild)
{
    if (mild == m_mild)
        return;
    willChangeValueForKey(u"mild");
    m_mild = mild;
    didChangeValueForKey(u"mild");
    setupMildKVOs();
    updateDetails();
}

// Picks the object behind each detail, then moves the watches to them. All picks are stored before
// the first observe call, because observe may run update() at once and update() reads those
// members.
void CVLMediaItemSettingsSummary::setupMildKVOs()
{
    const auto controller = m_controller.lock();
    // Also true when a controller has no current song and the summary has none either; the
    // controller's objects are then shown. If song A plays and the summary stands for song B, this
    // is false and B's own settings are used.
    const bool current = controller && controller->currentItemLocalData() == m_mild;
    if (current || (!controller && !m_mild)) {
        // The objects in force: global or the song's, as the switches decide.
        const auto inputEq = controller ? controller->inputEqController() : nullptr;
        const auto mediaEq = controller ? controller->mediaEqController() : nullptr;
        m_inputGainParams = controller ? controller->inputGainPlaybackParams() : nullptr;
        m_inputPanParams = controller ? controller->inputPanPlaybackParams() : nullptr;
        m_inputEqData = inputEq ? inputEq->equalizerData() : nullptr;
        m_mediaGainParams = controller ? controller->mediaGainPlaybackParams() : nullptr;
        m_mediaPanParams = controller ? controller->mediaPanPlaybackParams() : nullptr;
        m_mediaEqData = mediaEq ? mediaEq->equalizerData() : nullptr;
        m_tempoParams = controller ? controller->tempoPlaybackParams() : nullptr;
        m_pitchParams = controller ? controller->pitchPlaybackParams() : nullptr;
        m_stereoSeparationParams = controller ? controller->stereoSeparationPlaybackParams() : nullptr;
    } else {
        // A song that is not playing (the Get Info window's) reads its own.
        const Params own = m_mild ? m_mild->playbackParams() : nullptr;
        // One parameter set fills all seven roles here, yet each detail still joins its own watch,
        // so a tempo change recomputes the tempo text alone.
        m_inputGainParams = m_inputPanParams = m_mediaGainParams = m_mediaPanParams = m_tempoParams = m_pitchParams =
            m_stereoSeparationParams = own;
        m_inputEqData = m_mild ? m_mild->lineEQ() : nullptr;
        m_mediaEqData = m_mild ? m_mild->playbackEQ() : nullptr;
    }
    // Effects come from the song in both cases, so they have no picked member: update() reads them
    // from the song again.
    observe(Detail::InputEffects, m_mild ? m_mild->inputEffects() : nullptr);
    observe(Detail::MediaEffects, m_mild ? m_mild->mediaEffects() : nullptr);
    observe(Detail::StereoSeparation, m_mild ? m_mild->playbackParams() : nullptr);
    observe(Detail::InputEq, m_inputEqData);
    observe(Detail::InputGain, m_inputGainParams);
    observe(Detail::InputPan, m_inputPanParams);
    observe(Detail::MediaEq, m_mediaEqData);
    // The flag asks for an immediate recompute, but it takes effect only if the object differs
    // from the one already followed.
    observe(Detail::MediaGain, m_mediaGainParams, true);
    observe(Detail::MediaPan, m_mediaPanParams);
    observe(Detail::Tempo, m_tempoParams, true);
    observe(Detail::Pitch, m_pitchParams);
}

// One watch per detail, shared by every summary: a song switch moves a
// summary's entries instead of registering a dozen observations anew.
pf::KeyWatch &CVLMediaItemSettingsSummary::detailWatch(Detail detail)
{
    using Watches = std::array<std::shared_ptr<pf::KeyWatch>, std::size_t(Detail::Count)>;
    // Made once, one watch per value of Detail before Count, with the enum value as the index. The
    // handler learns the detail from its capture and the summary from the observer argument, which
    // is what lets many summaries share a watch.
    static const Watches watches = [] {
        const QStringList eqKeys{CVLEqualizerData::Keys::equalizerFilters, CVLEqualizerData::Keys::presetBasis,
                                 CVLEqualizerData::Keys::presetMatches, CVLEqualizerData::Keys::bypass};
        const QStringList effectKeys{CVLModelEffectList::Keys::effects};
        using P = CVLPlaybackParams::Keys;
        const auto keysOf = [&](Detail d) -> QStringList {
            switch (d) {
            case Detail::InputEffects:
            case Detail::MediaEffects:
                return effectKeys;
            case Detail::InputEq:
            case Detail::MediaEq:
                return eqKeys;
            case Detail::InputGain:
                return {P::lineGain};
            case Detail::InputPan:
                // Two keys, because the mode shapes both the value text and the label: a change of
                // either has to recompute the detail.
                return {P::linePanModeCombined, P::linePan};
            case Detail::MediaGain:
                return {P::fileGain};
            case Detail::MediaPan:
                return {P::filePanModeCombined, P::filePan};
            case Detail::Tempo:
                return {P::tempo};
            case Detail::Pitch:
                return {P::pitch};
            case Detail::StereoSeparation:
                return {P::stereoSeparationBypass};
            case Detail::Count:
                break;
            }
            return {};
        };
        Watches made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const auto d = Detail(i);
            made[i] = pf::KeyWatch::create(keysOf(d), [d](pf::Object &, const QString &, pf::Object &observer) {
                // Only summaries join these watches.
                static_cast<CVLMediaItemSettingsSummary &>(observer).update(d);
            });
        }
        return made;
    }();
    return *watches[std::size_t(detail)];
}

// An object still in force (a global set across songs, the song's own on a
// rebind) stays followed: its text already stands for it. A new song
// recomputes every text, and a rebind changes no value of an object it keeps.
void CVLMediaItemSettingsSummary::observe(Detail detail, const pf::ObjectRef &object, bool initial)
{
    pf::ObjectRef &followed = m_followed[std::size_t(detail)];
    if (followed && object && followed == object)
        return;
    // The slot still owns the old object at this point, so there is a live object to detach from;
    // only then is it overwritten.
    if (followed)
        detailWatch(detail).detach(*followed, *this);
    followed = object;
    if (!object)
        return;
    detailWatch(detail).attach(*object, *this);
    if (!initial)
        return;
    // Taken on the object's queue, as a change would be; a deleted object, or
    // one in no context, has nothing to show.
    if (auto *stored = dynamic_cast<pf::ManagedObject *>(object.get()))
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*stored, [&] { update(detail); });
    else
        update(detail);
}

// Each slot is emptied as its watch is left, so a second call finds nothing to detach and a later
// observe attaches afresh. The picked parameter and equalizer objects stay as they are.
void CVLMediaItemSettingsSummary::clearMildKVOs()
{
    for (std::size_t i = 0; i < m_followed.size(); ++i)
        if (const pf::ObjectRef followed = std::exchange(m_followed[i], nullptr))
            detailWatch(Detail(i)).detach(*followed, *this);
}

// Without a song there is no queue to go to, so the details are recomputed at once on the calling
// thread. With one, the work is handed to the song's queue and skipped if the summary is gone by
// then.
void CVLMediaItemSettingsSummary::updateDetails()
{
    if (!m_mild) {
        doUpdateDetails();
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    NSObject_CVLObserving::cvlPerformBlock(m_mild.get(), [weak] {
        if (auto self = std::static_pointer_cast<CVLMediaItemSettingsSummary>(weak.lock()))
            self->doUpdateDetails();
    });
}

// Names every detail except Count. A new detail needs an entry here as well as keys in
// detailWatch, an observe call in setupMildKVOs and a case in update().
void CVLMediaItemSettingsSummary::doUpdateDetails()
{
    for (Detail detail : {Detail::InputEffects, Detail::MediaEffects, Detail::InputEq, Detail::MediaEq,
                          Detail::InputGain, Detail::InputPan, Detail::MediaGain, Detail::MediaPan, Detail::Tempo,
                          Detail::Pitch, Detail::StereoSeparation})
        update(detail);
}

// Recomputes one detail's stored text from its object. A nil QString means there is nothing to
// show, and the builders leave out most such entries; an empty but non-nil text still gets its
// label. The caches are dropped afterwards even if the new text equals the old one.
void CVLMediaItemSettingsSummary::update(Detail detail)
{
    const auto &song = m_mild;
    // Only the equalizer texts need the configuration (for the presets' names).
    const auto config = [&song] { return song ? song->configData() : nullptr; };
    // A missing input parameter object reads as 0.
    const auto params = [](const Params &p, auto read) { return p ? read(*p) : decltype(read(*p))(0); };
    switch (detail) {
    case Detail::InputEffects:
        m_inputEffectsDetails = song && song->inputEffects() ? song->inputEffects()->settingsDetails() : QString();
        break;
    case Detail::MediaEffects:
        m_mediaEffectsDetails = song && song->mediaEffects() ? song->mediaEffects()->settingsDetails() : QString();
        break;
    case Detail::InputEq:
        // The configuration comes from the song shown, not from m_config, which serves only the
        // watch on the global switches. With no song, a null configuration is passed.
        m_inputEqDetails = m_inputEqData ? m_inputEqData->settingsDetailsWithConfigData(config().get()) : QString();
        break;
    case Detail::MediaEq:
        m_mediaEqDetails = m_mediaEqData ? m_mediaEqData->settingsDetailsWithConfigData(config().get()) : QString();
        break;
    case Detail::InputGain:
        // Unlike the music gain, this needs no song: without a parameter object the text is made
        // for 0 instead of being left nil.
        m_inputGainDetails = valueText(
            kLineGainDb, params(m_inputGainParams, [](CVLPlaybackParams &p) { return p.lineGainDbAsFloat(); }));
        break;
    case Detail::InputPan: {
        // The mode is read first, since it selects both the form of the value and the label.
        // Without a parameter object, mode 0 and pan 0 are used.
        const uint mode = params(m_inputPanParams, [](CVLPlaybackParams &p) { return p.linePanModeAsEnum(); });
        m_inputPanDetails = valueText(
            kLinePan, params(m_inputPanParams, [](CVLPlaybackParams &p) { return p.linePanAsFloat(); }), int(mode));
        m_inputPanLabel = basicName(kLinePan, int(mode));
        break;
    }
    case Detail::MediaGain:
        m_mediaGainDetails =
            song && m_mediaGainParams ? valueText(kFileGainDb, m_mediaGainParams->fileGainDbAsFloat()) : QString();
        break;
    case Detail::MediaPan:
        if (song && m_mediaPanParams) {
            const int mode = int(m_mediaPanParams->filePanModeAsEnum());
            m_mediaPanDetails = valueText(kFilePan, m_mediaPanParams->filePanAsFloat(), mode);
            m_mediaPanLabel = basicName(kFilePan, mode);
        } else {
            // Value and label are cleared together, so no label of an earlier mode is left behind.
            m_mediaPanDetails = m_mediaPanLabel = QString();
        }
        break;
    case Detail::Tempo:
        m_tempoDetails = song && m_tempoParams ? valueText(kTempo, m_tempoParams->tempoAsFloat()) : QString();
        break;
    case Detail::Pitch:
        m_pitchDetails = song && m_pitchParams ? valueText(kPitch, m_pitchParams->pitchAsFloat()) : QString();
        break;
    case Detail::StereoSeparation:
        // Cleared first, so that without a song or parameter set the detail stays nil and its line
        // is left out.
        m_stereoSeparationDetails = QString();
        if (song && m_stereoSeparationParams)
            m_stereoSeparationDetails = m_stereoSeparationParams->stereoSeparationBypassAsBool()
                                            ? text(QStringLiteral("Bypassed"))
                                            : text(QStringLiteral("Active"));
        break;
    case Detail::Count:
        break;
    }
    staleAfter(detail);
}

// The main summary contains the input section too, so any detail makes it stale. The input text is
// dropped only for the four details it is built from: a tempo change leaves it cached and
// unannounced.
void CVLMediaItemSettingsSummary::staleAfter(Detail detail)
{
    setSettingsSummary(nullptr);
    if (detail == Detail::InputEffects || detail == Detail::InputEq || detail == Detail::InputGain ||
        detail == Detail::InputPan)
        setInputSettingsSummary(QString());
}

// The music list is matched as well as the input list, so that the music
// effects text never shows a switch as it was before.
void CVLMediaItemSettingsSummary::enabledParameterChangeNotification(const QVariantMap &userInfo)
{
    if (!m_mild)
        return;
    const pf::ObjectRef list = pf::objectFromVariant(userInfo.value(QStringLiteral("list")));
    if (!list)
        return;
    // Both ends are held weakly, so queued work keeps neither the summary nor the list alive. The
    // song is checked again inside the block because it may have been cleared or replaced since.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    std::weak_ptr<pf::Object> weakList = list;
    NSObject_CVLObserving::cvlPerformBlock(m_mild.get(), [weak, weakList] {
        const auto self = std::static_pointer_cast<CVLMediaItemSettingsSummary>(weak.lock());
        const auto changed = weakList.lock();
        if (!self || !changed || !self->m_mild)
            return;
        if (changed == self->m_mild->inputEffects())
            self->update(Detail::InputEffects);
        else if (changed == self->m_mild->mediaEffects())
            self->update(Detail::MediaEffects);
    });
}

// ---- the texts ----

CVLMediaItemSettingsSummary::Text CVLMediaItemSettingsSummary::settingsSummary() const
{
    if (!m_settingsSummary)
        m_settingsSummary = buildSettingsSummary();
    return m_settingsSummary;
}

QString CVLMediaItemSettingsSummary::inputSettingsSummary() const
{
    // The test is for nil, not for empty: a finished text can be empty when no input detail is
    // set, and must not be rebuilt on each read.
    if (m_inputSettingsSummary.isNull())
        m_inputSettingsSummary = buildInputSettingsSummary();
    return m_inputSettingsSummary;
}

// Lays out the music section, then the input section if it has something to show. Tempo and pitch
// are written even when their details are nil; the later entries appear only with a non-nil
// detail.
CVLMediaItemSettingsSummary::Text CVLMediaItemSettingsSummary::buildSettingsSummary() const
{
    using Kind = CVLSettingsSummaryText::RunKind;
    QList<CVLSettingsSummaryText::Run> runs;
    const auto add = [&](const QString &label, const QString &value) {
        runs.append({label, Kind::Sublabel});
        runs.append({value, Kind::Value});
    };
    runs.append({m_musicHeading + QStringLiteral(": \t"), Kind::Label});
    add(m_tempoLabel + QStringLiteral(": "), m_tempoDetails);
    add(QStringLiteral(", ") + m_pitchLabel + QStringLiteral(": "), m_pitchDetails);
    // Nothing written after the pitch yet: the next line needs no separator.
    bool first = true;
    // The gain brings its own line break, so it always starts a new line. Clearing first then
    // makes the pan follow it on that line after ", ".
    if (!m_mediaGainDetails.isNull()) {
        add(QStringLiteral("\n") + m_gainLabel + QStringLiteral(": "), m_mediaGainDetails);
        first = false;
    }
    const auto line = [&](const QString &separator, const QString &label, const QString &details) {
        if (details.isNull())
            return;
        add(joined(separator, first, label), details);
        first = false;
    };
    line(QStringLiteral(", "), m_mediaPanLabel, m_mediaPanDetails);
    line(QStringLiteral("\n"), m_equalizerLabel, m_mediaEqDetails);
    line(QStringLiteral("\n"), m_stereoSeparationLabel, m_stereoSeparationDetails);
    line(QStringLiteral("\n"), m_effectsLabel, m_mediaEffectsDetails);
    // The input heading is written only if at least one of its four details will follow it.
    if (!m_inputGainDetails.isNull() || !m_inputPanDetails.isNull() || !m_inputEqDetails.isNull() ||
        !m_inputEffectsDetails.isNull()) {
        runs.append({QStringLiteral("\n") + m_inputHeading + QStringLiteral(": \t"), Kind::Label});
        // The heading already ends in a tab, so the entry after it takes no separator, whichever
        // of the four comes first.
        first = true;
        line(QString(), m_gainLabel, m_inputGainDetails);
        line(QStringLiteral(", "), m_inputPanLabel, m_inputPanDetails);
        line(QStringLiteral("\n"), m_equalizerLabel, m_inputEqDetails);
        line(QStringLiteral("\n"), m_effectsLabel, m_inputEffectsDetails);
    }
    return std::make_shared<CVLSettingsSummaryText>(std::move(runs), m_summaryColor);
}

// Keeps everything on one line: unlike in the main summary, the equalizer and effects are also set
// off by ", ". With gain G and effects E set and the other two nil, the result is the gain label,
// ": G, ", the effects label and ": E".
QString CVLMediaItemSettingsSummary::buildInputSettingsSummary() const
{
    QString out = QStringLiteral(""); // empty, not nil: a built cache
    bool first = true;
    const auto append = [&](const QString &label, const QString &details) {
        if (details.isNull())
            return;
        out += joined(QStringLiteral(", "), first, label) + details;
        first = false;
    };
    append(m_gainLabel, m_inputGainDetails);
    append(m_inputPanLabel, m_inputPanDetails);
    append(m_equalizerLabel, m_inputEqDetails);
    append(m_effectsLabel, m_inputEffectsDetails);
    return out;
}

// Does nothing if the text stays the same, by identity or by content. When doUpdateDetails runs
// through eleven details, the first drops the cache and announces it; the rest are silent unless
// an observer reads, and so rebuilds, the text in between.
void CVLMediaItemSettingsSummary::setSettingsSummary(const Text &text)
{
    const bool same = (!text && !m_settingsSummary) ||
                      (text && m_settingsSummary && (text == m_settingsSummary || text->isEqual(*m_settingsSummary)));
    if (same)
        return;
    willChangeValueForKey(kSettingsSummaryKey);
    m_settingsSummary = text;
    didChangeValueForKey(kSettingsSummaryKey);
}

void CVLMediaItemSettingsSummary::setInputSettingsSummary(const QString &text)
{
    // Nil and a text differ; two nils, or two equal texts, do not.
    const bool same = text.isNull() ? m_inputSettingsSummary.isNull()
                                    : (!m_inputSettingsSummary.isNull() && text == m_inputSettingsSummary);
    if (same)
        return;
    willChangeValueForKey(kInputSettingsSummaryKey);
    m_inputSettingsSummary = text;
    didChangeValueForKey(kInputSettingsSummaryKey);
}
