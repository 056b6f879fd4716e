// The catalogue of shared user-visible texts. Each call looks its text up again,
// so a table installed at run time takes effect at once.
#include "CVLBundleStrings.h"
#include "NSString_CVLDrawing.h"

namespace NSString_CVLDrawing {
namespace {

// Each lookup in this catalogue ends in this overload, so the table name "Localizable" stands in
// one place. The key finds the entry and the fallback is the English text handed along with it.
QString text(const QString &key, const QString &fallback)
{
    return CVLBundleStrings::localizedString(key, fallback, QStringLiteral("Localizable"));
}

// Here the key doubles as the fallback. Rewording such a text therefore also changes the key, and
// table entries under the old wording no longer match it.
QString text(const QString &key)
{
    // With two arguments this picks the overload above, so the function does not call itself.
    return text(key, key);
}

// The callers look the format up first and fill it afterwards. The key keeps its %@ that way, and
// one table entry serves whatever name or title is put in. Arguments are listed in the order of
// the places they fill.
QString fill(const QString &format, const QStringList &arguments)
{
    return CVLBundleStrings::formatWithTexts(format, arguments);
}

// Gives the name to show for a URL: "/Music/Song.mp3" gives "Song.mp3", "/Music/Album/" gives
// "Album", the root gives "/", and an empty path gives an empty text.
QString lastPathComponent(const QUrl &url)
{
    // QUrl::toLocalFile answers an empty text for a URL that is not a file URL, so other schemes
    // have to use path() instead.
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // Trailing slashes go first, because the section after a final slash is empty. The size test
    // stops at one character, so "//" becomes "/" and not an empty text.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The root has nothing after its only slash; without this return the section below would give
    // an empty name.
    if (path == QLatin1String("/"))
        return path;
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

// ---- texts with arguments ----

QString editMarkLocalizedString(const QString &markName)
{
    // The lookup uses the key with its placeholder, quotes included, and only then is the name put
    // in. The mark "Chorus" turns the English text into: Edit Mark 'Chorus'.
    return fill(text(QStringLiteral("Edit Mark '%@'")), {markName});
}

QString editLoopMarkLocalizedString(const QString &markName)
{
    // This is a whole sentence with its own key, not the text above with a word added, so a
    // translation can order its words freely.
    return fill(text(QStringLiteral("Edit Loop Mark '%@'")), {markName});
}

QString gotoSomewhereLocalizedString(const QString &destination)
{
    // Only the format is looked up. The destination is shown as passed, so a caller that wants it
    // translated does that beforehand.
    return fill(text(QStringLiteral("Goto %@")), {destination});
}

QString exportMarksAndSongSettingsForTrackTitleString(const QString &title)
{
    // The title is song data and goes in unchanged after the lookup.
    return fill(text(QStringLiteral("Export marks and song settings for: %@")), {title});
}

QString pleaseCheckEmailAccountString(const QString &emailAddress)
{
    // Unlike the keys above, this one has no placeholder. The fallback carries the %@ for the
    // address, and a table entry under this key needs one too, or the address has no place to go.
    return fill(text(QStringLiteral("Please Check Email and Spam Folder"),
                     QStringLiteral("Message sent to email account '%@' and should arrive shortly.\n\n"
                                    "Note: Emails may be incorrectly marked as spam. Please check your spam folder.")),
                {emailAddress});
}

QString autoLoopEnabledString(bool enabled)
{
    // The two states have separate keys, so each needs its own table entry; a table that holds
    // only one of them leaves the other on its fallback.
    return enabled ? text(QStringLiteral("AutoLoopEnabledString"), QStringLiteral("AutoLoop Enabled"))
                   : text(QStringLiteral("AutoLoopDisabledString"), QStringLiteral("AutoLoop Disabled"));
}

// Only the last path component of the URL is shown. A file "/Inbox/Song.mp3" and the title "Blue"
// give: The file 'Song.mp3' you are importing already exists with title 'Blue'.
QString importExistsMessage(const QUrl &fileURL, const QString &currentTitle)
{
    // The file name fills the first place and the title the second. A translation that swaps the
    // two places would need the list changed as well.
    return fill(text(QStringLiteral("The file '%@' you are importing already exists with title '%@'.")),
                {lastPathComponent(fileURL), currentTitle});
}

QString replaceImportMessage(const QString &message)
{
    // The outer format holds only layout and is not looked up, so the blank line between message
    // and question is the same in each language. The message comes in finished and goes in as an
    // argument, not as part of the format.
    return fill(QStringLiteral("%@\n\n%@"), {message, text(QStringLiteral("Replace the existing file? Keep both?"))});
}

QString skipImportMessage(const QString &message)
{
    // Built like replaceImportMessage, but a single space keeps the question in the same paragraph
    // as the message.
    return fill(QStringLiteral("%@ %@"), {message, text(QStringLiteral("Skip this file?"))});
}

QString addToExistingPlaylistMessage(const QString &message, const QString &playlistName)
{
    // The question is filled with the playlist name on its own before it is joined to the message,
    // so its table entry has just one place to fill.
    const QString question = fill(text(QStringLiteral("Add the existing file to playlist '%@'?")), {playlistName});
    return fill(QStringLiteral("%@ %@"), {message, question});
}

// Joins two optional texts, with a line break only between two that are present. "3 songs" with a
// null second text gives "3 songs"; two null texts give an empty result.
QString importStatusMessage(const QString &statusText, const QString &presetsStatusString)
{
    // The test is for null, not for empty. An empty but non-null text counts as present and still
    // brings the line break, so callers pass a null QString to leave a part out.
    const bool both = !statusText.isNull() && !presetsStatusString.isNull();
    // The list has three entries in each case, so the number of arguments matches the three places
    // even when parts are left out.
    return fill(QStringLiteral("%@%@%@"),
                {statusText.isNull() ? QString() : statusText, both ? QStringLiteral("\n") : QString(),
                 presetsStatusString.isNull() ? QString() : presetsStatusString});
}

QString songMissingMessage(const QString &detail)
{
    // Heading, detail and advice form three paragraphs. The detail is the caller's text and is not
    // looked up, while the other two are.
    return fill(QStringLiteral("%@\n\n%@\n\n%@"),
                {text(QStringLiteral("Song Not Found in Library")), detail, text(QStringLiteral("Use Locate Song"))});
}

QString duplicateSongMessage(const QString &songDetails)
{
    // The last line is put together from two entries with a space between them. The second uses
    // the same key as locateSongTitle, so changing that translation changes this message too.
    return fill(QStringLiteral("%@\n\n%@\n\n%@ %@"),
                {text(QStringLiteral("Library contains songs with the same details:")), songDetails,
                 text(QStringLiteral("Remove duplicates or use")), text(QStringLiteral("Locate Song…"))});
}

QString warningChangeAudioFileMessage()
{
    // The looked-up question passes through a bare "%@" as an argument, so it is not itself taken
    // as the format.
    return fill(QStringLiteral("%@"), {text(QStringLiteral("Are you sure you want to change the audio file?"))});
}

QString okMessage()
{
    // Shares the "OK" entry with okString instead of having a key of its own. okString is
    // generated by a macro further down, so this call depends on the header declaring it.
    return okString();
}

// ---- texts whose key names the message ----

#define CVL_TEXT_WITH_FALLBACK(name, key, fallback)                                                                    \
    QString name()                                                                                                     \
    {                                                                                                                  \
        return text(QStringLiteral(key), QStringLiteral(fallback));                                                    \
    }

// In this group the key is a fixed name and the English wording sits in the fallback, so the
// wording can change without losing translations, while a changed key loses them. Each use expands
// to a complete function, which is why no semicolon follows. Key and fallback must be string
// literals because QStringLiteral works at compile time; a long fallback may be split into
// adjacent literals, which the compiler joins.
CVL_TEXT_WITH_FALLBACK(togglePlayOrPauseDescription, "Toggle play or pause description",
                       "Toggles between play and pause.")
CVL_TEXT_WITH_FALLBACK(autoLoopHelpString, "AutoLoopHelpString",
                       "AutoLoop: Moves A to selected mark and B to the following mark.")
CVL_TEXT_WITH_FALLBACK(passwordMismatchString, "Password Mismatch", "The passwords do not match. Please try again.")
CVL_TEXT_WITH_FALLBACK(passwordRequestAcceptedString, "Password Reset Request Accepted",
                       "Password reset request accepted.")
CVL_TEXT_WITH_FALLBACK(sentEmailVerificationRequestIssuedString, "Email Verification Request Issued",
                       "Successfully sent email verification request")
CVL_TEXT_WITH_FALLBACK(emailSuccessfullyVerifiedString, "Email Verification Succeeded", "Email verified successfully")
CVL_TEXT_WITH_FALLBACK(forceLoggedOutString, "Force Logged Out String",
                       "You have been logged out of your Practyx account. Please log-in again.")
CVL_TEXT_WITH_FALLBACK(registerJustificationString, "Why Register with Practyx",
                       "Register to be the first to hear the latest news, to learn about upcoming promotions and to "
                       "help influence future Practyx development.")
CVL_TEXT_WITH_FALLBACK(failureToOpenInTitle, "OpenInFailureTitle", "Could Not Open-In")
CVL_TEXT_WITH_FALLBACK(failtureToOpenInMessage, "OpenInFailureDesc",
                       "There are no applications on this device that can open the file.")
CVL_TEXT_WITH_FALLBACK(webPageInaccessibleMessage, "WebInaccessible", "Web page inaccessible.")
CVL_TEXT_WITH_FALLBACK(cannotLearnMIDICommand, "Cannot Learn MIDI Controller Message",
                       "Cannot learn MIDI commands because MIDI is not enabled. Please select a MIDI channel to enable "
                       "learning.")

#undef CVL_TEXT_WITH_FALLBACK

// ---- texts whose key is the English text ----

#define CVL_TEXT(name, key)                                                                                            \
    QString name()                                                                                                     \
    {                                                                                                                  \
        return text(QStringLiteral(key));                                                                              \
    }

CVL_TEXT(fineIncreaseTempoString, "Fine Increase Tempo")
CVL_TEXT(fineDecreaseTempoString, "Fine Decrease Tempo")
CVL_TEXT(increaseTempoString, "Increase Tempo")
CVL_TEXT(decreaseTempoString, "Decrease Tempo")
CVL_TEXT(fineIncreasePitchString, "Fine Increase Pitch")
CVL_TEXT(fineDecreasePitchString, "Fine Decrease Pitch")
CVL_TEXT(increaseGainString, "Increase Gain")
CVL_TEXT(decreaseGainString, "Decrease Gain")
CVL_TEXT(toggleLoopModeLocalizedString, "Toggle Loop Mode")
CVL_TEXT(toggleMusicEQBypassLocalizedString, "Toggle Music EQ Bypass")
CVL_TEXT(activateOrBypassMusicEQLocalizedString, "Activate or bypass the music equalizer.")
CVL_TEXT(valueIsIgnoredLocalizedString, "Value is ignored")
CVL_TEXT(lyricsPageUpLocalizedString, "Lyrics Page Up")
CVL_TEXT(lyricsPageDownLocalizedString, "Lyrics Page Down")

CVL_TEXT(lessonsLocalizedString, "Lessons")
CVL_TEXT(purchaseLocalizedString, "Purchase")
CVL_TEXT(downloadMarksLocalizedString, "Download Marks")
CVL_TEXT(downloadMarksDescriptionLocalizedString, "Select to download marks for the lesson")

CVL_TEXT(emailVerificationCodeString, "Email Verification Code")
CVL_TEXT(codeAcceptedString, "Code Accepted")
CVL_TEXT(registerString, "Register")
CVL_TEXT(emailString, "Email")
CVL_TEXT(passwordString, "Password")
CVL_TEXT(oldPasswordString, "Old Password")
CVL_TEXT(invalidCodeString, "Invalid Code")
CVL_TEXT(passwordChangedString, "Password Changed")

CVL_TEXT(songSettingsNotImportedAutomatically, "Your song settings were not imported automatically")
CVL_TEXT(importABackupFromiCloud, "Import a backup from iCloud to restore your playlists, marks, settings, lyrics, ...")
CVL_TEXT(importFromiCloud, "Import from iCloud")
CVL_TEXT(ignore, "Ignore")

CVL_TEXT(addMessage, "Add")
CVL_TEXT(skipMessage, "Skip")
CVL_TEXT(replaceMessage, "Replace")
CVL_TEXT(cancelMessage, "Cancel")
CVL_TEXT(keepBothMessage, "Keep Both")
CVL_TEXT(notFoundString, "Not Found")
CVL_TEXT(songSelectedTitle, "Song Selected")
CVL_TEXT(useSongMessage, "Use Song")
CVL_TEXT(okString, "OK")
CVL_TEXT(anErrorOccurredString, "An error occurred")

CVL_TEXT(autoLoopTitleString, "AutoLoop")
CVL_TEXT(resendVerificationEmailString, "Resend Verification Email")
CVL_TEXT(registerDescriptionString, "Register with Practyx")
CVL_TEXT(forgotPasswordString, "Forgot Password")
CVL_TEXT(logInString, "Log in")
CVL_TEXT(logOutString, "Log out")
CVL_TEXT(deleteAccountString, "Delete Account")
CVL_TEXT(nPasswordString, "New Password")
CVL_TEXT(twiceString, "(Twice)")
CVL_TEXT(changePasswordString, "Change Password")
CVL_TEXT(termsAndConditionsString, "Terms and Conditions")
CVL_TEXT(byRegisteringYouAgreeToTermsAndConditionsString, "By registering you agree to the Terms and Conditions")
CVL_TEXT(importResultsTitle, "Practyx Config Import Results")
CVL_TEXT(configImportResultsTitle, "Practyx Config Import Results")
CVL_TEXT(restorePlaylistsAboveResultsMessage, "Restore All Playlists Above Results")
CVL_TEXT(deviceCannotSendSMSMessage, "Device Cannot Send SMS/iMessage")
CVL_TEXT(openInMusicAppTitle, "Open in Music app")
CVL_TEXT(learnMoreTitle, "Learn more")
CVL_TEXT(songNotPlayableTitle, "Song Not Playable")
CVL_TEXT(songNotDownloadedTitle, "Song Not Downloaded")
CVL_TEXT(songNotDownloadedMessage, "Song Not Downloaded Message")
CVL_TEXT(songProtectedTitle, "Song Is Protected")
CVL_TEXT(songProtectedMessage, "Song Is Protected NoID Message")
CVL_TEXT(songDurationMismatch, "Song Is Not Same Duration")
CVL_TEXT(audioBusRecordingDisabledTitle, "Recording Disabled")
CVL_TEXT(audioBusRecordingDisabledMessage,
         "Recording cannot be used while Practyx is connected to AudioBus. Please disconnect Practyx from AudioBus and "
         "try again.")
CVL_TEXT(twitterNotConfiguredTitle, "Twitter Not Configured")
CVL_TEXT(twitterNotConfiguredMessage, "Unable to send Tweet. Please check your Twitter settings and try again.")
CVL_TEXT(songNotPlayableMessage, "Song Not Playable Message with Delete")
CVL_TEXT(songMissingTitle, "Song Missing")
CVL_TEXT(locateSongTitle, "Locate Song…")
CVL_TEXT(duplicateSongTitle, "Duplicate Song")
CVL_TEXT(recordingInterruptedMessage,
         "The recording was interrupted and cannot be resumed. Save or delete the recording before making a new one.")
CVL_TEXT(recordingInterruptedTitle, "Recording Interrupted")
CVL_TEXT(warningChangeAudioFileTitle, "Warning")
CVL_TEXT(learnMIDICommand, "Learn MIDI Controller")
CVL_TEXT(songIsProtectedTitle, "Song Is Protected")
CVL_TEXT(songIsProtectedMessage, "Song Is Protected Message")
CVL_TEXT(unsupportedFileTypeTitle, "Unsupported File Type")
CVL_TEXT(unsupportedFileTypeMessage, "Unsupported File Type Message")
CVL_TEXT(importPathErrorMessage, "Unknown Path")
CVL_TEXT(importInvalidFileMessage, "Did not receive a valid file to import. Please try again.")
CVL_TEXT(songNotFoundTitle, "Song Not Found")
CVL_TEXT(openInITunesMessage, "Open in iTunes")
CVL_TEXT(doneMessage, "Done")
CVL_TEXT(continueMessage, "Continue")

#undef CVL_TEXT

} // namespace NSString_CVLDrawing
