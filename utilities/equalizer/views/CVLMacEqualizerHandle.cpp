/*
 * Lets the keyboard edit the band behind a focused handle. A key is turned into a command name by
 * commandForKey() and carried out by performCommand(); commands sent by name from elsewhere arrive
 * through the action handlers set in the constructor. Both ways end in the same few steps: adjust
 * a parameter, select, delete or move the focus. The band is reached through a weakly held helper,
 * so with the helper gone the commands change nothing.
 */
#include "CVLMacEqualizerHandle.h"

#include "CVLEqualizerControlHelper.h"
#include "CVLEqualizerFilter.h"

#include <QKeyEvent>

namespace {

struct Move {
    const char *command;
    int parameter;
    bool increase;
};
// The playback menu sends the same commands without a target: while a band
// has the focus they edit the band.
constexpr Move kMoves[] = {
    {"moveRight:", CVLEqualizerParameterFrequency, true},
    {"moveLeft:", CVLEqualizerParameterFrequency, false},
    {"moveRightAndModifySelection:", CVLEqualizerParameterBandwidth, true},
    {"moveLeftAndModifySelection:", CVLEqualizerParameterBandwidth, false},
    {"moveUp:", CVLEqualizerParameterGain, true},
    {"moveDown:", CVLEqualizerParameterGain, false},
    {"moveUpAndModifySelection:", CVLEqualizerParameterResonance, true},
    {"moveDownAndModifySelection:", CVLEqualizerParameterResonance, false},
};

} // namespace

CVLMacEqualizerHandle::CVLMacEqualizerHandle(QWidget *parent) : CVLMacUIImageView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (const Move &move : kMoves) {
        const QString name = QString::fromLatin1(move.command);
        // The move is captured by value, because the loop variable is gone by the time the handler
        // runs.
        setActionHandler(name, [this, move](const QVariant &) { adjust(move.parameter, move.increase); });
    }
    // Commands the handle knows: whether one acted does not matter to a key.
    setActionHandler(QStringLiteral("insertTab:"),
                     [this](const QVariant &) { (void)performCommand(QStringLiteral("insertTab:")); });
    setActionHandler(QStringLiteral("insertBacktab:"),
                     [this](const QVariant &) { (void)performCommand(QStringLiteral("insertBacktab:")); });
    setActionHandler(QStringLiteral("deleteBackward:"),
                     [this](const QVariant &) { (void)performCommand(QStringLiteral("deleteBackward:")); });
    setActionHandler(QStringLiteral("insertNewline:"), [this](const QVariant &) { select(); });
    setActionHandler(QStringLiteral("insertText:"),
                     [this](const QVariant &text) { (void)performCommand(QStringLiteral("insertText:"), text); });
}

void CVLMacEqualizerHandle::select()
{
    // The lock holds the helper for the whole call, even if the delegate lets go of it meanwhile.
    if (const auto h = helper(); h && h->delegate())
        h->delegate()->eqControlHelperSetSelected(true);
}

void CVLMacEqualizerHandle::adjust(int parameter, bool increase)
{
    const auto h = helper();
    if (!h)
        return;
    // Selecting comes before the change, so the band being edited is the selected one. The filter
    // is fetched only afterwards, as selecting runs the delegate's code.
    if (!h->selected())
        select();
    if (const auto band = h->filter())
        band->parameterIncrease(parameter, increase);
}

// True means that the command is known, not that it had an effect: without a helper "moveLeft:"
// still returns true, and the key that sent it is used up.
bool CVLMacEqualizerHandle::performCommand(const QString &command, const QVariant &argument)
{
    for (const Move &move : kMoves)
        if (command == QLatin1String(move.command)) {
            adjust(move.parameter, move.increase);
            return true;
        }
    if (command == QLatin1String("insertTab:") || command == QLatin1String("insertBacktab:")) {
        // Only the focused handle moves the focus on.
        if (hasFocus())
            focusNextPrevChild(command == QLatin1String("insertTab:"));
        return true;
    }
    if (command == QLatin1String("deleteBackward:")) {
        if (const auto h = helper(); h && h->delegate())
            h->delegate()->eqControlHelperDelete();
        return true;
    }
    if (command == QLatin1String("insertNewline:")) {
        select();
        return true;
    }
    // Only a single space counts as a command here; other text returns false, so a key press goes
    // on to the base class.
    if (command == QLatin1String("insertText:") && argument.toString() == QLatin1String(" ")) {
        select();
        return true;
    }
    return false;
}

QString CVLMacEqualizerHandle::commandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift is the only modifier looked at, so the keypad flag that macOS sets on arrow keys makes
    // no difference. Shift+Left gives "moveLeftAndModifySelection:", which narrows the parameter
    // to the bandwidth in the table above.
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Left:
        return shift ? QStringLiteral("moveLeftAndModifySelection:") : QStringLiteral("moveLeft:");
    case Qt::Key_Right:
        return shift ? QStringLiteral("moveRightAndModifySelection:") : QStringLiteral("moveRight:");
    case Qt::Key_Up:
        return shift ? QStringLiteral("moveUpAndModifySelection:") : QStringLiteral("moveUp:");
    case Qt::Key_Down:
        return shift ? QStringLiteral("moveDownAndModifySelection:") : QStringLiteral("moveDown:");
    case Qt::Key_Tab:
        return QStringLiteral("insertTab:");
    // Qt reports Shift+Tab as this key of its own, so Shift needs no test.
    case Qt::Key_Backtab:
        return QStringLiteral("insertBacktab:");
    case Qt::Key_Backspace:
        return QStringLiteral("deleteBackward:");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("insertNewline:");
    case Qt::Key_Space:
        return QStringLiteral("insertText:");
    default:
        return {};
    }
}

bool CVLMacEqualizerHandle::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        // The playback menu's shortcuts are the same keys: the focused band comes first.
        auto *key = static_cast<QKeyEvent *>(event);
        if (!commandForKey(key->key(), key->modifiers()).isEmpty()) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // firing the shortcut.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // QWidget::event() would use Tab and Backtab to move the focus before keyPressEvent() saw
        // them, so they are handed over here.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return CVLMacUIImageView::event(event);
}

void CVLMacEqualizerHandle::keyPressEvent(QKeyEvent *event)
{
    const QString command = commandForKey(event->key(), event->modifiers());
    // Only "insertText:" needs the typed text, since performCommand() compares it with a space.
    const QVariant argument = command == QLatin1String("insertText:") ? QVariant(event->text()) : QVariant();
    if (!command.isEmpty() && performCommand(command, argument)) {
        event->accept();
        return;
    }
    // Letters and everything else go up the chain.
    CVLMacUIImageView::keyPressEvent(event);
}
