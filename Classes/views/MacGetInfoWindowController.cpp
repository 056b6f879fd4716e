/*
 * Builds a small read-only dialog about one song out of a list and refills it whenever the list or
 * the selected index changes. Both setters store their value and call refresh(), which does
 * nothing until loadWindow() has made the labels; loadWindow() therefore ends with a refresh of
 * its own to show what was set earlier.
 */
#include "MacGetInfoWindowController.h"

#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "MainWindowViewsSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

using MainWindowViewsSupport::songValue;
using MainWindowViewsSupport::text;

MacGetInfoWindowController::MacGetInfoWindowController(std::shared_ptr<AudioPlaybackController> playback)
    : m_playback(std::move(playback))
{
}

void MacGetInfoWindowController::setMediaItems(const QList<Song> &songs)
{
    m_songs = songs;
    refresh();
}

void MacGetInfoWindowController::setSelectedItemIndex(int index)
{
    // Stored unchecked: refresh() tests the range, so the index may be set before the list it
    // belongs to.
    m_selected = index;
    refresh();
}

void MacGetInfoWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("MacGetInfoWindowController"));
    dialog->setWindowTitle(text("Get Info"));
    auto *form = new QFormLayout(dialog);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto row = [&](const char *caption, const char *name) {
        auto *value = new QLabel(dialog);
        value->setObjectName(QString::fromLatin1(name));
        // A QLabel guesses the format by default, and a title that contains markup would be
        // rendered instead of shown.
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setMinimumWidth(240);
        form->addRow(text(caption), value);
        return value;
    };
    m_title = row("Title:", "title");
    m_artist = row("Artist:", "artist");
    m_album = row("Album:", "album");
    m_file = row("File:", "file");
    m_settings = row("Settings:", "settings");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    form->addRow(buttons);
    setWindow(dialog);
    refresh();
}

void MacGetInfoWindowController::refresh()
{
    if (!m_title)
        return;
    // An index outside the list selects no song: with an empty list, index 0 fails 0 < 0 and song
    // is null.
    const Song song = m_selected >= 0 && m_selected < m_songs.size() ? m_songs.at(m_selected) : nullptr;
    // Long or odd texts stay plain and wrap; a huge one is cut for the window.
    const auto shown = [](QString value) {
        // A text of 2500 units becomes its first 2000 plus the ellipsis, 2001 in all.
        if (value.size() > 2000)
            value = value.left(2000) + QChar(0x2026);
        return value;
    };
    m_title->setText(shown(songValue(song, QStringLiteral("title")).toString()));
    m_artist->setText(shown(songValue(song, QStringLiteral("artist")).toString()));
    m_album->setText(shown(songValue(song, QStringLiteral("albumTitle")).toString()));
    m_file->setText(shown(songValue(song, QStringLiteral("assetURL")).toString()));
    QString settings;
    // The summary describes what the playback controller has loaded, so it is shown just for that
    // very object; for another song the row is empty.
    if (song && m_playback && song == m_playback->currentItemLocalData())
        if (const auto summary = m_playback->settingsSummary())
            settings = summary->inputSettingsSummary();
    m_settings->setText(shown(settings));
}

QString MacGetInfoWindowController::shownValue(const QString &row)
{
    (void)window();
    // The rows are found by the object names given in loadWindow(), which the window() call above
    // has run if needed.
    for (QLabel *label : {m_title.data(), m_artist.data(), m_album.data(), m_file.data(), m_settings.data()})
        if (label && label->objectName() == row)
            return label->text();
    return {};
}
