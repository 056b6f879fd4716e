#pragma once
// What a menu item carries besides its action name (kept in data()): a tag
// and a represented object, read by the command it sends. The command gets
// the item as its sender; a sender that is no item (a plain number from a
// MIDI or keyboard binding) is its own tag.
#include "Object.h"

#include <QAction>
#include <QString>
#include <QVariant>

namespace MenuItems {

inline constexpr char kTagProperty[] = "practyxTag";
inline constexpr char kRepresentedObjectProperty[] = "practyxRepresentedObject";

inline QVariant itemVariant(QAction *item)
{
    return QVariant::fromValue(static_cast<QObject *>(item));
}

inline QAction *itemOf(const QVariant &sender)
{
    return sender.canConvert<QObject *>() ? qobject_cast<QAction *>(sender.value<QObject *>()) : nullptr;
}

inline QString actionOf(const QAction *item)
{
    return item ? item->data().toString() : QString();
}

inline void setTag(QAction *item, qint64 tag)
{
    item->setProperty(kTagProperty, tag);
}
inline qint64 tagOf(const QVariant &sender)
{
    if (QAction *item = itemOf(sender))
        return item->property(kTagProperty).toLongLong();
    return sender.toLongLong();
}

inline void setRepresentedObject(QAction *item, const QVariant &object)
{
    item->setProperty(kRepresentedObjectProperty, object);
}
// The lesson menu's items, built below the shell, carry their object as data().
inline QVariant representedObjectOf(const QVariant &sender)
{
    QAction *item = itemOf(sender);
    if (!item)
        return {};
    const QVariant represented = item->property(kRepresentedObjectProperty);
    return represented.isValid() || pf::objectFromVariant(item->data()) == nullptr ? represented : item->data();
}
template <class T> std::shared_ptr<T> representedAs(const QVariant &sender)
{
    return pf::objectFromVariant<T>(representedObjectOf(sender));
}

// A title made from the user's data: "&" stays a character, never a mnemonic.
inline QString plainTitle(QString title)
{
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace MenuItems
