/*
 * Keeps the running tally of a cloud restore and turns it into progress reports and a readable
 * summary. A counter change enters through updateItem, which moves the items done and works out
 * under m_lock whether the new fraction deserves a report. The report then goes through
 * setPercentDone, which stores the fraction and calls the progress block with the lock released.
 * resultsString takes its own snapshot of the counters and builds the text from it.
 */
#include "PractyxCloudRestoreStats.h"

#include "CVLBundleStrings.h"

#include <QStringList>

namespace {

constexpr float kHighestPercentBeforeComplete = 0.99f;
constexpr float kSmallestReportedStep = 0.01f;

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

} // namespace

void PractyxCloudRestoreStats::updateItem(quint64 PractyxCloudRestoreStats::*counter, quint64 value, bool raise)
{
    float fraction = -1;
    {
        // The scope ends before report, because setPercentDone takes m_lock again and std::mutex
        // can't be locked twice by one thread.
        std::lock_guard lock(m_lock);
        const quint64 old = this->*counter;
        const quint64 now = raise ? old + value : value;
        if (now == old)
            return;
        this->*counter = now;
        // With old 5 and now 3 the items done fall by 2, so lowering a counter takes progress back
        // as well.
        m_itemsDone += qint64(now - old); // wraps to the signed difference
        fraction = fractionToReportLocked();
    }
    if (fraction >= 0)
        report(fraction);
}

void PractyxCloudRestoreStats::setItemsDone(qint64 value)
{
    float fraction = -1;
    {
        std::lock_guard lock(m_lock);
        // An unchanged value leaves early, so repeating a setter never reaches the callback.
        if (value == m_itemsDone)
            return;
        m_itemsDone = value;
        fraction = fractionToReportLocked();
    }
    if (fraction >= 0)
        report(fraction);
}

float PractyxCloudRestoreStats::fractionToReportLocked() const
{
    // With nothing planned yet the fraction is 0, which avoids dividing by zero.
    float fraction = m_itemsTotal == 0 ? 0.0f : float(m_itemsDone) / float(m_itemsTotal);
    if (fraction > kHighestPercentBeforeComplete)
        fraction = kHighestPercentBeforeComplete;
    // The first progress from 0 skips the step test. With 200 planned, 1 done reports 0.005 at
    // once; 2 done is only 0.005 further and stays silent; 4 done gives 0.02 and is reported.
    if (m_percentDone == 0.0f)
        return fraction;
    // Small steps and steps back are not worth a callback; reaching the
    // highest value before completion always is, so the last report before
    // completion says how far the restore got.
    if (fraction - m_percentDone > kSmallestReportedStep ||
        (fraction == kHighestPercentBeforeComplete && m_percentDone < kHighestPercentBeforeComplete))
        return fraction;
    return -1;
}

void PractyxCloudRestoreStats::report(float value)
{
    setPercentDone(value);
}

void PractyxCloudRestoreStats::setPercentDone(float value)
{
    // The block is copied under the lock and run after it, so it may call the getters of the
    // object it receives, and setProgressBlock may replace the stored one meanwhile.
    ProgressBlock block;
    {
        std::lock_guard lock(m_lock);
        if (value == m_percentDone)
            return;
        m_percentDone = value;
        block = m_progressBlock;
    }
    if (block)
        block(*this);
}

void PractyxCloudRestoreStats::setComplete(bool complete)
{
    {
        std::lock_guard lock(m_lock);
        if (complete == m_complete)
            return;
        // Stored before the report, so a callback that asks complete() already sees the new flag.
        m_complete = complete;
    }
    setPercentDone(1.0f);
}

QString PractyxCloudRestoreStats::resultCounterString(quint64 count, const QString &manyFormat, const QString &one)
{
    if (count == 0)
        return {};
    if (count == 1)
        return one;
    QString text = manyFormat;
    return text.replace(QLatin1String("%lu"), QString::number(count));
}

QString PractyxCloudRestoreStats::resultsString() const
{
    struct Part {
        quint64 count;
        const char *many;
        const char *one;
    };
    quint64 foldersCreated, playlistsCreated, playlistsUpdated, playlistsFailed, tracksAdded, tracksUpdated,
        tracksRemoved, tracksFailed;
    {
        // One lock for all eight reads keeps the summary consistent while the restore is still
        // raising counters.
        std::lock_guard lock(m_lock);
        foldersCreated = m_foldersCreated;
        playlistsCreated = m_playlistsCreated;
        playlistsUpdated = m_playlistsUpdated;
        playlistsFailed = m_playlistsFailed;
        tracksAdded = m_tracksAdded;
        tracksUpdated = m_tracksUpdated;
        tracksRemoved = m_tracksRemoved;
        tracksFailed = m_tracksFailed;
    }
    // The table order is the order of the text. Two playlists created and one song failed give,
    // untranslated, "Playlists: 2 created" and below it "Songs: one failed".
    const struct Section {
        const char *label;
        QList<Part> parts;
    } sections[] = {
        {"Folders", {{foldersCreated, "%lu created", "one created"}}},
        {"Playlists",
         {{playlistsCreated, "%lu created", "one created"},
          {playlistsUpdated, "%lu updated", "one updated"},
          {playlistsFailed, "%lu failed", "one failed"}}},
        {"Songs",
         {{tracksAdded, "%lu added", "one added"},
          {tracksUpdated, "%lu updated", "one updated"},
          {tracksRemoved, "%lu removed", "one removed"},
          {tracksFailed, "%lu failed", "one failed"}}},
    };
    QStringList lines;
    for (const Section &section : sections) {
        QStringList parts;
        for (const Part &part : section.parts) {
            const QString text = resultCounterString(part.count, localized(QString::fromLatin1(part.many)),
                                                     localized(QString::fromLatin1(part.one)));
            // A zero count comes back as an empty string, so it leaves no stray comma, and a
            // section of zeros leaves no line.
            if (!text.isEmpty())
                parts.append(text);
        }
        if (!parts.isEmpty())
            lines.append(localized(QString::fromLatin1(section.label)) + QStringLiteral(": ") +
                         parts.join(QStringLiteral(", ")));
    }
    if (lines.isEmpty())
        return localized(QStringLiteral("No changes made."));
    QString text = lines.join(QLatin1Char('\n'));
    if (tracksRemoved > 0)
        text += QStringLiteral("\n\n") + CVLBundleStrings::localizedString(
                                             QStringLiteral("Playlist Song Removal Notice"),
                                             QStringLiteral("Removed songs still appear in the All Tunes playlist."),
                                             QStringLiteral("Localizable"));
    return text;
}
