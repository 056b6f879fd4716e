#pragma once
// The bytes of a song-settings share file: the settings dictionary as JSON
// (which the program reads back on import) or as a plain-text summary for
// people.
#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class DocumentShareController {
public:
    enum FileFormat : qint64 { FileFormatPractyx = 0, FileFormatTxt = 1 };

    // The file's bytes for the format; an unknown format has none (and no error).
    [[nodiscard]] static pf::Result<QByteArray> fileDataForFileFormat(qint64 format, const QVariantMap &config);
    // Pretty-printed JSON. Whole numbers keep every digit (persistent IDs are
    // 64-bit and must not pass through a double); a value JSON cannot hold
    // fails with an error naming its key.
    [[nodiscard]] static pf::Result<QByteArray> jsonDataFromConfigDictionary(const QVariantMap &config);
    // The plain-text summary as UTF-8; never fails.
    static QByteArray txtDataFromConfigDictionary(const QVariantMap &config);

    // By "time", then "loopTime", both ascending; a missing value counts as 0.
    static QVariantList sortedAudiomarksFromArray(const QVariantList &marks);
    static void appendMarkInfo(const QVariantMap &mark, quint64 index, QString &text);

    static QStringList fileFormatNames();
    // The extension of the format; empty for an unknown one.
    static QString fileTypeStringForFileFormat(qint64 format);

    // Mark times as the marks formatter shows them: three decimals, minutes
    // always shown, the user's decimal separator.
    static QString marksAndPlaybackTimeText(double seconds);
};
