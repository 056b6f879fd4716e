#include "ShellViewControllers.h"

#include "DozUduzoOutlineViewController.h"

#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "NSObject_CVLObserving.h"
#include "ShellTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using ShellTexts::text;

namespace {

// Reads a stored value of the song on its context's queue.
QVariant songValue(const AudioPlaybackController::Song &song, const QString &key)
{
    QVariant value;
    if (!song)
        return value;
    auto read = [&] { value = song->valueForKey(key).valueOr({}); };
    if (auto *stored = dynamic_cast<NSObject_CVLObserving::CVLObservingOverrides *>(song.get()))
        stored->cvlPerformBlockAndWait(read);
    else
        read();
    return value;
}

} // namespace

ShellViewController::~ShellViewController()
{
    m_kvo->removeAllKvos();
}

void ShellViewController::loadView()
{
    setView(buildView());
}

// ---- lyrics ----

MacLyricsViewController::MacLyricsViewController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback))
{
}

void MacLyricsViewController::scrollLyricsOnePageUp(bool up)
{
    (void)view();
    if (!m_text)
        return;
    QScrollBar *bar = m_text->verticalScrollBar();
    bar->setValue(bar->value() + (up ? -bar->pageStep() : bar->pageStep()));
}

QWidget *MacLyricsViewController::buildView()
{
    auto *lyrics = new QPlainTextEdit;
    lyrics->setObjectName(QStringLiteral("lyricsView"));
    lyrics->setReadOnly(true);
    lyrics->setAccessibleName(text("Lyrics"));
    lyrics->setPlaceholderText(text("This song has no lyrics."));
    m_text = lyrics;
    if (m_playback) {
        QPointer<QPlainTextEdit> field = lyrics;
        m_kvo->addKvoWithObject(
            m_playback, this, QStringLiteral("currentItemLocalData"),
            pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
            [field](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                auto playback = std::static_pointer_cast<AudioPlaybackController>(object);
                if (field && playback)
                    field->setPlainText(
                        songValue(playback->currentItemLocalData(), QStringLiteral("lyrics")).toString());
            });
    }
    return lyrics;
}

// ---- mode view ----

MacPractyxModeViewController::MacPractyxModeViewController(std::shared_ptr<AudioPlaybackController> playback,
                                                           LibraryGetter library)
    : m_playback(std::move(playback)), m_library(std::move(library))
{
}

std::shared_ptr<DozUduzoOutlineViewController> MacPractyxModeViewController::libraryBrowser()
{
    if (!m_browser) {
        m_browser = std::make_shared<DozUduzoOutlineViewController>(m_library ? m_library() : nullptr);
        m_browser->setAudioPlaybackController(m_playback);
    }
    return m_browser;
}

std::shared_ptr<MacLyricsViewController> MacPractyxModeViewController::lyricsViewController()
{
    if (!m_lyrics)
        m_lyrics = std::make_shared<MacLyricsViewController>(m_playback);
    return m_lyrics;
}

std::shared_ptr<MacZoomedWaveformViewController> MacPractyxModeViewController::zoomedWaveformViewController()
{
    if (!m_zoomed)
        m_zoomed = std::make_shared<MacZoomedWaveformViewController>(m_playback);
    return m_zoomed;
}

QLabel *MacPractyxModeViewController::songListPlaceholder()
{
    (void)view();
    return m_placeholder;
}

QWidget *MacPractyxModeViewController::buildView()
{
    auto *stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("modeView"));
    stack->setFocusPolicy(Qt::StrongFocus);
    m_stack = stack;
    // Page 0: the library browser with its song table.
    QWidget *browser = libraryBrowser()->view();
    stack->addWidget(browser);
    // Pages 1–4: modes 0 (waveform), 1 (equalizer), 2 (stereo separation), 3 (lyrics).
    stack->addWidget(zoomedWaveformViewController()->view());
    for (int mode = 1; mode < 3; ++mode) {
        auto *page = new QWidget(stack);
        page->setObjectName(QStringLiteral("modePage%1").arg(mode));
        stack->addWidget(page);
    }
    stack->addWidget(lyricsViewController()->view());
    return stack;
}

void MacPractyxModeViewController::showMode(int appMode, bool showTunesList)
{
    (void)view();
    if (!m_stack)
        return;
    // A mode outside the four shows the song list's page.
    const int page = showTunesList || appMode < 0 || appMode > 3 ? 0 : appMode + 1;
    const bool waveformWasShown = m_stack->currentIndex() == 1;
    m_stack->setCurrentIndex(page);
    // The zoomed waveform follows playback only while it shows.
    if (m_zoomed && waveformWasShown != (page == 1)) {
        if (page == 1)
            m_zoomed->showWaveFormViewAnimated(false);
        else
            m_zoomed->hideWaveFormViewAnimated(false);
    }
}

int MacPractyxModeViewController::shownPage() const
{
    return m_stack ? m_stack->currentIndex() : 0;
}

void MacPractyxModeViewController::encodeRestorableState(QVariantMap &state) const
{
    if (!m_browser)
        return;
    QVariantMap browser;
    m_browser->encodeRestorableState(browser);
    state.insert(QStringLiteral("libraryBrowser"), browser);
}

void MacPractyxModeViewController::restoreState(const QVariantMap &state)
{
    const QVariant browser = state.value(QStringLiteral("libraryBrowser"));
    if (browser.typeId() == QMetaType::QVariantMap)
        libraryBrowser()->restoreState(browser.toMap());
}

// ---- side bar ----

QWidget *DozUduzoAndMarksSideBarViewController::buildView()
{
    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("sideBar"));
    side->setMaximumWidth(0);
    return side;
}

void DozUduzoAndMarksSideBarViewController::setMarksVisible(bool visible, bool)
{
    m_marksVisible = visible;
}

void DozUduzoAndMarksSideBarViewController::setUpNextVisible(bool visible, bool)
{
    m_upNextVisible = visible;
}
