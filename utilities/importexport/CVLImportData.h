#pragma once
// The state of one import batch, the task data of its "Importing" task: the
// files sorted by kind, the extra information per media file, the progress
// counters, the outcome per file and the texts of the result alert. The song
// library fills and reads it on the main queue; the shell reads the songs,
// the error counts and the texts when the task completes.
#include "Error.h"
#include "Object.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class CVLImportData : public pf::Object {
public:
    // Keys of a media file's extra information, shared by the import, the
    // downloads and the shell.
    static inline const QString kExtraInfoMildTypeKey = QStringLiteral("com.corvellasoft.extraInfo.mildType");
    static inline const QString kExtraInfoSuggestedTitleKey =
        QStringLiteral("com.corvellasoft.extraInfo.suggestedTitle");
    static inline const QString kExtraInfoTitleKey = QStringLiteral("com.corvellasoft.extraInfo.title");
    static inline const QString kExtraInfoFileNameKey = QStringLiteral("com.corvellasoft.extraInfo.fileName");
    static inline const QString kExtraInfoPlaylistKey = QStringLiteral("com.corvellasoft.extraInfo.playlist");
    static inline const QString kExtraInfoLyricsURLKey = QStringLiteral("com.corvellasoft.extraInfo.lyricsURL");
    static inline const QString kExtraInfoSettingsURLKey = QStringLiteral("com.corvellasoft.extraInfo.pxcfgURL");
    static inline const QString kExtraInfoHTTPHeadersKey = QStringLiteral("com.corvellasoft.extraInfo.HTTPHeaders");

    // The outcome of one file: the song it became (or received), an error, or
    // a failure without an error (the null object).
    struct Result {
        pf::ObjectRef song;
        std::optional<pf::Error> error;
        static Result ofSong(pf::ObjectRef s) { return Result{std::move(s), std::nullopt}; }
        static Result ofError(pf::Error e) { return Result{nullptr, std::move(e)}; }
        static Result null() { return Result{}; }
        bool isSong() const { return song != nullptr; }
        bool isError() const { return error.has_value(); }
        bool isNull() const { return !song && !error; }
    };

    CVLImportData();
    explicit CVLImportData(const QList<QUrl> &urls);

    // Empties every container and forgets the remembered answer.
    void setupCVLImportDataForURLs(const QList<QUrl> &urls);

    quint64 flags = 0;
    quint64 allOption = 0;
    QVariantMap extraInfo;
    QHash<QUrl, QVariantMap> extraInfoPerFile;
    QList<QUrl> mediaURLsOrdered;
    QList<QUrl> lyricsFiles;
    QList<QUrl> configFiles;
    QList<QUrl> errorFiles;
    // Why a file of errorFiles was refused, for the results to say.
    QHash<QUrl, QString> errorReasons;
    quint64 numberOfItemsDone = 0;
    quint64 numberOfItemsToDo = 0;
    quint64 mediaCurrentIndex = 0;
    QHash<QUrl, Result> mediaItemResults;
    QHash<QUrl, Result> lyricsResults;
    QHash<QUrl, Result> configResults;
    QHash<QUrl, pf::ObjectRef> existingMedia;
    // Each song once, in the order first added.
    QList<pf::ObjectRef> mediaItemsOrdered;
    quint64 mediaErrorCount = 0;
    quint64 lyricsErrorCount = 0;
    quint64 configErrorCount = 0;
    QString resultsTitle;
    QString resultsDescription;

    // Appends the song unless it is there already.
    void addMediaItemOrdered(const pf::ObjectRef &song);
};

using CVLImportDataRef = std::shared_ptr<CVLImportData>;
