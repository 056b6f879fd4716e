#pragma once
// Bindings of any widget: the widget's own managers (the bindings its class
// adds) are asked first, then the standard bindings every control has:
//   "value"         sliders, check boxes and checkable buttons (their state),
//                   labels, text fields (through their formatter), spin boxes,
//                   plain-text fields of many lines (written when left)
//   "enabled", "hidden", "toolTip", "title" (button text, group box or window
//   title), "textColor", "selectedIndex" (combo boxes, tab bars and tab widgets)
// Edits write back to the bound object through its cvlPerformBlock; the
// control shows the new value only when the binding reports it.
#include "CVLBindingManager.h"
#include "CVLFormatter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

class CVLControlBindings : public QObject {
public:
    // The bindings of a widget, made on first use; they go with the widget.
    static CVLControlBindings *forWidget(QWidget *widget);
    // Without making them.
    static CVLControlBindings *existingForWidget(const QWidget *widget);
    ~CVLControlBindings() override;

    // The standard binding names this kind of widget has.
    static QStringList standardBindingNames(const QWidget *widget);

    // A manager of the widget's own bindings, asked before the standard ones.
    void addManager(std::shared_ptr<CVLBindingManager> manager);

    // False when no manager handles the name.
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {});
    bool unbind(const QString &binding);
    void unbindAll();
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    [[nodiscard]] QStringList exposedBindings() const;

    // Writes a value the user chose back to the object a binding's info names,
    // through its cvlPerformBlock and the reverse of the binding's transformer.
    // False when the info names no object and key path (nothing bound), so
    // that the control keeps the value itself.
    static bool writeBackThroughInfo(const std::optional<QVariantMap> &info, QVariant value);
    // The same at once through cvlSetValue (waiting on a stored object's
    // queue), for controls that must see the model's answer before going on.
    static bool setValueNowThroughInfo(const std::optional<QVariantMap> &info, const QVariant &value);

    // Text fields and labels show values through it; entries are parsed by it.
    void setFormatter(std::shared_ptr<CVLFormatter> formatter);
    [[nodiscard]] const std::shared_ptr<CVLFormatter> &formatter() const { return m_formatter; }
    // The error of an entry the formatter refused, while it stays in the field.
    [[nodiscard]] QString errorText() const { return m_errorText; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CVLControlBindings(QWidget *widget);
    void apply(const QString &binding, const QVariant &value);
    void applyValue(const QVariant &value);
    void connectEdits();
    // The user's change of the "value" (or "selectedIndex") binding, written back.
    void writeBack(const QString &binding, QVariant value);
    void commitText(bool continuous);
    [[nodiscard]] QString displayText(const QVariant &value, bool editing) const;
    void showError(const QString &errorText);
    [[nodiscard]] bool continuouslyUpdates() const;

    QPointer<QWidget> m_widget;
    std::vector<std::shared_ptr<CVLBindingManager>> m_managers;
    std::shared_ptr<CVLBindingManager> m_standard;
    std::shared_ptr<CVLFormatter> m_formatter;
    QVariant m_shownValue; // the last value the "value" binding reported
    QString m_errorText;
    QString m_toolTip; // the bound or set tool tip, restored when an error goes
    bool m_applying = false;
};
