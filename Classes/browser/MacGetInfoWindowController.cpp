/*
 * Shows one song of a list in a dialog and writes the user's edits back to it. Setting the list or
 * the index leads to selectionChanged, which moves the observer to the new song, hands the song to
 * the settings summary and refills the widgets; a change of the import status refills them too.
 * Edits travel the other way through commitFields, which compares the widgets with the song and
 * writes only what differs. Both directions share m_filling, which blocks commits during a refill
 * or a cancel. The widgets exist only once loadWindow has run, and songs set earlier wait for it.
 */
#include "MacGetInfoWindowController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLMediaPlaylist.h"
#include "CVLValueTransformers.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "MainWindowViewsSupport.h"
#include "PRPAlertView.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using MainWindowViewsSupport::text;

namespace getinfowindow {

// One hook serves the whole process. It is returned by reference, so setRevealFileHook assigns
// through it and revealFile reads the same object.
std::function<void(const QString &)> &revealHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QString plainLine(QString value)
{
    // Each control character becomes one space, so "a\nb" turns into "a b" and the length stays
    // the same. A line break in a file or playlist name would otherwise break the single-line
    // display.
    for (QChar &c : value)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return value;
}

// A path shown on one line, cut in the middle where it does not fit, so that
// both the folder's start and the file's name stay readable. A double click
// reveals the file.
class MiddleElidedPath : public QLabel {
public:
    explicit MiddleElidedPath(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(80);
        // With the horizontal size hint ignored, a long path cannot widen the dialog; the layout
        // decides the width and the text is cut to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    void setPath(const QString &path)
    {
        // Holds the whole path while the label's text holds the cut one, so the tooltip and
        // accessible name stay complete. Control characters are already replaced here, so this
        // string is for display; revealing the file asks the song for its URL again.
        m_path = plainLine(path);
        setToolTip(m_path);
        setAccessibleName(m_path);
        refit();
    }
    std::function<void()> doubleClicked;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (doubleClicked)
            doubleClicked();
        // The base handler is not called: QWidget's default treats a double click as another mouse
        // press.
        event->accept();
    }

private:
    // Cuts from m_path and not from the current text, so characters lost at a narrow width come
    // back when the label grows. The floor of 40 pixels applies while the label has little or no
    // width.
    void refit() { setText(fontMetrics().elidedText(m_path, Qt::ElideMiddle, std::max(width(), 40))); }
    QString m_path;
};

// Reads a number by the user's locale first and by C rules only if that fails. With a decimal
// comma locale "120,5" gives 120.5 at the first try; where both readings are possible, the user's
// locale wins. Text that neither accepts gives no value.
std::optional<double> numberFromText(const QString &value)
{
    bool ok = false;
    double number = QLocale().toDouble(value.trimmed(), &ok);
    if (!ok)
        number = QLocale::c().toDouble(value.trimmed(), &ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Writes one value the way the store's rules allow, on the song's context.
void writeSongValue(const std::shared_ptr<CVLMediaItemLocalData> &song, const QString &key, const QVariant &value)
{
    // The block holds the song weakly, so a pending write does not keep it alive; if the song is
    // gone by then, the write is dropped.
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    song->cvlPerformBlock([weak, key, value] {
        const auto target = weak.lock();
        if (!target)
            return;
        // Validation works on a copy that it may adjust, and the adjusted copy is what gets
        // stored. A refused value is dropped and the song keeps its old one.
        QVariant checked = value;
        if (target->validateValueForKey(checked, key).ok())
            (void)target->setValueForKey(key, checked); // validated just above
    });
}

} // namespace getinfowindow

using namespace getinfowindow;

MacGetInfoWindowController::MacGetInfoWindowController(std::shared_ptr<AudioPlaybackController> playback,
                                                       std::shared_ptr<CVLMediaController> library)
    : m_playback(std::move(playback)), m_library(std::move(library)), m_kvo(std::make_shared<CVLKVOManager>())
{
}

// The registrations name this controller as their observer, so they are removed before it goes.
MacGetInfoWindowController::~MacGetInfoWindowController()
{
    m_kvo->removeAllKvos();
}

// Prefers the library given at construction, then the playback controller's, then the shared one.
// The search is repeated at each call, so a library that appears later is found. The result can be
// null, and callers test for that.
std::shared_ptr<CVLMediaController> MacGetInfoWindowController::library() const
{
    if (m_library)
        return m_library;
    if (m_playback)
        if (auto fromPlayback = m_playback->cvlMediaController())
            return fromPlayback;
    return CVLMediaController::sharedIfMade();
}

// The selected index is kept when the list is replaced: with index 3, a new list of two songs
// shows no song until another index is set.
void MacGetInfoWindowController::setMediaItems(const QList<Song> &songs)
{
    m_songs = songs;
    selectionChanged();
}

// The index is stored unchecked; shownSong tests the range at each use, so the list and the index
// may be set in either order.
void MacGetInfoWindowController::setSelectedItemIndex(qint64 index)
{
    m_selected = index;
    selectionChanged();
}

MacGetInfoWindowController::Song MacGetInfoWindowController::shownSong() const
{
    return m_selected >= 0 && m_selected < m_songs.size() ? m_songs.at(m_selected) : nullptr;
}

QString MacGetInfoWindowController::fileSizeText(double megabytes, const QLocale &locale)
{
    // "#,##0.# MB": grouped, at most one decimal, none when it rounds to whole.
    const double rounded = std::round(megabytes * 10.0) / 10.0;
    // Rounding comes first, so the text can be tested for a whole number: 3.96 becomes 4.0 and is
    // shown as "4 MB", while 1234.56 becomes "1,234.6 MB" in an English locale.
    QString number = locale.toString(rounded, 'f', 1);
    // Built from the locale's own decimal point and zero digit, because a fixed ".0" would not
    // match "4,0". Including the point keeps the zeros of a number such as 100 in place.
    const QString zeroDecimal = QString(locale.decimalPoint()) + locale.zeroDigit();
    if (number.endsWith(zeroDecimal))
        number.chop(zeroDecimal.size());
    return number + QLatin1Char(' ') + text("MB");
}

// ---- window ----

void MacGetInfoWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("MacGetInfoWindowController"));
    dialog->setWindowTitle(text("Get Info"));
    // Kept in a QPointer like the child widgets, so these members turn null if the dialog is
    // destroyed; the null checks elsewhere depend on it.
    m_dialog = dialog;
    auto *column = new QVBoxLayout(dialog);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    // Builds a captioned text field. The object name is the key by which field() finds it.
    // editingFinished comes on Return or on loss of focus, and each field then commits the whole
    // form, not just itself.
    const auto lineField = [&](const char *caption, const char *name) {
        auto *field = new QLineEdit(dialog);
        field->setObjectName(QString::fromLatin1(name));
        field->setAccessibleName(text(caption).remove(QLatin1Char(':')));
        field->setMinimumWidth(260);
        QObject::connect(field, &QLineEdit::editingFinished, dialog, [this] { commitFields(); });
        form->addRow(text(caption), field);
        return field;
    };
    const auto valueLabel = [&](const char *caption, const char *name) {
        auto *value = new QLabel(dialog);
        value->setObjectName(QString::fromLatin1(name));
        // Song data may contain characters that look like markup; plain text shows them as they
        // are.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        form->addRow(text(caption), value);
        return value;
    };
    m_title = lineField("Title:", "title");
    m_artist = lineField("Artist:", "artist");
    m_album = lineField("Album:", "album");
    m_duration = valueLabel("Duration:", "duration");
    m_bpm = lineField("BPM:", "bpm");
    auto *reloadBPM = new QPushButton(text("Reload BPM From File"), dialog);
    reloadBPM->setObjectName(QStringLiteral("reloadBPMButton"));
    QObject::connect(reloadBPM, &QPushButton::clicked, dialog, [this] { reloadBPMButtonClicked(); });
    form->addRow(QString(), reloadBPM);
    // QPlainTextEdit has no editingFinished signal, so the notes are picked up when commitFields
    // next runs: when a line field is left or Done is pressed.
    m_notes = new QPlainTextEdit(dialog);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setAccessibleName(text("Notes"));
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    m_notes->setMinimumHeight(60);
    form->addRow(text("Notes:"), m_notes);

    auto *path = new MiddleElidedPath(dialog);
    path->setObjectName(QStringLiteral("filePathControl"));
    path->doubleClicked = [this] { showInFinderButtonClicked(); };
    // Stored as a plain QLabel, but refreshFields casts it back without a check, so it must stay a
    // MiddleElidedPath.
    m_path = path;
    form->addRow(text("File:"), path);
    m_size = valueLabel("Size:", "fileSize");

    auto *statusRow = new QHBoxLayout;
    m_statusImage = new QLabel(dialog);
    m_statusImage->setObjectName(QStringLiteral("statusIcon"));
    m_status = new QLabel(dialog);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    statusRow->addWidget(m_statusImage);
    statusRow->addWidget(m_status, 1);
    form->addRow(statusRow);

    m_settings = valueLabel("Settings:", "settingsSummary");
    m_settings->setWordWrap(true);
    m_playlistsPopUp = new QComboBox(dialog);
    m_playlistsPopUp->setObjectName(QStringLiteral("playListPopUpButton"));
    m_playlistsPopUp->setAccessibleName(text("Playlists"));
    // The width follows the 16 characters set below, not the longest playlist name, so a refill
    // does not change the dialog's width.
    m_playlistsPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_playlistsPopUp->setMinimumContentsLength(16);
    // activated is sent for the user's choice only; clearing and refilling the pop-up in
    // refreshFields does not trigger a jump to a playlist.
    QObject::connect(m_playlistsPopUp, &QComboBox::activated, dialog, [this](int) { playlistItemSelected(); });
    form->addRow(text("Playlists:"), m_playlistsPopUp);

    // Operations; the row wraps into two so that longer translations fit.
    auto *operations = new QHBoxLayout;
    const auto operation = [&](const QString &title, const char *name, std::function<void()> run) {
        auto *button = new QPushButton(title, dialog);
        button->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so without this Return in a text field could
        // press one of these operations.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, dialog, [run = std::move(run)] { run(); });
        operations->addWidget(button);
        return button;
    };
    operation(text("Show in File Manager"), "showInFinderButton", [this] { showInFinderButtonClicked(); });
    operation(text("Export Original…"), "exportOriginalSongButton", [this] { exportOriginalSongButtonClicked(); });
    // This button is kept because updateStatus changes its title with the song's state.
    m_locate = operation(text("Change Audio File…"), "locateFileButton", [this] { locateFile(); });
    operation(text("Reset Settings"), "settingsResetButton", [this] { settingsResetButtonPressed(); });
    operations->addStretch(1);
    column->addLayout(operations);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *done = buttons->addButton(text("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("doneButton"));
    auto *cancel = buttons->addButton(text("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { doneButtonPressed(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { cancelButtonPressed(); });
    column->addWidget(buttons);
    setWindow(dialog);

    m_debugMode = false;
    m_summary = std::make_shared<CVLMediaItemSettingsSummary>();
    m_summary->setPlaybackController(m_playback);
    if (const auto lib = library())
        m_summary->setConfigData(lib->configData());
    // Has to come last, as it uses m_summary and the widgets. Earlier calls returned at once for
    // want of a dialog, so this one shows the song that was chosen before the window was built.
    selectionChanged();
}

// Loads the window if needed, so it can be asked before anything is shown. An unknown name gives
// null.
QLineEdit *MacGetInfoWindowController::field(const QString &name)
{
    loadWindowIfNeeded();
    for (QLineEdit *f : {m_title.data(), m_artist.data(), m_album.data(), m_bpm.data()})
        if (f && f->objectName() == name)
            return f;
    return nullptr;
}

QPlainTextEdit *MacGetInfoWindowController::notesField()
{
    loadWindowIfNeeded();
    return m_notes;
}

QPushButton *MacGetInfoWindowController::locateFileButton()
{
    loadWindowIfNeeded();
    return m_locate;
}

QComboBox *MacGetInfoWindowController::playListPopUpButton()
{
    loadWindowIfNeeded();
    return m_playlistsPopUp;
}

QLabel *MacGetInfoWindowController::label(const QString &name)
{
    loadWindowIfNeeded();
    for (QLabel *l :
         {m_duration.data(), m_path.data(), m_size.data(), m_status.data(), m_statusImage.data(), m_settings.data()})
        if (l && l->objectName() == name)
            return l;
    return nullptr;
}

// ---- the shown song ----

void MacGetInfoWindowController::selectionChanged()
{
    // Without a window the list and index are only remembered; loadWindow calls again.
    if (!m_dialog)
        return;
    const Song song = shownSong();
    // Registering only on a real change keeps one observer per shown song. m_observed owns the old
    // song, so it is still alive when its observer is removed, even if the list has dropped it.
    if (m_observed != song) {
        if (m_observed)
            m_kvo->removeAllKvosForObject(m_observed);
        m_observed = song;
        if (song) {
            // The handler holds the controller weakly to avoid a cycle through m_kvo. This relies
            // on the controller being owned by a shared_ptr; otherwise the lock fails and status
            // changes are ignored.
            std::weak_ptr<pf::Object> weak = weak_from_this();
            m_kvo->addKvoWithObject(
                song, this, QStringLiteral("importStatusNumber"), pf::KeyValueObservingOptionNew,
                [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    auto self = std::static_pointer_cast<MacGetInfoWindowController>(weak.lock());
                    if (!self)
                        return;
                    self->updateStatus();
                    // Rebuilt for the song's new state.
                    self->m_summary->setMild(nullptr);
                    self->m_summary->setMild(self->shownSong());
                    self->refreshFields();
                });
        }
    }
    // Comes before updateStatus, which takes its song from the summary.
    m_summary->setMild(song);
    updateStatus();
    refreshFields();
}

void MacGetInfoWindowController::updateStatus()
{
    // Falls back to the list while there is no summary, since this method may be called before the
    // window is loaded.
    const Song song = m_summary ? m_summary->mild() : shownSong();
    const qint64 status =
        song ? CVLMediaController::statusForImportState(CVLMediaItemLocalData_Import::importStatus(*song),
                                                        CVLMediaItemLocalData_Import::importFailedReason(*song),
                                                        CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song))
             : 0;
    const QVariant tip = CVLMILDStatusTooltipTransformer().transformedValue(status);
    const QVariant image = CVLMILDStatusImageTransformer().transformedValue(status);
    m_statusText = tip.toString();
    // The text decides for both: a status without a text shows neither icon nor label, whatever
    // image belongs to it.
    m_statusIcon = m_statusText.isEmpty() ? QImage() : image.value<QImage>();
    m_showStatus = !m_statusText.isEmpty();
    // The two status labels are made together, so testing one covers both. Without a window only
    // the members change.
    if (m_status) {
        m_status->setText(m_statusText);
        m_status->setVisible(m_showStatus);
        m_statusImage->setPixmap(QPixmap::fromImage(m_statusIcon));
        m_statusImage->setVisible(m_showStatus);
        m_statusImage->setAccessibleName(m_statusText);
    }
    // When the file or library entry is gone, the title speaks of locating the song; the button
    // runs locateFile in either case.
    if (m_locate)
        m_locate->setText(status == CVLMediaController::MildStatusNotFoundInMusicLibrary ||
                                  status == CVLMediaController::MildStatusMissingFromDrive
                              ? text("Locate Song…")
                              : text("Change Audio File…"));
}

QString MacGetInfoWindowController::shownSize(const Song &song) const
{
    if (!song)
        return {};
    return fileSizeText(CVLMediaItemLocalData_Files::fileSizeInMegabytes(*song), QLocale());
}

void MacGetInfoWindowController::refreshFields()
{
    if (!m_dialog)
        return;
    // Until the end of the refill the widgets hold a mixture of old and new values; a commit in
    // between could write one song's text to another. No path may return before the flag is
    // cleared.
    m_filling = true;
    const Song song = shownSong();
    // Types 1 to 7 except MildTypeITunes may have their title, artist and album edited. Notes and
    // tempo are not locked by this.
    const bool editable =
        song && CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song) >= 1 &&
        CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song) <= 7 &&
        CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(*song) != CVLMediaItemLocalData_Enhancements::MildTypeITunes;
    for (QLineEdit *f : {m_title.data(), m_artist.data(), m_album.data()})
        f->setReadOnly(!editable);
    m_title->setText(song ? song->title() : QString());
    m_artist->setText(song ? song->artist() : QString());
    m_album->setText(song ? song->albumTitle() : QString());
    // A missing or zero tempo is shown as an empty field, and commitFields reads an empty field as
    // 0 in turn.
    const float bpm = song ? song->bpm().toFloat() : 0.0f;
    m_bpm->setText(bpm > 0 ? CVLMediaItemLocalData_Import::stringValueForBPM(bpm) : QString());
    m_notes->setPlainText(song ? song->notes() : QString());
    m_duration->setText(song ? CVLMediaItemLocalData_Import::playbackDurationDisplayString(*song) : QString());
    // A file the program keeps in its own folder is not the user's to see.
    const QUrl url = song ? CVLMediaItemLocalData_Files::customerVisibleURL(*song) : QUrl();
    static_cast<MiddleElidedPath *>(m_path.data())->setPath(url.isLocalFile() ? url.toLocalFile() : url.toString());
    m_size->setText(shownSize(song));
    // The song's own settings (the music side first). The label has no tab
    // stops, and each label ends with its space already.
    const auto summary = m_summary ? m_summary->settingsSummary() : nullptr;
    m_settings->setText(summary ? summary->plainText().remove(QLatin1Char('\t')) : QString());

    // m_playlists and the pop-up are filled in the same order, entry for entry, because
    // playlistItemSelected uses the pop-up's index to look up the playlist.
    m_playlists.clear();
    m_playlistsPopUp->clear();
    if (song) {
        for (const auto &object : song->objectsForKey(QStringLiteral("playlists")))
            if (auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(object))
                m_playlists.append(playlist);
        std::sort(m_playlists.begin(), m_playlists.end(), [](const Playlist &a, const Playlist &b) {
            return QString::localeAwareCompare(a->name(), b->name()) < 0;
        });
        for (const auto &playlist : m_playlists) {
            // Playlists of the group type and above show a translated name, so the shown text may
            // differ from the stored one and cannot identify the playlist.
            const QString name = playlist->playlistTypeAsEnum() >= CVLMediaPlaylistTypeGroup
                                     ? CVLBundleStrings::localizedString(playlist->name(), playlist->name(),
                                                                         QStringLiteral("Localizable"))
                                     : playlist->name();
            m_playlistsPopUp->addItem(plainLine(name));
        }
    }
    // Adding items to an empty combo box can select the first; -1 leaves none chosen, so the
    // placeholder is seen.
    m_playlistsPopUp->setCurrentIndex(-1);
    m_playlistsPopUp->setPlaceholderText(text("Show in Playlist"));
    m_filling = false;
}

void MacGetInfoWindowController::commitFields()
{
    const Song song = shownSong();
    // Fields may lose focus during a refill or a cancel, and those signals must not write
    // anything.
    if (!song || m_filling || !m_dialog)
        return;
    const auto texts = {std::pair{m_title.data(), CVLMediaItemLocalData::Keys::title},
                        std::pair{m_artist.data(), CVLMediaItemLocalData::Keys::artist},
                        std::pair{m_album.data(), CVLMediaItemLocalData::Keys::albumTitle}};
    // Read-only fields are skipped. A missing value counts as an empty string, so an empty artist
    // field on a song without an artist causes no write.
    for (const auto &[fieldWidget, key] : texts)
        if (!fieldWidget->isReadOnly() && fieldWidget->text() != song->valueForKey(key).valueOr(QVariant()).toString())
            writeSongValue(song, key, fieldWidget->text());
    if (m_notes->toPlainText() != song->notes())
        writeSongValue(song, CVLMediaItemLocalData::Keys::notes, m_notes->toPlainText());
    const QString bpmText = m_bpm->text().trimmed();
    const float stored = song->bpm().toFloat();
    const QString storedText = stored > 0 ? CVLMediaItemLocalData_Import::stringValueForBPM(stored) : QString();
    // Compared in the text form that refreshFields showed, so leaving the field untouched cannot
    // replace the stored tempo with its displayed form.
    if (bpmText != storedText) {
        // Clearing the field stores 0. "abc" gives no number and "-5" is below zero, so both bring
        // back the stored text; 1e39 fits a double but not a float, hence the second finite test.
        const auto number = bpmText.isEmpty() ? std::optional<double>(0.0) : numberFromText(bpmText);
        // A tempo is a finite number, not below zero; anything else is put back.
        if (number && std::isfinite(*number) && *number >= 0 && std::isfinite(float(*number)))
            writeSongValue(song, CVLMediaItemLocalData::Keys::bpm, float(*number));
        else
            m_bpm->setText(storedText);
    }
}

// ---- operations ----

void MacGetInfoWindowController::doneButtonPressed()
{
    if (m_dialog) {
        // Ends the edit in progress, so that it is taken.
        m_dialog->setFocus();
        // Taking the focus commits only through a line field that had it; this call also covers
        // the notes.
        commitFields();
    }
    close();
}

void MacGetInfoWindowController::cancelButtonPressed()
{
    // The field being edited is not taken: nothing is committed on the way out.
    m_filling = true;
    // Closing can take the focus from a field, which then sends editingFinished; m_filling makes
    // that commit return at once.
    close();
    m_filling = false;
    // The same dialog is used again, so the typed text is replaced by the song's values. Edits
    // committed earlier, when another field was left, stay.
    refreshFields();
}

void MacGetInfoWindowController::reloadBPMButtonClicked()
{
    const Song song = shownSong();
    const auto lib = library();
    if (!lib || !song)
        return;
    // On success the new tempo is read back from the song; a false result is reported as a file
    // without a tempo.
    if (lib->loadBPMFromFileForMild(song)) {
        refreshFields();
        return;
    }
    PRPAlertView::showWithTitle(text("Reload BPM From File"),
                                text("The original file does not contain BPM information."), text("OK"), {},
                                std::nullopt, {}, m_dialog);
}

void MacGetInfoWindowController::setRevealFileHook(std::function<void(const QString &)> hook)
{
    revealHook() = std::move(hook);
}

void MacGetInfoWindowController::revealFile(const QString &path)
{
    // An empty hook counts as none, so setting an empty function brings back the file manager.
    if (revealHook()) {
        revealHook()(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The call blocks the main thread, for three seconds at most. An error or a timeout is not a
    // ReplyMessage and leads on to opening the folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    // No file manager answers: its folder is the most we can show.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        PF_LOG(QStringLiteral("could not show %1").arg(path));
}

// Serves both the button and a double click on the path, so the permission is tested here and not
// by disabling a control.
void MacGetInfoWindowController::showInFinderButtonClicked()
{
    const Song song = shownSong();
    if (!song || !CVLMediaItemLocalData_Files::allowShowInFinder(*song))
        return;
    const QUrl url = CVLMediaItemLocalData_Files::customerVisibleURL(*song);
    // revealFile needs a local path; an empty URL or one of another scheme ends here.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return;
    revealFile(url.toLocalFile());
}

void MacGetInfoWindowController::exportOriginalSongButtonClicked()
{
    // Does nothing while no handler is set. With no song shown the handler receives null.
    if (exportOriginalSong)
        exportOriginalSong(shownSong());
}

void MacGetInfoWindowController::locateFile()
{
    const Song song = shownSong();
    const auto lib = library();
    if (!lib)
        return;
    std::weak_ptr<CVLMediaController> weak = lib;
    // The prompt starts from the main queue, after the click has been handled. The block keeps the
    // song chosen at the click, even if the selection changes meanwhile, but holds the library
    // weakly and does nothing if it is gone.
    pf::DispatchQueue::main()->async([weak, song] {
        if (auto library = weak.lock())
            library->promptUserToReplaceMILD(song);
    });
}

void MacGetInfoWindowController::playlistItemSelected()
{
    if (!m_playlistsPopUp)
        return;
    const int index = m_playlistsPopUp->currentIndex();
    // Covers -1, the state with no playlist chosen, and keeps the lookup inside the list.
    if (index < 0 || index >= m_playlists.size())
        return;
    const Playlist playlist = m_playlists.at(index);
    const Song song = shownSong();
    if (playlist && song && selectMediaItemInPlaylist)
        selectMediaItemInPlaylist(song, playlist);
}

void MacGetInfoWindowController::settingsResetButtonPressed()
{
    if (m_playback)
        m_playback->resetToDefaultsAndDisableEffectsOnMild(shownSong(), false);
}

void MacGetInfoWindowController::printMILDDebugIndo()
{
    const Song song = shownSong();
    if (!song) {
        PF_LOG(QStringLiteral("No mild selected"));
        return;
    }
    PF_LOG(QStringLiteral("MILD Debug Description"));
    PF_LOG(song->description());
    Song shown = song;
    // The song may have no media item; that is logged as well, so the log tells the two cases
    // apart.
    if (const auto item = CVLMediaItemLocalData_Files::mpMediaItem(*shown)) {
        PF_LOG(QStringLiteral("MPMediaItem Debug Description"));
        PF_LOG(item->description());
    } else {
        PF_LOG(QStringLiteral("MPMediaItem not present"));
    }
}
