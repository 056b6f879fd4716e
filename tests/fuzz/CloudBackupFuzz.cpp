// Feeds arbitrary bytes to the backup document as the contents of a backup
// file, then decodes the backup's songs and playlist tree and counts it: no
// crash, no runaway work, each song once, and every node within the depth
// limit with a parent that holds it.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

void checkTree(const QList<PractyxCloudBackupPlaylistRef> &top)
{
    std::vector<std::pair<PractyxCloudBackupPlaylistRef, int>> stack;
    for (const auto &node : top)
        stack.emplace_back(node, 1);
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > PractyxCloudBackupPlaylist::kMaximumDepth + 1)
            std::abort();
        (void)node->itemsCount();           // read for crashes only: any answer is fine
        (void)node->incompleteItemsCount(); // read for crashes only: any answer is fine
        for (const auto &child : node->children()) {
            if (child->parent() != node)
                std::abort();
            stack.emplace_back(child, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("ucb_DavEzor_000000000001.00_fuzz.pxcfgdata")));
    PractyxCloudBackupDocument document(url);
    if (!document.loadFromContents(bytes, PractyxCloudBackupDocument::kCompressedType, nullptr))
        return 0;
    // The next read comes from the cache the first one wrote.
    PractyxCloudBackupDocument cached(url);
    (void)cached.readFromURL(url, nullptr, nullptr); // a refused cache is an answer too
    const auto backup =
        PractyxCloudBackupData::practyxCloudBackupDataWithKey(document.key(), *document.backupDictionary());
    const auto items = backup->backupItems();
    PractyxCloudBackupPlaylist::ItemIndex seen;
    for (const auto &item : items) {
        (void)item->title();            // read for crashes only: any answer is fine
        (void)item->lastAccessedDate(); // read for crashes only: any answer is fine
        (void)item->audioMarkCount();   // read for crashes only: any answer is fine
        if (!seen.insert(item).second)
            std::abort(); // a backup holds each song once
    }
    const auto top = backup->backupPlaylists();
    if (top.isEmpty() || top.first()->playlistType() != PractyxCloudBackupPlaylist::TypeAllTunes)
        std::abort();
    checkTree(top);
    const auto collected = PractyxCloudBackupPlaylist::backupItemsFromPlaylists(top);
    if (collected.size() != items.size())
        std::abort(); // All Tunes holds every song
    QFile::remove(PractyxCloudBackupDocument::cloudURLToCachedFileURL(url).toLocalFile());
    return 0;
}
