#pragma once
// The recorder of one global shortcut: shows the combination stored under
// its user-defaults key and lets the user record a new one (one combination)
// or clear it, writing the result under that key. A combination without
// Ctrl, Alt or Super is refused unless it is one of F13 to F35, so no plain
// key is ever taken from every program.
#include "UserDefaults.h"

#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <memory>

class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(std::shared_ptr<pf::UserDefaults> defaults, QWidget *parent = nullptr);

    [[nodiscard]] QString associatedUserDefaultsKey() const { return m_key; }
    // Shows what is stored under the key; an unusable stored value shows empty.
    void setAssociatedUserDefaultsKey(const QString &key);
    // Reads the stored value again.
    void refresh();

    // What the user records: written when acceptable; answers whether it was.
    [[nodiscard]] bool recordShortcut(const QKeySequence &sequence);
    void clearShortcut();
    // A note under the field ("In use by another program"); empty hides it.
    void setNote(const QString &note);

    [[nodiscard]] QKeySequenceEdit *editor() const { return m_edit; }
    [[nodiscard]] QToolButton *clearButton() const { return m_clear; }
    [[nodiscard]] QLabel *noteLabel() const { return m_note; }

private:
    void editingFinished();

    std::shared_ptr<pf::UserDefaults> m_defaults;
    QString m_key;
    QPointer<QKeySequenceEdit> m_edit;
    QPointer<QToolButton> m_clear;
    QPointer<QLabel> m_note;
};
