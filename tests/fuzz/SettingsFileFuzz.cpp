// Feeds arbitrary bytes to the settings-file reader and applies the entries it
// decodes to a song of an unsaved store: nothing may crash or run away, and the
// song's times must stay finite and not below zero.
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "PractyxSettingsFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

std::shared_ptr<pf::ManagedObjectContext> &context()
{
    static std::shared_ptr<pf::ManagedObjectContext> c;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    if (!coordinator->addStore(dir.filePath(QStringLiteral("fuzz.sqlite"))).ok())
        std::abort();
    context() = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto backup =
        PractyxSettingsFile::userConfigFromData(bytes, QStringLiteral("fuzz.pxcfg"), QStringLiteral("fuzz"), nullptr);
    if (!backup)
        return 0;
    const auto items = backup->backupItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto &item = items[i];
        (void)item->title();              // read for crashes only: any answer is fine
        (void)item->cachedAudioDataURL(); // read for crashes only: any answer is fine
        if (i > 0 && item->isEqual(*items[i - 1]))
            std::abort(); // a backup holds each song once
        if (i > 0 && items[i - 1]->isEqual(*item) != item->isEqual(*items[i - 1]))
            std::abort();
    }
    context()->performAndWait([&] {
        const auto song = CVLMediaItemLocalData_Enhancements::createInContext(context());
        if (!song)
            return;
        for (qsizetype i = 0; i < items.size() && i < 16; ++i) {
            QStringList refused;
            CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, items[i]->itemDictionary(), &refused);
        }
        for (const QString &key :
             {CVLMediaItemLocalData::Keys::playbackDuration, CVLMediaItemLocalData::Keys::playbackEndTime,
              CVLMediaItemLocalData::Keys::loopPositionA, CVLMediaItemLocalData::Keys::loopPositionB}) {
            const QVariant stored = song->primitiveValueForKey(key);
            if (stored.isValid() && !(std::isfinite(stored.toDouble()) && stored.toDouble() >= 0))
                std::abort();
        }
        context()->rollback();
    });
    return 0;
}
