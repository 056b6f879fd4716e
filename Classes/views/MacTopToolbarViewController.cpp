/*
 * Builds the strip of song buttons, song display and mode buttons, and keeps its texts and artwork
 * in step with the current song. loadView fills the display once and then subscribes to song,
 * import status, tempo and appearance changes. Song changes lead to updateAllViews, status and
 * tempo changes to updateDisplayForImportState, which calls updateAllViews itself for status 7.
 * The actions ask the playback controller for the current song each time they run, so no song is
 * kept between calls. Callbacks that may outlast the controller hold it weakly and do nothing once
 * it is gone.
 */
#include "MacTopToolbarViewController.h"

#include "Appearance.h"
#include "AudioPlaybackController.h"
#include "CVLClipboardHelper.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLNSBox.h"
#include "CVLWindows.h"
#include "MainWindowViewsSupport.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"
#include "PRPAlertView.h"
#include "PractyxMacButton.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

using MainWindowViewsSupport::glyphButton;
using MainWindowViewsSupport::songValue;
using MainWindowViewsSupport::text;

namespace {

constexpr int kArtworkSide = 40;

// The artwork placeholder, shared by every strip and read again at each load.
QImage &sharedPlaceholder()
{
    // Null until the first loadView writes through the returned reference. The strip loaded last
    // sets the image, and the screen ratio it was made for, for all of them.
    static QImage placeholder;
    return placeholder;
}

qreal screenRatio(const QWidget *widget)
{
    // Without a widget the application's own ratio stands in.
    return widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
}

} // namespace

MacTopToolbarViewController::MacTopToolbarViewController(Playback playback)
    : MacAudioBaseViewController(std::move(playback))
{
}

MacTopToolbarViewController::~MacTopToolbarViewController()
{
    // The observation was registered with a bare this, so it has to end before the object does.
    // There is none if the view was never loaded or had no playback controller.
    if (m_tempoChangeKvo)
        m_tempoChangeKvo->removeObservation();
    // The popover is a child of the view. If the view went first it took the popover along, the
    // pointer is null by now and the delete does nothing.
    delete m_popover.data();
}

PractyxMacButton *MacTopToolbarViewController::modeButton(int mode)
{
    // The buttons exist only once the view is built, so asking for one builds it.
    loadViewIfNeeded();
    // Modes run from 0 to 3 in the order of the table in buildWidgets; any other number gives
    // null.
    return mode >= 0 && mode < 4 ? m_modeButtons[mode].data() : nullptr;
}

// One pass over the strip from left to right: each widget is made where it
// sits, so the tab order and the layout read as the toolbar does; split up,
// the parts would only hand the layouts back and forth.
void MacTopToolbarViewController::buildWidgets(QWidget *bar)
{
    bar->setObjectName(QStringLiteral("topToolbar"));
    bar->setAccessibleName(text("Song"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    m_tunesButton = glyphButton(bar, QStringLiteral("tunesMode"), "tunesButton", text("Show the song list"), true);
    row->addWidget(m_tunesButton);
    m_rewindButton = glyphButton(bar, QStringLiteral("labelRewind"), "previousSongButton", text("Previous Song"));
    // Made beside its twin but added to the row only after the box: it stands to the right of the
    // song display, while the tab order reaches it straight after the previous-song button.
    m_forwardButton = glyphButton(bar, QStringLiteral("labelForward"), "nextSongButton", text("Next Song"));
    row->addWidget(m_rewindButton);

    // The song display: artwork, title, artist and album, status line.
    auto *box = new CVLNSBox(bar);
    box->setObjectName(QStringLiteral("boxView"));
    box->setBoxType(CVLNSBox::BoxType::Custom);
    m_boxView = box;
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(6, 3, 6, 3);
    m_artworkView = new QLabel(box);
    m_artworkView->setObjectName(QStringLiteral("albumArtworkImageView"));
    m_artworkView->setFixedSize(kArtworkSide, kArtworkSide);
    m_artworkView->setAccessibleName(text("Artwork"));
    m_artworkView->setAlignment(Qt::AlignCenter);
    boxRow->addWidget(m_artworkView);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto *title = new ElidedTextLabel(box);
    title->setObjectName(QStringLiteral("songTitle"));
    title->setAccessibleName(text("Song title"));
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // updateAllViews casts this label and the next one back to ElidedTextLabel, so both must stay
    // of that type.
    m_songTitleTextField = title;
    auto *artist = new ElidedTextLabel(box);
    artist->setObjectName(QStringLiteral("artistAlbum"));
    artist->setAccessibleName(text("Artist and album"));
    artist->setAlignment(Qt::AlignCenter);
    m_artistAlbumTextField = artist;
    m_statusLabel = new PractyxTextField(box);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAccessibleName(text("Song status"));
    m_statusLabel->setReadOnly(true);
    m_statusLabel->setFrame(false);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    // A read-only line edit would still take the focus; this keeps it out of the tab order.
    m_statusLabel->setFocusPolicy(Qt::NoFocus);
    // An ignored width keeps a long status text from widening the strip.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    {
        // Only its base is see-through: the text keeps following the appearance.
        QPalette palette = m_statusLabel->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_statusLabel->setPalette(palette);
    }
    lines->addWidget(title);
    lines->addWidget(artist);
    lines->addWidget(m_statusLabel);
    boxRow->addLayout(lines, 1);
    m_upNextButton = glyphButton(box, QStringLiteral("upNextList"), "upNextQueueButton", text("Up Next"));
    boxRow->addWidget(m_upNextButton);
    // Only the box stretches, so the spare width of the strip goes to the song display and the
    // buttons keep theirs.
    row->addWidget(box, 1);
    row->addWidget(m_forwardButton);

    // The position in this table is the mode number: modeButton indexes by it, and the lines on
    // the stereo button below rely on that one being number 2.
    const struct {
        const char *label, *name, *objectName;
    } modes[4] = {{"waveformMode", "Show the waveform", "waveformButton"},
                  {"EQMode", "Show the equalizer", "eqButton"},
                  {"stereoSeparationMode", "Show Trimfit", "stereoSeparationButton"},
                  {"lyricsMode", "Show the lyrics", "lyricsButton"}};
    for (int mode = 0; mode < 4; ++mode) {
        m_modeButtons[mode] = glyphButton(bar, QString::fromLatin1(modes[mode].label), modes[mode].objectName,
                                          text(modes[mode].name), true);
        row->addWidget(m_modeButtons[mode]);
    }
    // The stereo-separation button is 36 points wide; it hides only where the
    // effect is unavailable.
    const auto host = appController();
    // With no application controller to ask, the button is shown.
    const bool hideStereo = host && host->hideStereoSeparationForMacVersion();
    m_modeButtons[2]->setFixedWidth(hideStereo ? 0 : 36);
    m_modeButtons[2]->setVisible(!hideStereo);

    // The connections below live as long as the bar, which can outlast this controller. Each slot
    // locks the weak reference first, and a strong one would keep the controller alive through its
    // own widgets.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<MacTopToolbarViewController>(weak.lock()); };
    QObject::connect(m_rewindButton, &QAbstractButton::clicked, bar, [self] {
        if (auto s = self())
            s->rewindButtonPressed();
    });
    QObject::connect(m_forwardButton, &QAbstractButton::clicked, bar, [self] {
        if (auto s = self())
            s->forwardButtonPressed();
    });
    QObject::connect(m_upNextButton, &QAbstractButton::clicked, bar, [self] {
        if (auto s = self())
            s->upNextQueueButtonClicked(s->m_upNextButton);
    });

    m_contextMenu = new QMenu(bar);
    m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
    m_copyItem = m_contextMenu->addAction(text("Copy Audiomarks"), bar, [self] {
        if (auto s = self())
            s->makeCopyOfAudioMarksToClipboard();
    });
    m_pasteItem = m_contextMenu->addAction(text("Paste Audiomarks"), bar, [self] {
        if (auto s = self())
            s->pasteAudiomarks();
    });
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(text("Get Info"), bar, [self] {
        if (auto s = self())
            s->getInfoMenuSelected({});
    });
    QPointer<QMenu> contextMenu = m_contextMenu;
    // Runs before each showing, so the title in the copy item and the presence of the paste item
    // are those of that moment.
    QObject::connect(m_contextMenu, &QMenu::aboutToShow, bar, [self, contextMenu] {
        if (auto s = self())
            s->menuNeedsUpdate(contextMenu);
    });
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QMenu> menu = m_contextMenu;
    // The signal gives the point in the box's coordinates, while popup wants the screen's. The
    // bare box pointer holds because the box itself sends the signal; the menu could be gone and
    // is checked.
    QObject::connect(box, &QWidget::customContextMenuRequested, bar, [menu, box](const QPoint &at) {
        if (menu)
            menu->popup(box->mapToGlobal(at));
    });
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MacTopToolbarViewController::loadView()
{
    MacAudioBaseViewController::loadView();
    // Has to come before updateAllViews, which falls back to this image for a song without
    // artwork.
    sharedPlaceholder() = NSImage_CVLEnhancements::imageNamed(QStringLiteral("artwork_placeholder"),
                                                              QSizeF(kArtworkSide, kArtworkSide), screenRatio(view()));
    updateAllViews();
    setMediaItemLocalDataChangedBlock(makeBlock<const Song &>([](MacAudioBaseViewController &c, const Song &song) {
        // The song passed in only decides whether the status line is set here. The texts and
        // artwork come from what the playback controller names as current.
        auto &self = static_cast<MacTopToolbarViewController &>(c);
        // Runs while mild still names the previous song: read the new one.
        self.updateAllViews();
        if (!song)
            self.updateDisplayForImportState(0, -1);
        self.updateBackgroundDisplay();
    }));
    setMediaItemLocalDataImportStatusChangedBlock(makeBlock<const Song &, int, float>(
        [](MacAudioBaseViewController &c, const Song &, int status, float progress) {
            static_cast<MacTopToolbarViewController &>(c).updateDisplayForImportState(status, progress);
        }));
    if (const auto playback = audioPlaybackController()) {
        const std::weak_ptr<pf::Object> weak = weak_from_this();
        const std::weak_ptr<AudioPlaybackController> weakPlayback = playback;
        // A tempo change takes three steps: this callback finds the current song, the song's own
        // block reads its import state, and the main queue writes the widgets. With no current
        // song it stops at the first.
        m_tempoChangeKvo = CVLKeyValueObserver::addKvoWithObject(
            playback, this, AudioPlaybackController::Keys::outputBPMText, 0, CVLKVOBlockMethodInPlace, nullptr,
            [weak, weakPlayback](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                const auto p = weakPlayback.lock();
                const auto song = p ? p->currentItemLocalData() : nullptr;
                if (!song)
                    return;
                // The song is captured strongly, so it lives until its block has run; the
                // controller is captured weakly and may go in the meantime.
                song->cvlPerformBlock([weak, song] {
                    const int status = int(CVLMediaItemLocalData_Import::importStatus(*song));
                    const float progress = CVLMediaItemLocalData_Import::importProgressAsFloat(*song);
                    // Status and progress travel as plain copies, so the main queue doesn't touch
                    // the song for them.
                    pf::DispatchQueue::main()->async([weak, status, progress] {
                        if (auto s = std::static_pointer_cast<MacTopToolbarViewController>(weak.lock()))
                            s->updateDisplayForImportState(status, progress);
                    });
                });
            });
    }
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::ui::Appearance::observe(view(), [weak] {
        if (auto s = std::static_pointer_cast<MacTopToolbarViewController>(weak.lock())) {
            s->updateBackgroundDisplay();
            if (s->m_boxView)
                s->m_boxView->update();
        }
    });
    // Gives the box its first colour; the observer above only answers later changes.
    updateBackgroundDisplay();
}

// ---- display ----

QString MacTopToolbarViewController::artistAlbumText(const QString &artist, const QString &album)
{
    // One name is enough for a line: artist "X" without an album gives "X - Unknown Album" where
    // text() returns its argument. With neither, the line is empty.
    const bool hasArtist = !artist.isEmpty(), hasAlbum = !album.isEmpty();
    if (!hasArtist && !hasAlbum)
        return QString();
    const QString format = text("%@ - %@");
    const QString a = hasArtist ? artist : text("Unknown Artist");
    const QString b = hasAlbum ? album : text("Unknown Album");
    QString result = format;
    const int first = result.indexOf(QLatin1String("%@"));
    // A template without any placeholder is passed over and the names are joined directly.
    if (first < 0)
        return a + QStringLiteral(" - ") + b;
    result.replace(first, 2, a);
    // The search starts behind the inserted artist, so a "%@" in the name itself isn't taken for
    // the album's place. Artist "A%@" gives "A%@ - %@"; searching from 0 + 3 finds the placeholder
    // at 6, not the one at 1.
    const int second = result.indexOf(QLatin1String("%@"), first + a.size());
    // In a template with a single placeholder the artist takes it and the album is left out.
    if (second >= 0)
        result.replace(second, 2, b);
    return result;
}

void MacTopToolbarViewController::updateAllViews()
{
    // buildWidgets puts ElidedTextLabels into these two members, which is what makes the casts
    // valid. Before the view is built they are null and there is nothing to fill.
    auto *title = static_cast<ElidedTextLabel *>(m_songTitleTextField.data());
    auto *artistAlbum = static_cast<ElidedTextLabel *>(m_artistAlbumTextField.data());
    if (!title || !artistAlbum)
        return;
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    // Without a song the strip shows a prompt and a picture of its own instead of the shared
    // placeholder. The status line isn't touched here.
    if (!song) {
        title->setFullText(text("No Song Selected"));
        artistAlbum->setFullText(text("Please select a song"));
        showArtwork(NSImage_CVLEnhancements::imageNamed(QStringLiteral("nowPlayingInfoNoArtMac"),
                                                        QSizeF(kArtworkSide, kArtworkSide), screenRatio(view())));
        return;
    }
    QString songTitle, artist, album;
    unsigned type = 0;
    // The block writes to the locals by reference, which holds only because the call waits for it
    // to finish. A missing value becomes an empty string.
    song->cvlPerformBlockAndWait([&] {
        songTitle = song->valueForKey(CVLMediaItemLocalData::Keys::title).valueOr({}).toString();
        artist = song->valueForKey(CVLMediaItemLocalData::Keys::artist).valueOr({}).toString();
        album = song->valueForKey(CVLMediaItemLocalData::Keys::albumTitle).valueOr({}).toString();
        type = CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song);
    });
    title->setFullText(songTitle);
    artistAlbum->setFullText(artistAlbumText(artist, album));
    QImage artwork;
    // Only songs of the music library show their artwork; a file's own stays unread.
    if (type == 2 && m_artworkProvider)
        artwork = m_artworkProvider(song);
    // Reached with a null image for other types of song, with no provider set, or when the
    // provider finds nothing.
    showArtwork(artwork.isNull() ? sharedPlaceholder() : artwork);
}

void MacTopToolbarViewController::showArtwork(const QImage &image)
{
    // Keeps the image unscaled, and does so before the label is checked, so it is recorded even
    // with no label to show it.
    m_shownArtwork = image;
    if (!m_artworkView)
        return;
    if (image.isNull()) {
        m_artworkView->clear();
        return;
    }
    // Scaled down to the view, at the screen's ratio.
    const qreal ratio = screenRatio(m_artworkView);
    // At ratio 2 the target is 80 by 80 pixels: an image of 600 by 300 becomes 80 by 40 and covers
    // 40 by 20 points. A smaller image is enlarged in the same way.
    QImage scaled =
        image.scaled(QSize(kArtworkSide, kArtworkSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Without the ratio on the image, its 80 pixels would count as 80 points and overrun the
    // 40-point label.
    scaled.setDevicePixelRatio(ratio);
    m_artworkView->setPixmap(QPixmap::fromImage(scaled));
}

QString MacTopToolbarViewController::statusText(int status, float progress) const
{
    // Status 7 shows the tempo text in place of an import message, and the progress is ignored.
    if (status == 7) {
        const auto playback = const_cast<MacTopToolbarViewController *>(this)->audioPlaybackController();
        return playback ? playback->outputBPMText() : QString();
    }
    // Negative values have to be caught before the cast below, which would turn -1 into
    // 4294967295.
    if (status < 0)
        return QString();
    return CVLMediaItemLocalData_Import::userMessageForImportStatus(unsigned(status), progress);
}

void MacTopToolbarViewController::updateDisplayForImportState(int status, float progress)
{
    const QString shown = statusText(status, progress);
    // Reads title, artist, album and artwork again too. Since tempo changes also come through
    // here, each one at status 7 repeats that work.
    if (status == 7)
        updateAllViews();
    if (!m_statusLabel)
        return;
    QString line = shown;
    // The status shares one line, so a line break or tab inside it becomes a space, one for one:
    // "a", break, "b" reads "a b".
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    // An empty text gets no brackets, and the label is hidden below instead of showing an empty
    // pair.
    m_statusLabel->setText(line.isEmpty() ? QString() : QStringLiteral("[ %1 ]").arg(line));
    // Back to the start, so that a text too long for the field shows its beginning and not its
    // end.
    m_statusLabel->setCursorPosition(0);
    m_statusLabel->setVisible(!line.isEmpty());
}

void MacTopToolbarViewController::updateBackgroundDisplay()
{
    // The colour is asked for again at each call, which is how a change of appearance reaches the
    // box.
    if (auto *box = qobject_cast<CVLNSBox *>(m_boxView.data()))
        box->setCustomBackgroundColor(NSColor_AppColors::practyxSongStatusDisplayBackgroundColorOff());
}

// ---- actions ----

void MacTopToolbarViewController::rewindButtonPressed()
{
    if (auto p = audioPlaybackController())
        (void)p->previousItem(); // reaching the list's start needs no answer here
}

void MacTopToolbarViewController::forwardButtonPressed()
{
    if (auto p = audioPlaybackController())
        p->nextItem();
}

void MacTopToolbarViewController::getInfoMenuSelected(const QVariant &)
{
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    if (!song)
        return;
    // The variant argument isn't read: the information shown is that of the song current at the
    // click.
    if (auto host = appController())
        host->showGetInfoForSongs({song}, 0);
}

void MacTopToolbarViewController::upNextQueueButtonClicked(QWidget *sender)
{
    const auto playback = audioPlaybackController();
    if (!playback || !sender)
        return;
    // Built at the first click and reused from then on; only the list's content and the geometry
    // are made anew each time.
    if (!m_popover) {
        m_popover = new QFrame(view(), Qt::Popup);
        m_popover->setObjectName(QStringLiteral("upNextQueuePopover"));
        m_popover->setFrameShape(QFrame::StyledPanel);
        m_popover->setAccessibleName(text("Up Next"));
        auto *column = new QVBoxLayout(m_popover);
        column->setContentsMargins(4, 4, 4, 4);
        m_upNextList = new QListWidget(m_popover);
        m_upNextList->setObjectName(QStringLiteral("upNextQueueList"));
        m_upNextList->setAccessibleName(text("Up Next"));
        column->addWidget(m_upNextList);
    }
    // The play queue's titles, the current one selected.
    m_upNextList->clear();
    // Filled once for each opening, so a queue that changes while the popover is open shows at the
    // next click.
    for (const QVariant &entry : playback->playbackItemSummaryArray()) {
        const QVariantMap summary = entry.toMap();
        QString title = summary.value(QStringLiteral("title")).toString();
        // An entry that is a plain string gives an empty map and so no title; its own text is used
        // then.
        if (title.isEmpty())
            title = entry.toString();
        for (QChar &c : title)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        // Each entry gets a row, even one whose text is empty, so that row numbers equal queue
        // positions. The selection below depends on that.
        m_upNextList->addItem(title);
    }
    const qint64 index = playback->currentItemIndex();
    // Checked in 64 bits before the narrowing to int. An index outside the list, such as -1,
    // leaves no row selected.
    if (index >= 0 && index < m_upNextList->count()) {
        m_upNextList->setCurrentRow(int(index));
        m_upNextList->scrollToItem(m_upNextList->currentItem(), QAbstractItemView::PositionAtCenter);
    }
    // 70 % of the window's height, below the strip.
    QWidget *window = view()->window();
    // A window 1000 points high gives 700. If the strip is itself the window there is nothing to
    // measure, and 0 is requested.
    const int height = window && window != view() ? int(window->frameGeometry().height() * 0.7) : 0;
    const int width = qMax(m_popover->sizeHint().width(), 320);
    m_popover->resize(width, height);
    // Centred under the button: with a button 36 wide and a popover of 320, the left edge lies at
    // 18 - 160 = -142, that is 142 points left of the button's own edge.
    const QPoint below = sender->mapToGlobal(QPoint(sender->width() / 2 - width / 2, sender->height()));
    m_popover->move(below);
    m_popover->show();
    // Lets the arrow keys move through the list as soon as it opens.
    m_upNextList->setFocus(Qt::PopupFocusReason);
}

// ---- the marks clipboard ----

void MacTopToolbarViewController::makeCopyOfAudioMarksToClipboard()
{
    // The song is looked up at the click. If it changed while the menu was open, the marks copied
    // are the new song's, whatever title the item shows.
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    if (auto copied = CVLClipboardHelper::makeCopyOfMildToClipboard(song); !copied.ok()) {
        // A failure goes to the presenter if one is set and to an alert otherwise, never to both;
        // success shows nothing here.
        if (m_errorPresenter)
            m_errorPresenter(copied.error());
        else
            PRPAlertView::showWithTitle(text("Copy Audiomarks"), copied.error().localizedDescription(), text("OK"));
    }
}

void MacTopToolbarViewController::pasteAudiomarks()
{
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    // The marks go into the song that is current at this moment. Failures are reported just as for
    // copying.
    if (auto pasted = CVLClipboardHelper::applyAudiomarksToMildFromClipboard(song); !pasted.ok()) {
        if (m_errorPresenter)
            m_errorPresenter(pasted.error());
        else
            PRPAlertView::showWithTitle(text("Paste Audiomarks"), pasted.error().localizedDescription(), text("OK"));
    }
}

void MacTopToolbarViewController::menuNeedsUpdate(QMenu *menu)
{
    // Leaves any menu but the strip's own alone, and returns if either item is gone.
    if (!menu || menu != m_contextMenu || !m_copyItem || !m_pasteItem)
        return;
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    QString title;
    // Waits for the block, because the title is written by reference and used right after. With no
    // song it stays empty.
    if (song)
        song->cvlPerformBlockAndWait(
            [&] { title = song->valueForKey(CVLMediaItemLocalData::Keys::title).valueOr({}).toString(); });
    // Titles come from the user's data: a "&" is a letter, not a mnemonic.
    m_copyItem->setText(CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(song ? title : QString())
                            .replace(QLatin1Char('&'), QLatin1String("&&")));
    // Doubled as in the copy item above: "R&&B" displays as "R&B", while a single "&" would vanish
    // and underline the letter after it.
    m_pasteItem->setText(
        CVLClipboardHelper::pasteAudiomarkMenuItemTitle().replace(QLatin1Char('&'), QLatin1String("&&")));
    // Without marks on the clipboard the item is hidden, not greyed.
    m_pasteItem->setVisible(CVLClipboardHelper::hasAudiomarksOnClipboard());
    m_copyItem->setEnabled(true);
    m_pasteItem->setEnabled(true);
}
