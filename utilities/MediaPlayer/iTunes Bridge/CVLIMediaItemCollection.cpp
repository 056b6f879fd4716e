/*
 * Works out facts about a group of media items: the item that stands for it, the count and the
 * combined media types. The methods keep their results in members that the setters can also fill,
 * while the key table behind valueForProperty() reads m_items afresh on each look-up. The free
 * functions at the end turn an item's flags into a picture name, and that name into the picture.
 */
#include "CVLIMediaItemCollection.h"

const pf::KeyTable &CVLIMediaItemCollection::classKeyTable()
{
    using C = CVLIMediaItemCollection;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<C>(QStringLiteral("items"),
                    [](const C &c) {
                        QVariantList list;
                        for (const auto &item : c.m_items)
                            list.append(QVariant::fromValue(std::static_pointer_cast<pf::Object>(item)));
                        return QVariant(list);
                    })
            .add<C>(QStringLiteral("count"), [](const C &c) { return QVariant(quint64(c.m_items.size())); })
            .add<C>(QStringLiteral("mediaTypes"), [](const C &c) {
                // Each item adds its bits: a music item (0x1) and a movie (0x100) give 0x101. A
                // null entry adds nothing.
                qint64 types = 0;
                for (const auto &item : c.m_items)
                    types |= item ? item->mediaType().toLongLong() : 0;
                return QVariant(types);
            });
    return table;
}

CVLIMediaItemCollection::CVLIMediaItemCollection(Items items) : m_items(std::move(items)) {}

std::shared_ptr<CVLIMediaItemCollection> CVLIMediaItemCollection::collectionWithItems(Items items)
{
    return std::make_shared<CVLIMediaItemCollection>(std::move(items));
}

std::shared_ptr<CVLIMediaItem> CVLIMediaItemCollection::representativeItem()
{
    // An item set from outside or found earlier wins over a new search.
    if (m_representativeItem || m_items.isEmpty())
        return m_representativeItem;
    for (const auto &item : m_items) {
        if (item && item->artworkCount().toLongLong() > 0) {
            m_representativeItem = item;
            return m_representativeItem;
        }
    }
    m_representativeItem = m_items.first();
    return m_representativeItem;
}

quint64 CVLIMediaItemCollection::count()
{
    // 0 doubles as "not counted yet", so a count set to 0 is replaced by the real one.
    if (m_count == 0)
        m_count = quint64(m_items.size());
    return m_count;
}

qint64 CVLIMediaItemCollection::mediaTypes()
{
    if (m_mediaTypes == 0) {
        for (const auto &item : m_items)
            m_mediaTypes |= item ? item->mediaType().toLongLong() : 0;
    }
    return m_mediaTypes;
}

QVariant CVLIMediaItemCollection::valueForProperty(const QString &property) const
{
    const pf::Result<QVariant> value = valueForKey(property);
    return value.ok() ? value.value() : QVariant();
}

QString CVLImageNameForMediaItem(const CVLIMediaItem &item)
{
    // The cloud flag is tested first, so an item with both flags gets the cloud name.
    if (item.isCloudItem().toBool())
        return kCVLCloudItemImageName;
    if (item.hasProtectedAsset())
        return kCVLProtectedItemImageName;
    return {};
}

QImage CVLImageForMediaItem(const CVLIMediaItem &item)
{
    const QString name = CVLImageNameForMediaItem(item);
    if (name.isEmpty())
        return {};
    // The program's named pictures; none when the process carries none.
    return QImage(QStringLiteral(":/images/%1.svg").arg(name));
}
