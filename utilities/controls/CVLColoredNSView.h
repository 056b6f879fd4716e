#pragma once

// Plain views filled with one colour: the coloured view (whose colour is
// observable under "backgroundColor" through object(), announced only when it
// really changes) and the divider line in the toolbar line colour.

#include "Object.h"

#include <QColor>
#include <QWidget>

#include <memory>

class CVLColoredNSView;

// The observable side of a coloured view.
class CVLColoredNSViewProperties : public pf::Object {
    PF_KEY_TABLE
public:
    // The clear colour until another is set (and stored on first read).
    [[nodiscard]] QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    friend class CVLColoredNSView;
    CVLColoredNSView *m_view = nullptr;
    mutable QColor m_backgroundColor;
};

class CVLColoredNSView : public QWidget {
    Q_OBJECT
public:
    explicit CVLColoredNSView(QWidget *parent = nullptr);
    ~CVLColoredNSView() override;

    [[nodiscard]] const std::shared_ptr<CVLColoredNSViewProperties> &object() const { return m_object; }
    [[nodiscard]] QColor backgroundColor() const { return m_object->backgroundColor(); }
    void setBackgroundColor(const QColor &color) { m_object->setBackgroundColor(color); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<CVLColoredNSViewProperties> m_object;
};

// A divider line: a coloured view in the toolbar line colour, which follows
// the appearance as that colour does.
class CVLBlackDividerLineView : public CVLColoredNSView {
    Q_OBJECT
public:
    explicit CVLBlackDividerLineView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setupCVLBlackDivierLineView();
};
