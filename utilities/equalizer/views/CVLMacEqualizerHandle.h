#pragma once
// The centre handle of a band control: the one part of it that takes the
// keyboard focus. While focused, the arrow commands change its band (also
// when the playback menu sends them without a target), Return and Space
// select it, Backspace removes it and Tab moves the focus on. It is
// transparent for the mouse: the graph routes the mouse.
#include "CVLMacUIImageView.h"
#include "Responder.h"

#include <memory>

class CVLEqualizerControlHelper;

class CVLMacEqualizerHandle : public CVLMacUIImageView, public pf::ui::Responder {
    Q_OBJECT
public:
    explicit CVLMacEqualizerHandle(QWidget *parent = nullptr);

    std::shared_ptr<CVLEqualizerControlHelper> helper() const { return m_helper.lock(); }
    void setHelper(const std::shared_ptr<CVLEqualizerControlHelper> &helper) { m_helper = helper; }

    // The key-binding commands, by name ("moveLeft:" …); whether it was one of them.
    bool performCommand(const QString &command, const QVariant &argument = {});
    // The command a key stands for here, empty for none.
    static QString commandForKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void adjust(int parameter, bool increase);
    void select();

    std::weak_ptr<CVLEqualizerControlHelper> m_helper;
};
