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
#include <QToolButton>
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

QToolButton *textButton(const QString &title, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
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

// ---- top toolbar ----

MacTopToolbarViewController::MacTopToolbarViewController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback))
{
}

QToolButton *MacTopToolbarViewController::tunesButton()
{
    (void)view();
    return m_tunesButton;
}

QLabel *MacTopToolbarViewController::titleField()
{
    (void)view();
    return m_title;
}

QToolButton *MacTopToolbarViewController::modeButton(int mode)
{
    (void)view();
    return mode >= 0 && mode < 4 ? m_modeButtons[mode].data() : nullptr;
}

QWidget *MacTopToolbarViewController::buildView()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("topToolbar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    m_tunesButton = textButton(text("Songs"), text("Show the song list"), bar);
    m_tunesButton->setObjectName(QStringLiteral("tunesButton"));
    m_tunesButton->setCheckable(true);
    layout->addWidget(m_tunesButton);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("songTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAccessibleName(text("Song title"));
    m_title->setText(text("No Song Selected"));
    // A long title shortens rather than widening the window.
    m_title->setMinimumWidth(1);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_title, 1);
    const struct {
        const char *title, *accessibleName, *objectName;
    } modes[4] = {{"Waveform", "Show the waveform", "waveformButton"},
                  {"EQ", "Show the equalizer", "eqButton"},
                  {"Trimfit", "Show Trimfit", "stereoSeparationButton"},
                  {"Lyrics", "Show the lyrics", "lyricsButton"}};
    for (int mode = 0; mode < 4; ++mode) {
        m_modeButtons[mode] = textButton(text(modes[mode].title), text(modes[mode].accessibleName), bar);
        m_modeButtons[mode]->setObjectName(QString::fromLatin1(modes[mode].objectName));
        m_modeButtons[mode]->setCheckable(true);
        layout->addWidget(m_modeButtons[mode]);
    }
    if (m_playback) {
        // The current song's title; its notes are the waveform's title bubble, not this strip's.
        QPointer<QLabel> title = m_title;
        m_kvo->addKvoWithObject(m_playback, this, QStringLiteral("currentItemLocalData"),
                                pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
                                CVLKVOBlockMethodMainAsync, nullptr,
                                [title](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object,
                                        const QVariantMap &) {
                                    auto playback = std::static_pointer_cast<AudioPlaybackController>(object);
                                    if (!title || !playback)
                                        return;
                                    const auto song = playback->currentItemLocalData();
                                    title->setText(song ? songValue(song, QStringLiteral("title")).toString()
                                                        : text("No Song Selected"));
                                });
    }
    return bar;
}

// ---- loop panel ----

BasicLoopPanelViewController::BasicLoopPanelViewController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback))
{
    setActionHandler(QStringLiteral("loopAButtonPressed:"), [this](const QVariant &s) { loopAButtonPressed(s); });
    setActionHandler(QStringLiteral("loopBButtonPressed:"), [this](const QVariant &s) { loopBButtonPressed(s); });
    setActionHandler(QStringLiteral("loopXButtonPressed:"), [this](const QVariant &s) { loopXButtonPressed(s); });
}

void BasicLoopPanelViewController::loopAButtonPressed(const QVariant &)
{
    if (m_playback)
        m_playback->loopAButtonAction();
}

void BasicLoopPanelViewController::loopBButtonPressed(const QVariant &)
{
    if (m_playback)
        m_playback->loopBButtonAction();
}

void BasicLoopPanelViewController::loopXButtonPressed(const QVariant &)
{
    if (m_playback)
        m_playback->loopXButtonAction();
}

QWidget *BasicLoopPanelViewController::buildView()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("loopPanel"));
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    struct Button {
        const char *title, *name, *object;
        void (BasicLoopPanelViewController::*press)(const QVariant &);
    };
    const Button buttons[] = {
        {"A", "Set loop start A", "loopAButton", &BasicLoopPanelViewController::loopAButtonPressed},
        {"B", "Set loop end B", "loopBButton", &BasicLoopPanelViewController::loopBButtonPressed},
        {"X", "Clear the loop", "loopXButton", &BasicLoopPanelViewController::loopXButtonPressed},
    };
    for (const Button &b : buttons) {
        auto *button = textButton(text(b.title), text(b.name), panel);
        button->setObjectName(QString::fromLatin1(b.object));
        const auto press = b.press;
        QObject::connect(button, &QToolButton::clicked, panel, [this, press] { (this->*press)(QVariant()); });
        layout->addWidget(button);
    }
    return panel;
}

// ---- bottom toolbar ----

MacBottomToolbarViewController::MacBottomToolbarViewController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(playback), m_loopPanel(std::make_shared<BasicLoopPanelViewController>(playback))
{
}

QAbstractButton *MacBottomToolbarViewController::playButton()
{
    (void)view();
    return m_playButton;
}

QWidget *MacBottomToolbarViewController::buildView()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomToolbar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *play = textButton(text("Play"), text("Play or pause"), bar);
    play->setObjectName(QStringLiteral("playButton"));
    play->setCheckable(true);
    m_playButton = play;
    QObject::connect(play, &QToolButton::clicked, bar, [this] {
        if (m_playback)
            m_playback->playOrStop();
        updatePlayButton();
    });
    layout->addWidget(play);
    layout->addStretch(1);
    layout->addWidget(m_loopPanel->view());
    if (m_playback) {
        std::weak_ptr<MacBottomToolbarViewController> weak =
            std::static_pointer_cast<MacBottomToolbarViewController>(shared_from_this());
        m_kvo->addKvoWithObject(m_playback, this, QStringList{QStringLiteral("playButtonState"), QStringLiteral("playPauseLabel")},
                                pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
                                CVLKVOBlockMethodMainAsync, nullptr,
                                [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                    if (auto self = weak.lock())
                                        self->updatePlayButton();
                                });
    }
    updatePlayButton();
    return bar;
}

void MacBottomToolbarViewController::updatePlayButton()
{
    if (!m_playButton)
        return;
    // States 7 and above: the song plays and the button offers the pause.
    const bool playing = m_playback && m_playback->playButtonState() >= 7;
    const QString label = m_playback ? m_playback->playPauseLabel() : QString();
    m_playButton->setText(!label.isEmpty() ? label : playing ? text("Pause") : text("Play"));
    m_playButton->setChecked(playing);
    m_playButton->setEnabled(m_playback && m_playback->currentItemLocalData() != nullptr);
}

// ---- strips ----

QWidget *MacScrubberWaveformViewController::buildView()
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("overviewStrip"));
    strip->setMinimumHeight(48);
    return strip;
}

QWidget *TempoPitchViewController::buildView()
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("tempoPitchStrip"));
    strip->setMinimumHeight(32);
    return strip;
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
        m_kvo->addKvoWithObject(m_playback, this, QStringLiteral("currentItemLocalData"),
                                pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
                                CVLKVOBlockMethodMainAsync, nullptr,
                                [field](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object,
                                        const QVariantMap &) {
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
    if (!m_browser)
        m_browser = std::make_shared<DozUduzoOutlineViewController>(m_library ? m_library() : nullptr);
    return m_browser;
}

std::shared_ptr<MacLyricsViewController> MacPractyxModeViewController::lyricsViewController()
{
    if (!m_lyrics)
        m_lyrics = std::make_shared<MacLyricsViewController>(m_playback);
    return m_lyrics;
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
    // Page 0: the library browser. Its songs page says how to add songs
    // until the song table comes.
    QWidget *browser = libraryBrowser()->view();
    stack->addWidget(browser);
    QWidget *tunesPage = libraryBrowser()->tabView()->widget(0);
    auto *tunesLayout = new QVBoxLayout(tunesPage);
    auto *placeholder = new QLabel(tunesPage);
    tunesLayout->addWidget(placeholder);
    placeholder->setObjectName(QStringLiteral("songListPlaceholder"));
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setWordWrap(true);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setMargin(24);
    placeholder->setText(text("To add songs, choose File > Open… or open audio files with Practyx."));
    m_placeholder = placeholder;
    // Pages 1–4: modes 0 (waveform), 1 (equalizer), 2 (stereo separation), 3 (lyrics).
    for (int mode = 0; mode < 3; ++mode) {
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
    m_stack->setCurrentIndex(page);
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
