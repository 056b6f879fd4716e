/*
 * Builds a small form for tempo, pitch, gain and pan and keeps it bound to the parameter set of
 * whatever song is current. buildWidgets() makes the controls; loadView() sets the gain limits and
 * starts observing the playback controller. There the pan mode drives the caption, the default set
 * drives the knobs' default values, and the current song drives bindToSong(). Values then travel
 * through the bindings, so a song change swaps the bound object and leaves the controls in place.
 */
#include "MacSegueEditorViewController.h"

#include "AudioPlaybackController.h"
#include "CVLControlBindings.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "MainWindowViewsSupport.h"
#include "PanGainKnobSliders.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using MainWindowViewsSupport::text;

namespace {
namespace macsegueeditorviewcontroller {

using SegueEditor = MacSegueEditorViewController;

// Runs the reaction once with the present value and again on each change, so a caller needs no
// separate first set-up. The reaction gets the editor as an argument because the closure holds it
// weakly; a reaction that captured the editor itself would get round that.
void observePlayback(CVLKVOManager &kvo, const pf::ObjectRef &playback, const QString &key, SegueEditor *editor,
                     std::function<void(SegueEditor &, const QVariant &)> reaction)
{
    std::weak_ptr<pf::Object> weak = editor->weak_from_this();
    kvo.addKvoWithObject(
        playback, &kvo, key, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
        CVLKVOBlockMethodMainAsync, nullptr,
        [weak, reaction](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = std::static_pointer_cast<SegueEditor>(weak.lock()))
                reaction(*self, change.value(pf::kKeyValueChangeNewKey));
        });
}

// Drops the earlier binding before making the new one, so a null object leaves the control unbound
// instead of still tied to the previous song's set.
void bindValue(QWidget *widget, const QString &binding, const pf::ObjectRef &object, const QString &key)
{
    if (!widget)
        return;
    auto *bindings = CVLControlBindings::forWidget(widget);
    (void)bindings->unbind(binding); // nothing bound before is fine
    if (object)
        (void)bindings->bind(binding, object, key); // the standard bindings take every key
}

} // namespace macsegueeditorviewcontroller
} // namespace

using namespace macsegueeditorviewcontroller;

MacSegueEditorViewController::MacSegueEditorViewController() : m_kvo(std::make_shared<CVLKVOManager>()) {}

MacSegueEditorViewController::MacSegueEditorViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback)), m_kvo(std::make_shared<CVLKVOManager>())
{
}

MacSegueEditorViewController::~MacSegueEditorViewController()
{
    // Ends the observations of the playback controller, which can outlive this pane.
    m_kvo->removeAllKvos();
}

void MacSegueEditorViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("segueEditorView"));
    auto *layout = new QVBoxLayout(view);
    m_segueBox = new QGroupBox(text("Segue Initial Values"), view);
    m_segueBox->setObjectName(QStringLiteral("segueBox"));
    auto *grid = new QGridLayout(m_segueBox);
    m_tempoFormatter = std::make_shared<CVLTempoFormatter>();
    m_pitchFormatter = std::make_shared<CVLPitchFormatter>();
    m_panFormatter = std::make_shared<CVLPanFormatter>();
    m_tempoField = new QLineEdit(m_segueBox);
    m_tempoField->setObjectName(QStringLiteral("tempoTextField"));
    m_tempoField->setAccessibleName(text("Tempo"));
    m_pitchField = new QLineEdit(m_segueBox);
    m_pitchField->setObjectName(QStringLiteral("pitchTextField"));
    m_pitchField->setAccessibleName(text("Pitch"));
    // Attached before loadView() binds the fields, so the first bound number already passes
    // through its formatter.
    CVLControlBindings::forWidget(m_tempoField)->setFormatter(m_tempoFormatter);
    CVLControlBindings::forWidget(m_pitchField)->setFormatter(m_pitchFormatter);
    m_musicGain = new GainKnobSlider(m_segueBox);
    m_musicGain->setObjectName(QStringLiteral("musicGainKnobSlider"));
    m_musicGain->setAccessibleName(text("Gain"));
    m_musicPan = new PanKnobSlider(m_segueBox);
    m_musicPan->setObjectName(QStringLiteral("musicPanKnobSlider"));
    // Pan has a fixed range; the gain limits come from the playback controller and are set in
    // loadView().
    m_musicPan->setMinValue(-1);
    m_musicPan->setMaxValue(1);
    m_panCaption = new QLabel(m_segueBox);
    m_panCaption->setObjectName(QStringLiteral("panLabel"));
    grid->addWidget(new QLabel(text("Tempo"), m_segueBox), 0, 0);
    grid->addWidget(m_tempoField, 0, 1);
    grid->addWidget(new QLabel(text("Pitch"), m_segueBox), 1, 0);
    grid->addWidget(m_pitchField, 1, 1);
    grid->addWidget(new QLabel(text("Gain"), m_segueBox), 2, 0);
    grid->addWidget(m_musicGain, 2, 1);
    grid->addWidget(m_panCaption, 3, 0);
    grid->addWidget(m_musicPan, 3, 1);
    layout->addWidget(m_segueBox);
    layout->addStretch(1);
}

void MacSegueEditorViewController::loadView()
{
    // Must come first: the lines below use m_musicGain and m_panFormatter without a check, so the
    // widgets have to be built by then.
    MacAudioBaseViewController::loadView();
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    using Keys = AudioPlaybackController::Keys;
    const CVLPlaybackParamsRange gain = playback->gainRangeDb();
    m_musicGain->setMinValue(gain.minimum);
    m_musicGain->setMaxValue(gain.maximum);
    m_musicGain->setupRotation();
    (void)m_panFormatter->bind(QStringLiteral("option"), playback, Keys::mediaPanMode); // a known key
    observePlayback(*m_kvo, playback, Keys::mediaPanMode, this, [](SegueEditor &e, const QVariant &mode) {
        e.m_panLabel = CVLPlaybackParamsTexts::stringForPanMode(mode.toInt());
        if (e.m_panCaption)
            e.m_panCaption->setText(e.m_panLabel);
    });
    // Follows the default set as a whole, since replacing it would otherwise leave the knobs bound
    // to the old one. With no default set, the default bindings are just removed.
    observePlayback(*m_kvo, playback, Keys::defaultPlaybackParams, this, [](SegueEditor &e, const QVariant &) {
        const auto p = e.audioPlaybackController();
        const pf::ObjectRef defaults = p ? p->defaultPlaybackParams() : nullptr;
        bindValue(e.m_musicGain, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::fileGainDb);
        bindValue(e.m_musicPan, QStringLiteral("valueDefault"), defaults, CVLPlaybackParams::Keys::filePan);
    });
    // The values belong to the current song's Segue set.
    observePlayback(*m_kvo, playback, Keys::currentItemLocalData, this,
                    [](SegueEditor &e, const QVariant &) { e.bindToSong(); });
    // Applies a state that setEnabled() stored before the view existed.
    view()->setEnabled(m_enabled);
}

// A missing or deleted song leaves params null, which unbinds all four controls. The set is
// fetched in the song's own block, and the call waits because the block writes to a local that the
// bindings need straight afterwards.
void MacSegueEditorViewController::bindToSong()
{
    const auto playback = audioPlaybackController();
    const auto song = playback ? playback->currentItemLocalData() : nullptr;
    pf::ObjectRef params;
    if (song)
        song->cvlPerformBlockAndWait([&] {
            if (!song->isDeleted())
                params = song->segueParams();
        });
    bindValue(m_tempoField, QStringLiteral("value"), params, CVLPlaybackParams::Keys::tempo);
    bindValue(m_pitchField, QStringLiteral("value"), params, CVLPlaybackParams::Keys::pitch);
    bindValue(m_musicGain, QStringLiteral("value"), params, CVLPlaybackParams::Keys::fileGainDb);
    bindValue(m_musicPan, QStringLiteral("value"), params, CVLPlaybackParams::Keys::filePan);
}

void MacSegueEditorViewController::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (didLoadView())
        view()->setEnabled(enabled);
}
