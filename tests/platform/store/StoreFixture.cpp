/*
 * Builds a three-entity object model in code and reads files and folders back from disk, so tests
 * can compare what a store left there. Relationships come in pairs, each naming the other as its
 * inverse, so renaming one end means changing its partner too.
 */
#include "StoreFixture.h"

#include <QDir>
#include <QFile>

namespace storetest {

using namespace pf;

// Each call builds a new model, so tests share no state through it. Relationships name their
// target entity by text, which lets Playlist refer to Song before Song is added.
std::shared_ptr<ManagedObjectModel> makeModel()
{
    auto model = std::make_shared<ManagedObjectModel>();
    // Playlist points at itself through children and parent, which makes a tree. Cascade sits only
    // on the children end; the parent end has Nullify, so the rule does not run upwards from a
    // child.
    model->addEntity(QStringLiteral("Playlist"))
        .addAttribute({QStringLiteral("name"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("sortIndex"), AttributeType::Integer32, false, false, qint64(0)})
        .addRelationship({QStringLiteral("mediaItems"), QStringLiteral("Song"), QStringLiteral("playlists"), true, true,
                          true, DeleteRule::Nullify})
        .addRelationship({QStringLiteral("children"), QStringLiteral("Playlist"), QStringLiteral("parent"), true, false,
                          true, DeleteRule::Cascade})
        .addRelationship({QStringLiteral("parent"), QStringLiteral("Playlist"), QStringLiteral("children"), false,
                          false, true, DeleteRule::Nullify});
    model->addEntity(QStringLiteral("Song"))
        .addAttribute({QStringLiteral("title"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("artist"), AttributeType::String, true, false, {}})
        .addAttribute({QStringLiteral("duration"), AttributeType::Double, false, false, 0.0})
        .addAttribute({QStringLiteral("rating"), AttributeType::Integer16, false, false, qint64(0)})
        .addAttribute({QStringLiteral("favorite"), AttributeType::Boolean, false, false, false})
        .addAttribute({QStringLiteral("added"), AttributeType::Date, true, false, {}})
        .addAttribute({QStringLiteral("artwork"), AttributeType::Binary, true, false, {}})
        .addAttribute({QStringLiteral("playing"), AttributeType::Boolean, true, true, false})
        .addRelationship({QStringLiteral("playlists"), QStringLiteral("Playlist"), QStringLiteral("mediaItems"), true,
                          false, true, DeleteRule::Nullify})
        .addRelationship({QStringLiteral("marks"), QStringLiteral("Mark"), QStringLiteral("song"), true, false, true,
                          DeleteRule::Cascade});
    // The song end has Nullify against Cascade on the song's marks, so the cascade runs from song
    // to mark and not back.
    model->addEntity(QStringLiteral("Mark"))
        .addAttribute({QStringLiteral("position"), AttributeType::Double, false, false, 0.0})
        .addAttribute({QStringLiteral("name"), AttributeType::String, true, false, {}})
        .addRelationship({QStringLiteral("song"), QStringLiteral("Song"), QStringLiteral("marks"), false, false, true,
                          DeleteRule::Nullify});
    return model;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as a file with no content, so
    // callers cannot tell the two apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList directoryEntries(const QString &dir)
{
    // Subfolders are left out, but hidden files are listed, so side files next to a database show
    // up. Sorting by name gives a fixed order that can be compared with a literal list.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace storetest
