/*
 * Binds system-wide keyboard shortcuts to the actions of a keyboard action controller and
 * remembers in the user defaults whether they are on. Creation reads the stored switch and passes
 * it to the setter, which binds or unbinds one shortcut per action. A pressed shortcut goes to the
 * main queue and from there to the action controller as a selector. The list of actions is fetched
 * on demand and held weakly, and the index-based lookups go through that same list.
 */
#include "MacGlobalHotkeysController.h"

#include "Assert.h"
#include "DispatchQueue.h"
#include "HotkeyBinder.h"
#include "Log.h"

std::shared_ptr<MacGlobalHotkeysController> MacGlobalHotkeysController::sharedGlobalHotkeysController()
{
    static const auto shared = create(PractyxKeyboardActionController::sharedKeyboardActionController());
    return shared;
}

std::shared_ptr<MacGlobalHotkeysController>
MacGlobalHotkeysController::create(std::shared_ptr<PractyxKeyboardActionController> actions,
                                   std::shared_ptr<pf::UserDefaults> defaults)
{
    auto controller = std::shared_ptr<MacGlobalHotkeysController>(
        new MacGlobalHotkeysController(std::move(actions), std::move(defaults)));
    // Applied after construction because the setter calls shared_from_this(), which needs a
    // shared_ptr to own the object already.
    controller->setEnableGlobalHotkeys(controller->storedSwitch());
    return controller;
}

MacGlobalHotkeysController::MacGlobalHotkeysController(std::shared_ptr<PractyxKeyboardActionController> actions,
                                                       std::shared_ptr<pf::UserDefaults> defaults)
    : m_actionController(std::move(actions)), m_defaults(std::move(defaults))
{
}

QString MacGlobalHotkeysController::userDefaultsKeyForIdentifier(qint64 identifier)
{
    // Built from the action's identifier, not its position, so a reordered list leaves each
    // shortcut with its action: identifier 7 gives "hotkeyId-7".
    return QStringLiteral("hotkeyId-%1").arg(identifier);
}

bool MacGlobalHotkeysController::storedSwitch() const
{
    const QVariant stored = m_defaults ? m_defaults->objectForKey(kEnabledDefaultsKey) : QVariant();
    if (!stored.isValid())
        return false;
    // Only a boolean or an integer counts, with 0 as off and any other number as on. A string such
    // as "1" is logged and read as off.
    switch (stored.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return stored.toBool();
    default:
        pf::log("storedSwitch",
                QStringLiteral("%1 holds no yes or no; global hot keys stay off").arg(kEnabledDefaultsKey));
        return false;
    }
}

void MacGlobalHotkeysController::setEnableGlobalHotkeys(bool enabled)
{
    if (!PF_ASSERT(pf::DispatchQueue::isMainThread(), "hot keys are switched on the main thread"))
        return;
    if (enabled != m_enabled) {
        changeValue(QStringLiteral("enableGlobalHotkeys"), m_enabled, enabled);
        if (m_defaults)
            m_defaults->setBool(enabled, kEnabledDefaultsKey);
    }
    // Runs even when the switch did not change, since at creation the stored value may equal the
    // member's initial one and the bindings must still be made.
    const auto binder = pf::hotkeys::HotkeyBinder::sharedBinder();
    if (!binder)
        return;
    const auto actions = availableKeyboardActions();
    for (qint64 position = 0; position < actions.size(); ++position) {
        // The local list keeps its actions alive through the loop, so this lookup sees the same
        // order and the key belongs to the action at this position.
        const QString key = userDefaultsKeyForActionAtIndex(position);
        if (!m_enabled) {
            binder->breakBindingWithDefaultsKey(key);
            continue;
        }
        std::weak_ptr<PractyxKeyboardAction> weakAction = actions[position];
        std::shared_ptr<pf::Object> self = shared_from_this();
        std::weak_ptr<PractyxKeyboardActionController> performer = m_actionController;
        binder->bindShortcutWithDefaultsKey(key, [weakAction, self, performer] {
            // Handed to the main thread without waiting, as a MIDI command would.
            pf::DispatchQueue::main()->async([weakAction, self, performer] {
                // The action or its controller may be gone by the time this runs; the key press
                // then does nothing.
                const auto action = weakAction.lock();
                const auto controller = performer.lock();
                if (action && controller && !controller->performSelector(action->selector(), pf::toVariant(self)))
                    pf::log("setEnableGlobalHotkeys", QStringLiteral("no operation %1").arg(action->selector()));
            });
        });
    }
}

QList<PractyxKeyboardActionController::Action> MacGlobalHotkeysController::availableKeyboardActions()
{
    QList<PractyxKeyboardActionController::Action> actions;
    for (const auto &weak : std::as_const(m_actions))
        if (auto action = weak.lock())
            actions << action;
    // Expired entries are skipped, and a new list is requested only once none is left. If one of
    // three cached actions has gone, the other two are returned and later positions move down by
    // one.
    if (!actions.isEmpty() || !m_actionController)
        return actions;
    actions = m_actionController->availableKeyboardActions();
    setAvailableKeyboardActions(actions);
    return actions;
}

void MacGlobalHotkeysController::setAvailableKeyboardActions(
    const QList<PractyxKeyboardActionController::Action> &actions)
{
    m_actions.clear();
    for (const auto &action : actions)
        m_actions << action;
}

qint64 MacGlobalHotkeysController::numberOfActions()
{
    return availableKeyboardActions().size();
}

QString MacGlobalHotkeysController::titleForActionAtIndex(qint64 index)
{
    const auto actions = availableKeyboardActions();
    // An index kept from an earlier, longer list yields an empty title here.
    if (index < 0 || index >= actions.size())
        return {};
    return actions[index]->title();
}

QString MacGlobalHotkeysController::userDefaultsKeyForActionAtIndex(qint64 index)
{
    const auto actions = availableKeyboardActions();
    if (index < 0 || index >= actions.size())
        return {};
    return userDefaultsKeyForIdentifier(actions[index]->identifier());
}
