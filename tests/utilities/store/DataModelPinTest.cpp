// The data model is described from the records' key tables. Its stored shape
// is pinned: the version hash (what a store file is checked against) and a
// digest of everything else a description holds (order, transient keys,
// delete rules) must not move when the description code is rearranged.
#include "CVLDataModel.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace pf;

namespace {

// Every field of every entity, in the order the model holds them.
QString fullShape(const ManagedObjectModel &model)
{
    QStringList lines;
    for (const EntityDescription *entity : model.entities()) {
        lines << QStringLiteral("E %1").arg(entity->name());
        for (const AttributeDescription &a : entity->attributes())
            lines << QStringLiteral("A %1 %2 %3 %4 %5")
                         .arg(a.name)
                         .arg(int(a.type))
                         .arg(a.optional)
                         .arg(a.transient)
                         .arg(a.defaultValue.toString());
        for (const RelationshipDescription &r : entity->relationships())
            lines << QStringLiteral("R %1 %2 %3 %4 %5 %6 %7")
                         .arg(r.name, r.destinationEntity, r.inverseName)
                         .arg(r.toMany)
                         .arg(r.ordered)
                         .arg(r.optional)
                         .arg(int(r.deleteRule));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(DataModelPin, VersionHashAndFullShapeAreUnchanged)
{
    const auto model = CVLDataModel::model();
    EXPECT_EQ(model->versionHash().toStdString(), "c304af8a45c1994a6e784bc30ed49d3f53f8ea1808f88cfeba1618fe79a710a4");
    const QByteArray digest = QCryptographicHash::hash(fullShape(*model).toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(digest.toStdString(), "8d4407604f2a4e16ab91ef124c7fff9cae7144edb9dd43554a1135f74d04ce43");
}

// The model before an effect could belong to several presets' sets is the one
// earlier versions wrote stores with: its hash must stay the one they recorded.
TEST(DataModelPin, EarlierModelKeepsTheHashItsStoresCarry)
{
    EXPECT_EQ(CVLDataModel::modelWithOnePresetPerEffect()->versionHash().toStdString(),
              "c5f3e20b494ec038f138a5f535208f7c30698a8ec4409b39315033ffa1bfeb46");
    EXPECT_TRUE(CVLDataModel::modelWithOnePresetPerEffect()->validate().ok());
    EXPECT_TRUE(CVLDataModel::olderModels().contains(CVLDataModel::modelWithOnePresetPerEffect()));
}
