#pragma once
// The small menu that switches a mark between the Position and Skip types,
// popped up from a mark's type button. It writes the stored mark itself, on
// the mark's store queue; the views hear the change through the mark. A Loop
// mark is never offered another type here. Built, refreshed and chosen on
// the main thread.
#include <QMenu>

#include <memory>

class CVLAudioMark;

class MacMarksTypeMenu : public QMenu {
public:
    explicit MacMarksTypeMenu(const QString &title = {}, QWidget *parent = nullptr);

    [[nodiscard]] std::shared_ptr<CVLAudioMark> audioMark() const { return m_audioMark.lock(); }
    void setAudioMark(const std::shared_ptr<CVLAudioMark> &mark) { m_audioMark = mark; }

    // Checks the item of the mark's stored type (none without a live mark);
    // runs before the menu shows.
    void update();
    // Sets the mark's type to the item's tag, on the mark's store queue.
    void markTypeMenuItemSelected(QAction *item);

    // An item's tag: the mark type it sets.
    [[nodiscard]] static int tagOf(const QAction *item);

private:
    void setupMacMarksTypeMenu();

    std::weak_ptr<CVLAudioMark> m_audioMark;
};
