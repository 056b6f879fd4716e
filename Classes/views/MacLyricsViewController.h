#pragma once
// The lyrics mode of the main window's centre: the current song's stored
// lyrics in an editable plain-text view that can scroll along with playback,
// its appearance kept in user defaults and changed from a settings popover.
//
// Edits are written back to the song through its context after a second
// without typing, when the view loses the focus, when the song changes and
// at quit; every edit also records whether the text now differs from the
// lyrics the song file gives (the lyrics-edited flag). Main thread only.
#include "MacAudioBaseViewController.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class CVLKeyValueObserver;
class MacLyricsPreferencesViewController;
class QPlainTextEdit;
class QTimer;
class QToolButton;

class MacLyricsViewController : public MacAudioBaseViewController {
public:
    // The user-defaults keys, registered at the class's first use.
    static inline const QString kLyricMinFontSizeKey = QStringLiteral("lyricMinFontSize");
    static inline const QString kLyricMaxFontSizeKey = QStringLiteral("lyricMaxFontSize");
    static inline const QString kLyricFontSizeKey = QStringLiteral("lyricFontSize");
    static inline const QString kLyricUseMonoSpaceFontKey = QStringLiteral("lyricUseMonoSpaceFont");
    static inline const QString kLyricsTextAlignmentKey = QStringLiteral("lyricsTextAlignment");
    static inline const QString kLyricTextColorKey = QStringLiteral("lyricTextColor");
    static inline const QString kLyricBackgroundColorKey = QStringLiteral("lyricBackgroundColor");
    static inline const QString kAutoScrollLyricsKey = QStringLiteral("autoScrollLyrics");

    static constexpr double kDefaultMinFontSize = 10;
    static constexpr double kDefaultMaxFontSize = 100;
    static constexpr double kDefaultFontSize = 32;
    static constexpr quint64 kDefaultAlignment = 1;
    // Lines longer than this (in characters) are not wrapped.
    static constexpr qsizetype kLongestWrappedLine = 10000;
    // Edits are written back once typing has paused this long.
    static constexpr int kSaveDelayMs = 1000;

    // Registers the defaults; only the first call in a process does anything.
    // Answers how many registrations the process has made (one, after the first).
    static int registerLyricDefaults();

    explicit MacLyricsViewController(Playback playback);
    ~MacLyricsViewController() override;

    QPlainTextEdit *lyricsTextView();
    QToolButton *settingsButton();
    MacLyricsPreferencesViewController *lyricsPreferencesPopover();

    // ---- settings (bound to the defaults of the same names) ----
    [[nodiscard]] bool autoScrollLyrics() const { return m_autoScrollLyrics; }
    void setAutoScrollLyrics(bool on) { m_autoScrollLyrics = on; }
    [[nodiscard]] bool lyricUseMonoSpaceFont() const { return m_lyricUseMonoSpaceFont; }
    // The fixed-pitch system font when set, else the general one, at the view's size.
    void setLyricUseMonoSpaceFont(bool on);
    [[nodiscard]] quint64 lyricsTextAlignment() const { return m_lyricsTextAlignment; }
    // 0 left, 1 centred, 2 right; any other value is kept without effect.
    void setLyricsTextAlignment(quint64 alignment);
    // The stored values as they read: a value of the wrong kind, or a colour
    // archive that does not read, gives the default.
    [[nodiscard]] static double storedFontSize();
    [[nodiscard]] static QColor storedTextColor();
    [[nodiscard]] static QColor storedBackgroundColor();
    [[nodiscard]] static bool storedBool(const QString &key, bool fallback);
    [[nodiscard]] static quint64 storedAlignment();

    // ---- the file's lyrics and the edited flag ----
    [[nodiscard]] QString fileLyrics() const { return m_fileLyrics; }
    [[nodiscard]] bool fileLyricsNeedsUpdate() const { return m_fileLyricsNeedsUpdate; }
    void updateFileLyrics();
    void textDidChange();
    // Writes an edit not yet written to the song it belongs to, waiting for it.
    void saveLyrics();
    [[nodiscard]] bool hasUnsavedEdit() const { return m_unsaved; }
    // Shows the song's stored lyrics again (after they were reloaded from the file).
    void reloadShownLyrics();

    // ---- scrolling ----
    // Moves the lyrics linearly with the song: top at the start, bottom at the end.
    void scrollLyricsToTime(double time);
    void scrollLyricsOnePageUp(bool up);
    void settingsButtonClicked();

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;
    // The lyrics the song file (or the music library) gives; empty for none.
    virtual QString lyricsFromFileForMild(const Song &song);

private:
    void applyStoredSettings();
    void applyFontSize(double size);
    void applyColors();
    void applyAlignment();
    void showLyricsOfSong(const Song &song);
    void observeDefaults();

    QPointer<QPlainTextEdit> m_text;
    QPointer<QToolButton> m_settingsButton;
    QPointer<QTimer> m_saveTimer;
    QPointer<QObject> m_guard;
    QPointer<MacLyricsPreferencesViewController> m_popover;
    bool m_autoScrollLyrics = true;
    bool m_lyricUseMonoSpaceFont = false;
    quint64 m_lyricsTextAlignment = kDefaultAlignment;
    // The text starts centred; an alignment outside 0–2 leaves it as it is.
    Qt::Alignment m_shownAlignment = Qt::AlignHCenter;
    QString m_fileLyrics;
    bool m_fileLyricsNeedsUpdate = true;
    // The song the shown text belongs to, and whether the text holds an edit
    // not yet written to it.
    Song m_shownSong;
    bool m_unsaved = false;
    std::shared_ptr<CVLKeyValueObserver> m_defaultsKvo;
};

// The settings popover: font size, fixed-pitch font, alignment, the two
// colours, auto-scroll, and reloading the lyrics from the song file after a
// confirmation. Its controls write the user defaults; the lyrics view follows.
class MacLyricsPreferencesViewController : public QWidget {
public:
    explicit MacLyricsPreferencesViewController(MacLyricsViewController *owner, QWidget *parent = nullptr);
    // Asks "Reload Lyrics?"; "Reload" replaces the song's lyrics by the file's
    // and clears the edited flag, "Cancel" leaves both.
    void reloadLyricsFromSongButtonPressed();
    // Shows the controls as the defaults hold them now.
    void refreshFromDefaults();
    // The reload itself, through the media controller (a seam for tests).
    std::function<void(const MacAudioBaseViewController::Song &)> reloadLyricsFromFileForMild;

private:
    void chooseColor(const QString &key, const QString &title);
    MacLyricsViewController *m_owner;
};
