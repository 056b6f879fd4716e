#include "ParsingService.h"

#include "NameHash.h"

#include <QMimeDatabase>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

struct Kinds {
    bool audio = false;
    bool video = false;
};

bool typeOrParentStartsWith(const QMimeType &type, QLatin1String prefix)
{
    if (type.name().startsWith(prefix))
        return true;
    const QStringList parents = type.allAncestors();
    return std::any_of(parents.begin(), parents.end(), [prefix](const QString &p) { return p.startsWith(prefix); });
}

// A sync asks once per item and a library holds few extensions: each is
// looked up in the MIME database once.
Kinds kindsOf(QStringView pathExtension)
{
    if (pathExtension.isEmpty())
        return {};
    static std::mutex mutex;
    static std::unordered_map<QString, Kinds, pf::NameHash> known;
    const bool lower = std::none_of(pathExtension.begin(), pathExtension.end(), [](QChar c) { return c.isUpper(); });
    // Looked up without a copy: most names are lower case already.
    const QString key =
        lower ? QString::fromRawData(pathExtension.data(), pathExtension.size()) : pathExtension.toString().toLower();
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
    Kinds kinds;
    if (type.isValid() && !type.isDefault()) {
        kinds.audio = typeOrParentStartsWith(type, QLatin1String("audio/"));
        kinds.video = typeOrParentStartsWith(type, QLatin1String("video/"));
    }
    std::lock_guard lock(mutex);
    // Outside input may bring any number of made-up extensions; keep the cache small.
    if (known.size() < 4096)
        known.try_emplace(QString(key.constData(), key.size()), kinds); // an owning copy

    return kinds;
}

} // namespace

bool ParsingService::isAudio(const QString &pathExtension)
{
    return kindsOf(pathExtension).audio;
}

bool ParsingService::isVideo(const QString &pathExtension)
{
    return kindsOf(pathExtension).video;
}

void ParsingService::classify(QStringView pathExtension, bool *audio, bool *video)
{
    const Kinds kinds = kindsOf(pathExtension);
    *audio = kinds.audio;
    *video = kinds.video;
}
