/*
 * Shows the current song's lyrics in an editable view, writes edits back to the song and scrolls
 * with playback. A song change saves the pending edit and then loads the new text with the view's
 * signals blocked; typing marks the text unsaved and restarts a delay timer. The timeout, focus
 * loss, quitting, a song change and destruction all end in saveLyrics(). The popover's setting
 * controls write the user defaults and leave the view alone: an observer on those keys calls
 * applyStoredSettings(), which restyles the view and refreshes the popover.
 */
#include "MacLyricsViewController.h"

#include "AudioPlaybackController.h"
#include "CVLControllers.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "MainWindowViewsSupport.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <mutex>

using MainWindowViewsSupport::text;

namespace lyricsview {

std::shared_ptr<pf::UserDefaults> defaults()
{
    return pf::UserDefaults::standardUserDefaults();
}

QByteArray colorArchive(const QColor &color)
{
    // The colour is archived as text of the form #AARRGGBB, so its alpha survives.
    return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(color.name(QColor::HexArgb));
}

QColor storedColor(const QString &key, const QColor &fallback)
{
    const QColor color = NSUserDefaults_CVLEnhancements::cvlColorForKey(*defaults(), key);
    // A missing or unreadable colour comes back invalid and gives way to the fallback, so callers
    // get a usable colour.
    return color.isValid() ? color : fallback;
}

// A number stored as a number (or a text of one); anything else is no number.
std::optional<double> storedNumber(const QString &key)
{
    const QVariant value = defaults()->objectForKey(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        break;
    case QMetaType::QString: {
        bool ok = false;
        // Parsing follows the C locale whatever the user's language: " 14.5 " gives 14.5, while
        // "14,5" is no number.
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? std::optional(parsed) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

qsizetype longestLine(const QString &text)
{
    // For "ab\ncdef\n" the passes measure 2, 4 and then 0 for the empty rest after the last break,
    // so the result is 4. A text without a break is measured whole.
    qsizetype longest = 0, start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        longest = std::max(longest, (end < 0 ? text.size() : end) - start);
        if (end < 0)
            return longest;
        start = end + 1;
    }
}

// Tells the controller about focus loss of the text view.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QObject *parent, std::function<void()> lost) : QObject(parent), m_lost(std::move(lost)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The callback runs before the view handles the event. The base filter then returns false,
        // so the event still reaches the view.
        if (event->type() == QEvent::FocusOut && m_lost)
            m_lost();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_lost;
};

} // namespace lyricsview

// ---- defaults ----

int MacLyricsViewController::registerLyricDefaults()
{
    // Shared by all controllers: the first one registers, later calls skip the block, and the
    // count stays at 1.
    static std::once_flag once;
    static int registrations = 0;
    std::call_once(once, [] {
        const QVariantMap values{
            {kLyricMinFontSizeKey, kDefaultMinFontSize},
            {kLyricMaxFontSizeKey, kDefaultMaxFontSize},
            {kLyricFontSizeKey, kDefaultFontSize},
            {kLyricUseMonoSpaceFontKey, false},
            {kLyricsTextAlignmentKey, qint64(kDefaultAlignment)},
            {kLyricTextColorKey, lyricsview::colorArchive(Qt::black)},
            {kLyricBackgroundColorKey, lyricsview::colorArchive(Qt::white)},
            {kAutoScrollLyricsKey, true},
        };
        lyricsview::defaults()->registerDefaults(values);
        const auto &controller = UserDefaultsController::sharedUserDefaultsController();
        // The shared controller may hold initial values for other settings, so the lyric keys are
        // merged into them instead of replacing the map.
        QVariantMap initial = controller->initialValues();
        initial.insert(values);
        controller->setInitialValues(initial);
        ++registrations;
    });
    return registrations;
}

double MacLyricsViewController::storedFontSize()
{
    const double low = lyricsview::storedNumber(kLyricMinFontSizeKey).value_or(kDefaultMinFontSize);
    const double high = lyricsview::storedNumber(kLyricMaxFontSizeKey).value_or(kDefaultMaxFontSize);
    const double size = lyricsview::storedNumber(kLyricFontSizeKey).value_or(kDefaultFontSize);
    // A damaged range falls back to the default one.
    if (!(low >= 1 && low <= high && high <= 1000))
        return std::clamp(size, kDefaultMinFontSize, kDefaultMaxFontSize);
    return std::clamp(size, low, high);
}

QColor MacLyricsViewController::storedTextColor()
{
    return lyricsview::storedColor(kLyricTextColorKey, Qt::black);
}

QColor MacLyricsViewController::storedBackgroundColor()
{
    return lyricsview::storedColor(kLyricBackgroundColorKey, Qt::white);
}

bool MacLyricsViewController::storedBool(const QString &key, bool fallback)
{
    const QVariant value = lyricsview::defaults()->objectForKey(key);
    // A missing value has an invalid type and lands in the default branch, like a list or a map,
    // so the fallback applies and not a plain false.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return NSUserDefaults_CVLEnhancements::boolValue(value);
    default:
        return fallback;
    }
}

quint64 MacLyricsViewController::storedAlignment()
{
    const auto number = lyricsview::storedNumber(kLyricsTextAlignmentKey);
    // Converting a negative or too large double to an unsigned integer is undefined, hence the
    // bounds. As a double the upper one rounds up to 2^63, which still fits. Fractions are cut:
    // 2.7 gives 2.
    if (!number || *number < 0 || *number > double(std::numeric_limits<qint64>::max()))
        return kDefaultAlignment;
    return quint64(*number);
}

// ---- the controller ----

MacLyricsViewController::MacLyricsViewController(Playback playback) : MacAudioBaseViewController(std::move(playback))
{
    (void)registerLyricDefaults(); // the count is for tests
}

MacLyricsViewController::~MacLyricsViewController()
{
    // The order matters. Observation ends first, then the guard goes and takes the signal
    // connections with it, so nothing can call into a half-destroyed controller. The pending edit
    // is saved after that by a direct call, since the timer and focus signals no longer arrive.
    if (m_defaultsKvo)
        m_defaultsKvo->removeObservation();
    delete m_guard.data();
    saveLyrics();
    delete m_popover.data();
}

QPlainTextEdit *MacLyricsViewController::lyricsTextView()
{
    loadViewIfNeeded();
    return m_text;
}

QToolButton *MacLyricsViewController::settingsButton()
{
    loadViewIfNeeded();
    return m_settingsButton;
}

MacLyricsPreferencesViewController *MacLyricsViewController::lyricsPreferencesPopover()
{
    // Made on first request. applyStoredSettings() reads m_popover directly, so a settings change
    // does not create a popover nobody has opened.
    if (!m_popover)
        m_popover = new MacLyricsPreferencesViewController(this);
    return m_popover;
}

void MacLyricsViewController::buildWidgets(QWidget *view)
{
    view->setObjectName(QStringLiteral("lyricsModeView"));
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *textView = new QPlainTextEdit(view);
    textView->setObjectName(QStringLiteral("lyricsTextView"));
    textView->setAccessibleName(text("Lyrics"));
    textView->setPlaceholderText(text("This song has no lyrics."));
    textView->setFrameShape(QFrame::NoFrame);
    grid->addWidget(textView, 0, 0);
    m_text = textView;

    auto *button = new QToolButton(view);
    button->setObjectName(QStringLiteral("lyricsSettingsButton"));
    button->setText(text("Lyrics Settings"));
    button->setAccessibleName(text("Lyrics Settings"));
    button->setToolTip(text("Lyrics Settings"));
    button->setFocusPolicy(Qt::StrongFocus);
    // The button shares the grid cell with the text view and so floats over its lower right
    // corner. It is created second because later siblings are stacked on top.
    grid->addWidget(button, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    m_settingsButton = button;

    // Single shot and restarted by each edit, so the save comes kSaveDelayMs after the last
    // keystroke, not after the first.
    auto *timer = new QTimer(view);
    timer->setSingleShot(true);
    timer->setInterval(kSaveDelayMs);
    m_saveTimer = timer;
}

void MacLyricsViewController::loadView()
{
    // The base call must come first: the code below uses the text view, the button and the timer,
    // which buildWidgets() creates.
    MacAudioBaseViewController::loadView();
    m_fileLyricsNeedsUpdate = true;
    // Every connection to this controller lives in one object that the
    // controller deletes first, so the widgets' last signals reach nobody.
    auto *guard = new lyricsview::FocusWatcher(view(), [this] { saveLyrics(); });
    m_guard = guard;
    m_text->installEventFilter(guard);
    QObject::connect(m_text, &QPlainTextEdit::textChanged, guard, [this] { textDidChange(); });
    QObject::connect(m_settingsButton, &QToolButton::clicked, guard, [this] { settingsButtonClicked(); });
    QObject::connect(m_saveTimer, &QTimer::timeout, guard, [this] { saveLyrics(); });
    // At quit the edit is written before the library saves.
    if (auto *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, guard, [this] { saveLyrics(); });

    // The block is handed the controller as an argument and does not capture this, which is why it
    // casts back to the subclass.
    setMediaItemCurrentPositionChangeBlock(makeBlock<double>([](MacAudioBaseViewController &self, double position) {
        static_cast<MacLyricsViewController &>(self).scrollLyricsToTime(position);
    }));
    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>([](MacAudioBaseViewController &self, const Song &song) {
        auto &lyrics = static_cast<MacLyricsViewController &>(self);
        // The cached file text belongs to the previous song. It is only marked stale here and read
        // again at the first edit.
        lyrics.m_fileLyricsNeedsUpdate = true;
        lyrics.showLyricsOfSong(song);
    }));
    // Observing starts before the first read of the settings, so a change made in between is not
    // missed. The song already loaded is then shown by hand, as the block above reports changes.
    observeDefaults();
    applyStoredSettings();
    const auto playback = audioPlaybackController();
    showLyricsOfSong(playback ? playback->currentItemLocalData() : nullptr);
}

void MacLyricsViewController::observeDefaults()
{
    // The notice is delivered later on the main thread, possibly after the controller is gone. The
    // weak pointer lets such a late call do nothing and keeps the observer from owning the
    // controller.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_defaultsKvo = CVLKeyValueObserver::addKvoWithObject(
        lyricsview::defaults(), this,
        QStringList{kLyricFontSizeKey, kLyricMinFontSizeKey, kLyricMaxFontSizeKey, kLyricUseMonoSpaceFontKey,
                    kLyricsTextAlignmentKey, kLyricTextColorKey, kLyricBackgroundColorKey, kAutoScrollLyricsKey},
        0, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto self = std::static_pointer_cast<MacLyricsViewController>(weak.lock()))
                self->applyStoredSettings();
        });
}

void MacLyricsViewController::applyStoredSettings()
{
    if (!m_text)
        return;
    m_autoScrollLyrics = storedBool(kAutoScrollLyricsKey, true);
    // The size has to be set before the font family, because setLyricUseMonoSpaceFont() builds a
    // fresh font and carries over the point size it finds in the view.
    applyFontSize(storedFontSize());
    setLyricUseMonoSpaceFont(storedBool(kLyricUseMonoSpaceFontKey, false));
    setLyricsTextAlignment(storedAlignment());
    applyColors();
    if (m_popover)
        m_popover->refreshFromDefaults();
}

void MacLyricsViewController::applyFontSize(double size)
{
    QFont font = m_text->font();
    font.setPointSizeF(size);
    m_text->setFont(font);
}

void MacLyricsViewController::applyColors()
{
    // The text, the caret and both backgrounds follow the stored colours.
    QPalette palette = m_text->palette();
    const QColor foreground = storedTextColor(), background = storedBackgroundColor();
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    // The placeholder uses the text colour at about half opacity, alpha 128 of 255, so it stays
    // readable on whatever background is stored.
    palette.setColor(QPalette::PlaceholderText, QColor(foreground.red(), foreground.green(), foreground.blue(), 128));
    m_text->setPalette(palette);
    m_text->viewport()->setPalette(palette);
    m_text->setAutoFillBackground(true);
}

void MacLyricsViewController::setLyricUseMonoSpaceFont(bool on)
{
    m_lyricUseMonoSpaceFont = on;
    if (!m_text)
        return;
    // Qt reports -1 for a font whose size was set in pixels; the default size is used then.
    const double size = m_text->font().pointSizeF();
    QFont font = QFontDatabase::systemFont(on ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPointSizeF(size > 0 ? size : kDefaultFontSize);
    m_text->setFont(font);
}

void MacLyricsViewController::setLyricsTextAlignment(quint64 alignment)
{
    m_lyricsTextAlignment = alignment;
    // The values 0, 1 and 2 mean left, centre and right. Another number, say 4, is kept in
    // m_lyricsTextAlignment but leaves the shown alignment as it was.
    if (alignment <= 2)
        m_shownAlignment = alignment == 0 ? Qt::AlignLeft : alignment == 1 ? Qt::AlignHCenter : Qt::AlignRight;
    applyAlignment();
}

// Every paragraph, without counting as an edit.
void MacLyricsViewController::applyAlignment()
{
    if (!m_text)
        return;
    QTextOption option = m_text->document()->defaultTextOption();
    // Setting the option lays out the whole document again, so an unchanged alignment stops here.
    if (option.alignment() == m_shownAlignment)
        return;
    option.setAlignment(m_shownAlignment);
    m_text->document()->setDefaultTextOption(option);
}

// ---- the song's lyrics ----

QString MacLyricsViewController::lyricsFromFileForMild(const Song &song)
{
    const auto playback = audioPlaybackController();
    const auto library = playback ? playback->cvlMediaController() : nullptr;
    return library ? library->lyricsFromFileForMild(song) : QString();
}

void MacLyricsViewController::showLyricsOfSong(const Song &song)
{
    if (!m_text)
        return;
    // This must run before m_shownSong changes. saveLyrics() writes the view's text to the shown
    // song, so afterwards the old song's edit would land in the new one.
    saveLyrics();
    m_shownSong = song;
    const QString lyrics = MainWindowViewsSupport::songValue(song, CVLMediaItemLocalData::Keys::lyrics).toString();
    {
        // Without the blocker setPlainText() would fire textChanged, and merely showing a song
        // would mark it as edited and start a save.
        const QSignalBlocker quiet(m_text);
        // Wrapping a very long line takes minutes of layout: such text is
        // shown unwrapped (and scrolls sideways) instead.
        m_text->setLineWrapMode(lyricsview::longestLine(lyrics) > kLongestWrappedLine ? QPlainTextEdit::NoWrap
                                                                                      : QPlainTextEdit::WidgetWidth);
        m_text->setPlainText(lyrics);
    }
    // Without a song there is nowhere to save an edit, so typing is disabled.
    m_text->setReadOnly(!song);
    applyAlignment();
    m_text->verticalScrollBar()->setValue(0);
}

void MacLyricsViewController::reloadShownLyrics()
{
    // showLyricsOfSong() begins with a save, so an unsaved edit would be written over lyrics just
    // reloaded. A caller that reloads from the file must call saveLyrics() before that reload.
    m_fileLyricsNeedsUpdate = true;
    showLyricsOfSong(m_shownSong);
}

void MacLyricsViewController::updateFileLyrics()
{
    // textDidChange() comes here on every keystroke; the flag limits the library request to the
    // first one after a song change or reload.
    if (!m_fileLyricsNeedsUpdate)
        return;
    const QString lyrics = m_shownSong ? lyricsFromFileForMild(m_shownSong) : QString();
    m_fileLyrics = lyrics.isNull() ? QStringLiteral("") : lyrics;
    m_fileLyricsNeedsUpdate = false;
}

void MacLyricsViewController::textDidChange()
{
    if (!m_text || !m_shownSong)
        return;
    updateFileLyrics();
    // The mark compares with the file and is not a history of typing: with "la" in the file,
    // typing "lab" sets it and deleting the "b" clears it again.
    const bool edited = m_text->toPlainText() != m_fileLyrics;
    Song song = m_shownSong;
    // The block runs on the song's own queue, maybe later. It holds its own reference to the song
    // and tests for deletion when it runs, not when it is queued.
    song->cvlPerformBlock([song, edited]() mutable {
        if (!song->isDeleted())
            CVLMediaItemLocalData_Enhancements::setLyricsUserEditedAsBool(*song, edited);
    });
    m_unsaved = true;
    if (m_saveTimer)
        m_saveTimer->start();
}

void MacLyricsViewController::saveLyrics()
{
    // Whoever asked for the save, the waiting timeout is no longer needed.
    if (m_saveTimer)
        m_saveTimer->stop();
    // Several signals lead here, often with nothing to write; the flag makes those calls cheap and
    // keeps untouched lyrics from being stored again.
    if (!m_unsaved || !m_text || !m_shownSong)
        return;
    // Cleared before the write, so a call that arrives while it is under way finds nothing to do.
    m_unsaved = false;
    const QString lyrics = m_text->toPlainText();
    const Song song = m_shownSong;
    // Waiting is what lets a song change, a reload or quitting go on with the text already handed
    // to the song. It also allows the capture by reference.
    song->cvlPerformBlockAndWait([&] {
        if (song->isDeleted())
            return;
        song->setLyrics(lyrics);
    });
}

// ---- scrolling ----

// The plain-text view scrolls by lines: its scroll range is the document's
// height less the visible height, in lines, so the same proportion holds.
void MacLyricsViewController::scrollLyricsToTime(double time)
{
    if (!m_autoScrollLyrics || !m_text)
        return;
    const auto playback = audioPlaybackController();
    const double duration = playback ? playback->mediaItemDuration() : 0;
    // Written as a negation so that a NaN duration is refused along with zero, before the
    // division.
    if (!(duration > 0) || !std::isfinite(time))
        return;
    QScrollBar *bar = m_text->verticalScrollBar();
    // At 60 s of a 240 s song with a scroll maximum of 200 this gives 60 / 240 * 200 = 50. A time
    // outside the song is clamped to the top or the bottom.
    const double y = time / duration * bar->maximum();
    bar->setValue(int(std::lround(std::clamp(y, 0.0, double(bar->maximum())))));
}

void MacLyricsViewController::scrollLyricsOnePageUp(bool up)
{
    // The accessor loads the view if needed, so paging works before the lyrics were first shown.
    if (!lyricsTextView())
        return;
    QScrollBar *bar = m_text->verticalScrollBar();
    bar->triggerAction(up ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
}

void MacLyricsViewController::settingsButtonClicked()
{
    auto *popover = lyricsPreferencesPopover();
    // Contents first, then the size, then the place, because the position is computed from the
    // popover's final size.
    popover->refreshFromDefaults();
    popover->adjustSize();
    // Above the button when there is room, else below it.
    const QRect button(m_settingsButton->mapToGlobal(QPoint(0, 0)), m_settingsButton->size());
    // With the button's right edge at 799 and top at 560, a popover of 300 by 250 goes to (499,
    // 310). With the top at 100, y would be -150, so it opens at the button's bottom edge instead.
    QPoint at(button.right() - popover->width(), button.top() - popover->height());
    if (at.y() < 0)
        at.setY(button.bottom());
    popover->move(at);
    popover->show();
}

// ---- the popover ----

MacLyricsPreferencesViewController::MacLyricsPreferencesViewController(MacLyricsViewController *owner, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_owner(owner)
{
    setObjectName(QStringLiteral("lyricsPreferencesPopover"));
    setAccessibleName(text("Lyrics Settings"));
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto *size = new QSpinBox(this);
    size->setObjectName(QStringLiteral("lyricFontSize"));
    size->setAccessibleName(text("Font Size"));
    form->addRow(text("Font Size:"), size);
    // This and the controls below write just the defaults; the controller's observer then restyles
    // the text, so popover and view cannot follow different values.
    QObject::connect(size, &QSpinBox::valueChanged, this, [](int value) {
        lyricsview::defaults()->setInteger(value, MacLyricsViewController::kLyricFontSizeKey);
    });

    auto *mono = new QCheckBox(text("Use fixed-pitch font"), this);
    mono->setObjectName(QStringLiteral("lyricUseMonoSpaceFont"));
    form->addRow(mono);
    QObject::connect(mono, &QCheckBox::toggled, this, [](bool on) {
        lyricsview::defaults()->setBool(on, MacLyricsViewController::kLyricUseMonoSpaceFontKey);
    });

    auto *alignment = new QComboBox(this);
    alignment->setObjectName(QStringLiteral("lyricsTextAlignment"));
    alignment->setAccessibleName(text("Alignment"));
    alignment->addItems({text("Left"), text("Center"), text("Right")});
    form->addRow(text("Alignment:"), alignment);
    // The index itself is stored, so the items must stay in the order left, centre, right. The
    // activated signal comes from a user's choice and not from setCurrentIndex().
    QObject::connect(alignment, &QComboBox::activated, this, [](int index) {
        lyricsview::defaults()->setInteger(index, MacLyricsViewController::kLyricsTextAlignmentKey);
    });

    auto *colors = new QHBoxLayout;
    auto *textColor = new QPushButton(text("Text Color…"), this);
    textColor->setObjectName(QStringLiteral("lyricTextColor"));
    auto *backgroundColor = new QPushButton(text("Background Color…"), this);
    backgroundColor->setObjectName(QStringLiteral("lyricBackgroundColor"));
    colors->addWidget(textColor);
    colors->addWidget(backgroundColor);
    form->addRow(colors);
    QObject::connect(textColor, &QPushButton::clicked, this,
                     [this] { chooseColor(MacLyricsViewController::kLyricTextColorKey, text("Text Color")); });
    QObject::connect(backgroundColor, &QPushButton::clicked, this, [this] {
        chooseColor(MacLyricsViewController::kLyricBackgroundColorKey, text("Background Color"));
    });

    auto *autoScroll = new QCheckBox(text("Scroll lyrics with playback"), this);
    autoScroll->setObjectName(QStringLiteral("autoScrollLyrics"));
    form->addRow(autoScroll);
    QObject::connect(autoScroll, &QCheckBox::toggled, this, [](bool on) {
        lyricsview::defaults()->setBool(on, MacLyricsViewController::kAutoScrollLyricsKey);
    });

    auto *reload = new QPushButton(text("Reload"), this);
    reload->setObjectName(QStringLiteral("reloadLyricsFromSongButton"));
    reload->setAccessibleName(text("Reload Lyrics from Song"));
    form->addRow(reload);
    QObject::connect(reload, &QPushButton::clicked, this, [this] { reloadLyricsFromSongButtonPressed(); });

    reloadLyricsFromFileForMild = [owner](const MacAudioBaseViewController::Song &song) {
        const auto playback = owner->audioPlaybackController();
        if (const auto library = playback ? playback->cvlMediaController() : nullptr)
            library->reloadLyricsFromFileForMild(song);
    };
    // The controls are looked up by object name, so this has to wait until all of them exist.
    refreshFromDefaults();
}

void MacLyricsPreferencesViewController::refreshFromDefaults()
{
    const auto defaults = lyricsview::defaults();
    if (auto *size = findChild<QSpinBox *>(QStringLiteral("lyricFontSize"))) {
        // Setting the range or the value may emit valueChanged, which would write the rounded
        // number back. A stored 14.5 within the range is shown as 15 but stays 14.5.
        const QSignalBlocker quiet(size);
        const auto low = lyricsview::storedNumber(MacLyricsViewController::kLyricMinFontSizeKey);
        const auto high = lyricsview::storedNumber(MacLyricsViewController::kLyricMaxFontSizeKey);
        // The same test as in storedFontSize(), so the box offers exactly the range the view
        // clamps to, apart from fractions. The range is set first because setValue() is limited by
        // it.
        const bool usable = low && high && *low >= 1 && *low <= *high && *high <= 1000;
        size->setRange(int(usable ? *low : MacLyricsViewController::kDefaultMinFontSize),
                       int(usable ? *high : MacLyricsViewController::kDefaultMaxFontSize));
        size->setValue(int(std::lround(MacLyricsViewController::storedFontSize())));
    }
    if (auto *mono = findChild<QCheckBox *>(QStringLiteral("lyricUseMonoSpaceFont"))) {
        const QSignalBlocker quiet(mono);
        mono->setChecked(
            MacLyricsViewController::storedBool(MacLyricsViewController::kLyricUseMonoSpaceFontKey, false));
    }
    if (auto *alignment = findChild<QComboBox *>(QStringLiteral("lyricsTextAlignment"))) {
        const QSignalBlocker quiet(alignment);
        const quint64 stored = MacLyricsViewController::storedAlignment();
        // An alignment without an item selects nothing, so the box does not claim a value that is
        // not stored.
        alignment->setCurrentIndex(stored <= 2 ? int(stored) : -1);
    }
    if (auto *autoScroll = findChild<QCheckBox *>(QStringLiteral("autoScrollLyrics"))) {
        const QSignalBlocker quiet(autoScroll);
        autoScroll->setChecked(
            MacLyricsViewController::storedBool(MacLyricsViewController::kAutoScrollLyricsKey, true));
    }
}

void MacLyricsPreferencesViewController::chooseColor(const QString &key, const QString &title)
{
    // Every key other than the text colour's starts from the background colour.
    const QColor current = key == MacLyricsViewController::kLyricTextColorKey
                               ? MacLyricsViewController::storedTextColor()
                               : MacLyricsViewController::storedBackgroundColor();
    auto *dialog = new QColorDialog(current, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    // The signal comes when the user accepts a colour; cancelling leaves the stored one alone. The
    // key is copied because this runs after chooseColor() has returned.
    QObject::connect(dialog, &QColorDialog::colorSelected, dialog, [key](const QColor &color) {
        NSUserDefaults_CVLEnhancements::cvlSetColor(*lyricsview::defaults(), color, key);
    });
    // A popup grabs mouse and keyboard input, so it is put away before the dialog opens.
    hide();
    dialog->open();
}

void MacLyricsPreferencesViewController::reloadLyricsFromSongButtonPressed()
{
    // The answer comes through a callback, by which time the popover may have been deleted; the
    // guarded pointer turns null then.
    QPointer<MacLyricsPreferencesViewController> self(this);
    hide();
    PRPAlertView::showWithTitle(
        text("Reload Lyrics?"),
        text("Do you wish to discard any changes made to the lyrics and reload them from the song file?"),
        text("Cancel"), {}, text("Reload"), [self](const CVLAlertResult &) {
            if (!self || !self->m_owner)
                return;
            // The song is looked up when the answer arrives, so the reload applies to the one
            // loaded at that moment and not to the one at the button press.
            const auto playback = self->m_owner->audioPlaybackController();
            const auto song = playback ? playback->currentItemLocalData() : nullptr;
            if (!song || !self->reloadLyricsFromFileForMild)
                return;
            // A pending edit would otherwise overwrite the file's lyrics.
            self->m_owner->saveLyrics();
            self->reloadLyricsFromFileForMild(song);
            self->m_owner->reloadShownLyrics();
        });
}
