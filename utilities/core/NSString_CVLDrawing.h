#pragma once
// Shared user-visible texts and small text helpers. Texts are looked up in the
// "Localizable" table with the English text as key (and as fallback); a missing
// text is a null QString, an empty one is an empty QString.
#include <QSizeF>
#include <QString>
#include <QUrl>

class QFont;

namespace NSString_CVLDrawing {

// ---- Catalogue: texts with arguments ----
QString editMarkLocalizedString(const QString &markName);
QString editLoopMarkLocalizedString(const QString &markName);
QString gotoSomewhereLocalizedString(const QString &destination);
QString exportMarksAndSongSettingsForTrackTitleString(const QString &title);
QString pleaseCheckEmailAccountString(const QString &emailAddress);
QString autoLoopEnabledString(bool enabled);
QString importExistsMessage(const QUrl &fileURL, const QString &currentTitle);
QString replaceImportMessage(const QString &message);
QString skipImportMessage(const QString &message);
QString addToExistingPlaylistMessage(const QString &message, const QString &playlistName);
QString importStatusMessage(const QString &statusText, const QString &presetsStatusString);
QString songMissingMessage(const QString &detail);
QString duplicateSongMessage(const QString &songDetails);
QString warningChangeAudioFileMessage();
QString okMessage();

// ---- Catalogue: texts whose key names the message ----
QString togglePlayOrPauseDescription();
QString autoLoopHelpString();
QString passwordMismatchString();
QString passwordRequestAcceptedString();
QString sentEmailVerificationRequestIssuedString();
QString emailSuccessfullyVerifiedString();
QString forceLoggedOutString();
QString registerJustificationString();
QString failureToOpenInTitle();
QString failtureToOpenInMessage();
QString webPageInaccessibleMessage();
QString cannotLearnMIDICommand();

// ---- Catalogue: commands ----
QString fineIncreaseTempoString();
QString fineDecreaseTempoString();
QString increaseTempoString();
QString decreaseTempoString();
QString fineIncreasePitchString();
QString fineDecreasePitchString();
QString increaseGainString();
QString decreaseGainString();
QString toggleLoopModeLocalizedString();
QString toggleMusicEQBypassLocalizedString();
QString activateOrBypassMusicEQLocalizedString();
QString valueIsIgnoredLocalizedString();
QString lyricsPageUpLocalizedString();
QString lyricsPageDownLocalizedString();

// ---- Catalogue: lessons ----
QString lessonsLocalizedString();
QString purchaseLocalizedString();
QString downloadMarksLocalizedString();
QString downloadMarksDescriptionLocalizedString();

// ---- Catalogue: account ----
QString emailVerificationCodeString();
QString codeAcceptedString();
QString registerString();
QString emailString();
QString passwordString();
QString oldPasswordString();
QString invalidCodeString();
QString passwordChangedString();

// ---- Catalogue: start-up prompt after a failed store migration ----
QString songSettingsNotImportedAutomatically();
QString importABackupFromiCloud();
QString importFromiCloud();
QString ignore();

// ---- Catalogue: import conflicts, relinking, general ----
QString addMessage();
QString skipMessage();
QString replaceMessage();
QString cancelMessage();
QString keepBothMessage();
QString notFoundString();
QString songSelectedTitle();
QString useSongMessage();
QString okString();
QString anErrorOccurredString();

// ---- Catalogue: further texts ----
QString autoLoopTitleString();
QString resendVerificationEmailString();
QString registerDescriptionString();
QString forgotPasswordString();
QString logInString();
QString logOutString();
QString deleteAccountString();
QString nPasswordString();
QString twiceString();
QString changePasswordString();
QString termsAndConditionsString();
QString byRegisteringYouAgreeToTermsAndConditionsString();
QString importResultsTitle();
QString configImportResultsTitle();
QString restorePlaylistsAboveResultsMessage();
QString deviceCannotSendSMSMessage();
QString openInMusicAppTitle();
QString learnMoreTitle();
QString songNotPlayableTitle();
QString songNotDownloadedTitle();
QString songNotDownloadedMessage();
QString songProtectedTitle();
QString songProtectedMessage();
QString songDurationMismatch();
QString audioBusRecordingDisabledTitle();
QString audioBusRecordingDisabledMessage();
QString twitterNotConfiguredTitle();
QString twitterNotConfiguredMessage();
QString songNotPlayableMessage();
QString songMissingTitle();
QString locateSongTitle();
QString duplicateSongTitle();
QString recordingInterruptedMessage();
QString recordingInterruptedTitle();
QString warningChangeAudioFileTitle();
QString learnMIDICommand();
QString songIsProtectedTitle();
QString songIsProtectedMessage();
QString unsupportedFileTypeTitle();
QString unsupportedFileTypeMessage();
QString importPathErrorMessage();
QString importInvalidFileMessage();
QString songNotFoundTitle();
QString openInITunesMessage();
QString doneMessage();
QString continueMessage();

// ---- Text helpers (the receiver is the first argument) ----

// Search options of containsString (values as the platform numbers them).
enum SearchOption : unsigned {
    CaseInsensitiveSearch = 1,
    LiteralSearch = 2,
    BackwardsSearch = 4,
    AnchoredSearch = 8,
    DiacriticInsensitiveSearch = 128,
    RegularExpressionSearch = 1024,
};

QString encodedURLString(const QString &self);
QString decodedURLString(const QString &self); // null on an invalid escape
bool containsString(const QString &self, const QString &text);
bool containsString(const QString &self, const QString &text, unsigned options);
bool isHexNumber(const QString &self);
bool isDecimalNumber(const QString &self);
QSizeF sizeWithBoundingSize(const QString &self, const QSizeF &boundingSize, const QFont &font);
QString stringByTrimmingWhiteSpace(const QString &self); // null when nothing is left
QString unicodeSafeSubstringToIndex(const QString &self, qsizetype index);
QString unicodeSafeSubstringAtIndex(const QString &self, qsizetype index);
qsizetype numberOfVisibleCharacters(const QString &self);
QString unicodeSafeSubstringToVisibleCharacterIndex(const QString &self, quint64 count);
bool isValidEmailAddress(const QString &self);
bool hasStringValue(const QString &self);

// Nil-safe comparisons: a null QString is a missing text.
bool string(const QString &a, const QString &b);     // string:isEqualToString:
bool trimString(const QString &a, const QString &b); // trimString:isEqualToTrimString:
bool isBlankString(const QString &text);
// Text fit to store: NUL removed, a surrogate without its other half made
// U+FFFD (readers that build text from escapes or entities can give both).
[[nodiscard]] QString validUnicodeText(QString text);

} // namespace NSString_CVLDrawing
