#pragma once
// The lesson partners offered in the Lessons menu, and what can be done with
// a lesson: fetch its song or marks, open its page. What is here is the part
// the shell works against: the records with the fields it reads, a list
// that announces its replacement, and operations that do nothing yet. The
// controller that reads the lists from the network derives from this one and
// takes the shared instance's place.
#include "Object.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Posted with the controller as sender when its list was replaced, and with a
// partner or lesson as sender when that record's image or lessons arrived;
// a record may post it from any thread.
inline const QString kPartnerDataDidChangeNotification = QStringLiteral("kPartnerDataDidChangeNotification");

// One lesson: a song to fetch or buy, a page, a marks file.
class PartnerLessonData : public pf::Object {
    PF_KEY_TABLE
public:
    [[nodiscard]] QString song() const { return m_song; }
    void setSong(const QString &song) { changeValue(u"song", m_song, song); }
    [[nodiscard]] QUrl lessonURL() const { return m_lessonURL; }
    void setLessonURL(const QUrl &url) { changeValue(u"lessonURL", m_lessonURL, url); }

private:
    QString m_song;
    QUrl m_lessonURL;
};

// One partner: its page and its lessons. Main thread only.
class PartnerData : public pf::Object {
    PF_KEY_TABLE
public:
    using Lessons = QList<std::shared_ptr<PartnerLessonData>>;
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { changeValue(u"name", m_name, name); }
    [[nodiscard]] QUrl webPageURL() const { return m_webPageURL; }
    void setWebPageURL(const QUrl &url) { changeValue(u"webPageURL", m_webPageURL, url); }
    [[nodiscard]] Lessons lessonDataArray() const { return m_lessons; }
    void setLessonDataArray(const Lessons &lessons) { changeValue(u"lessonDataArray", m_lessons, lessons); }

private:
    QString m_name;
    QUrl m_webPageURL;
    Lessons m_lessons;
};

class PartnersDataController : public pf::Object {
    PF_KEY_TABLE
public:
    // Answers whether the download finished (or the page opened).
    using Completion = std::function<void(bool)>;

    // The run's controller: an empty one until another is put in its place.
    [[nodiscard]] static std::shared_ptr<PartnersDataController> sharedPartnersDataController();
    static void setSharedPartnersDataController(std::shared_ptr<PartnersDataController> controller);

    // The partners, in the order the menu shows them. Replacing the list is
    // announced on "partnerDataArray" and then posted as the notification
    // above. Main thread only.
    [[nodiscard]] QList<pf::ObjectRef> partnerDataArray() const { return m_partners; }
    void setPartnerDataArray(const QList<pf::ObjectRef> &partners);

    // Brings the list and each partner's data up to date.
    virtual void refresh() {}
    // Queues the lesson's song (or opens where it can be bought); the
    // completion, when given, hears whether that worked.
    virtual void downloadSongFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                   Completion completion);
    // Queues the download of the lesson's marks file.
    virtual void downloadMarksFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                    Completion completion);
    // Opens the lesson's web page.
    virtual void openLessonURLFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson);

private:
    QList<pf::ObjectRef> m_partners;
};
