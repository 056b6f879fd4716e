#pragma once
// The lesson partners offered in the Lessons menu, and what can be done with
// a lesson: fetch its song or marks, open its page. A remote list names the
// partners; each partner names its image and a second list with its lessons.
// Every remote file lives in a cached remote file, so the menu shows the last
// known partners at once and follows each download. Main thread, apart from
// the records' notices, which may come from anywhere.
//
// Outside input is held to this: only https addresses are taken from the
// lists (others are left out and logged), lists are read up to 16 MiB and
// their first 1,000 elements, images are decoded with an allocation limit,
// and pages are handed to the browser only when they are https.
#include "Object.h"

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CVLURLCachedDownload;
class CVLURLDownloadManager;
namespace pf {
struct Error;
}

// Posted with the controller as sender when its list was replaced, and with a
// partner or lesson as sender when that record's image or lessons arrived.
inline const QString kPartnerDataDidChangeNotification = QStringLiteral("kPartnerDataDidChangeNotification");

namespace PartnerLists {
// Elements read from one list; the rest of a longer list is left out.
constexpr qsizetype kMaxElements = 1000;
// The largest image taken, in pixels a side, and the decoder's allocation limit.
constexpr int kMaxImageSide = 4096;
constexpr int kImageAllocationLimitMB = 96;

// An https address from a list's text, or an empty URL (logged) for anything else.
[[nodiscard]] QUrl secureURL(const QJsonValue &value, const char *key);
// The bytes as an image within the limits above; a null image otherwise.
[[nodiscard]] QImage decodeImage(const QByteArray &bytes);
// Opens a page in the desktop's browser: only https (logged otherwise).
// Answers whether it was handed over.
[[nodiscard]] bool openPage(const QUrl &url);
// Where pages go instead of the browser (tests); none restores the browser.
void setPageOpener(std::function<bool(const QUrl &)> opener);
} // namespace PartnerLists

// One lesson: a song to fetch or buy, a page, a marks file, an image.
class PartnerLessonData : public pf::Object {
    PF_KEY_TABLE
public:
    using ImageCallback = std::function<void(const QImage &, const pf::Error *)>;

    // A lesson from one element of a lesson list; none unless it is an object.
    [[nodiscard]] static std::shared_ptr<PartnerLessonData>
    partnerLessonDataFromJSONDictionary(const QJsonValue &element, CVLURLDownloadManager *manager = nullptr);

    [[nodiscard]] QString song() const { return m_song; }
    void setSong(const QString &song) { changeValue(u"song", m_song, song); }
    [[nodiscard]] QString artistName() const { return m_artistName; }
    void setArtistName(const QString &name) { changeValue(u"artistName", m_artistName, name); }
    [[nodiscard]] QString album() const { return m_album; }
    [[nodiscard]] QString instrument() const { return m_instrument; }
    void setInstrument(const QString &instrument) { changeValue(u"instrument", m_instrument, instrument); }
    [[nodiscard]] QString lessonDescription() const { return m_lessonDescription; }
    void setLessonDescription(const QString &text) { changeValue(u"lessonDescription", m_lessonDescription, text); }
    [[nodiscard]] QString downloadAction() const { return m_downloadAction; }
    void setDownloadAction(const QString &text) { changeValue(u"downloadAction", m_downloadAction, text); }
    [[nodiscard]] QUrl songURL() const { return m_songURL; }
    void setSongURL(const QUrl &url) { changeValue(u"songURL", m_songURL, url); }
    [[nodiscard]] QUrl iTunesURL() const { return m_iTunesURL; }
    void setITunesURL(const QUrl &url) { changeValue(u"iTunesURL", m_iTunesURL, url); }
    [[nodiscard]] QUrl lessonURL() const { return m_lessonURL; }
    void setLessonURL(const QUrl &url) { changeValue(u"lessonURL", m_lessonURL, url); }
    [[nodiscard]] QUrl marksURL() const { return m_marksURL; }
    void setMarksURL(const QUrl &url) { changeValue(u"marksURL", m_marksURL, url); }
    [[nodiscard]] QUrl imageURL() const { return m_imageURL; }

    // The image from its cached file, decoded on first read; null without one.
    [[nodiscard]] QImage image();
    // Set directly where no file stands behind it (previews).
    void setImage(const QImage &image) { m_image = image; }
    // The image now (when cached) and again after the next download, with its error.
    void imageWithCompletionBlock(ImageCallback callback);
    void refresh();
    [[nodiscard]] std::shared_ptr<CVLURLCachedDownload> partnerImageDownload() const { return m_imageDownload; }

    [[nodiscard]] QString description() const override;

private:
    QString m_song, m_artistName, m_album, m_instrument, m_lessonDescription, m_downloadAction;
    QUrl m_songURL, m_iTunesURL, m_lessonURL, m_marksURL, m_imageURL;
    QImage m_image;
    std::shared_ptr<CVLURLCachedDownload> m_imageDownload;
};

// One partner: its page, its image and its lessons.
class PartnerData : public pf::Object {
    PF_KEY_TABLE
public:
    using Lessons = QList<std::shared_ptr<PartnerLessonData>>;
    using LessonsCallback = std::function<void(const Lessons &, const pf::Error *)>;
    using ImageCallback = PartnerLessonData::ImageCallback;

    // A partner from one element of the partner list; none unless it is an
    // object with a "name" text. Its image and lesson list start downloading.
    [[nodiscard]] static std::shared_ptr<PartnerData>
    partnerDataFromJSONDictionary(const QJsonValue &element, CVLURLDownloadManager *manager = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { changeValue(u"name", m_name, name); }
    [[nodiscard]] QString about() const { return m_about; }
    void setAbout(const QString &about) { changeValue(u"about", m_about, about); }
    [[nodiscard]] QUrl webPageURL() const { return m_webPageURL; }
    void setWebPageURL(const QUrl &url) { changeValue(u"webPageURL", m_webPageURL, url); }
    [[nodiscard]] QUrl imageURL() const { return m_imageURL; }
    [[nodiscard]] QUrl lessonDataURL() const { return m_lessonDataURL; }

    // The lessons, read from the cached list on first use (a cached list
    // yielding none is deleted, so that it is fetched again).
    [[nodiscard]] Lessons lessonDataArray() const;
    void setLessonDataArray(const Lessons &lessons);
    // The lessons now and again after the next download of the list, with
    // that download's error: a caller may hear twice.
    void partnerLessonDataArrayWithCompletionBlock(LessonsCallback callback);

    [[nodiscard]] QImage image();
    void setImage(const QImage &image) { m_image = image; }
    void imageWithCompletionBlock(ImageCallback callback);
    // Fetches the lesson list again, then the image.
    void refresh();
    [[nodiscard]] std::shared_ptr<CVLURLCachedDownload> partnerImageDownload() const { return m_imageDownload; }
    [[nodiscard]] std::shared_ptr<CVLURLCachedDownload> lessonDownload() const { return m_lessonDownload; }

    // The lesson list's steps: the "lessons" array (non-empty) of the bytes,
    // the lessons it yields, and the same from a file.
    [[nodiscard]] static std::optional<QJsonArray> lessonJSONArrayFromData(const QByteArray &data);
    [[nodiscard]] static Lessons lessonDataArrayFromJSONData(const QByteArray &data,
                                                             CVLURLDownloadManager *manager = nullptr);
    [[nodiscard]] static Lessons partnerLessonArrayFromJSONFileURL(const QUrl &file,
                                                                   CVLURLDownloadManager *manager = nullptr);

    [[nodiscard]] QString description() const override;

private:
    QString m_name, m_about;
    QUrl m_webPageURL, m_imageURL, m_lessonDataURL;
    QImage m_image;
    mutable Lessons m_lessons;
    mutable bool m_lessonsRead = false;
    CVLURLDownloadManager *m_manager = nullptr;
    std::shared_ptr<CVLURLCachedDownload> m_imageDownload;
    std::shared_ptr<CVLURLCachedDownload> m_lessonDownload;
};

class PartnersDataController : public pf::Object {
    PF_KEY_TABLE
public:
    // Answers whether the download finished (or the page opened).
    using Completion = std::function<void(bool)>;

    // The run's controller, reading the configured list; created on first use.
    [[nodiscard]] static std::shared_ptr<PartnersDataController> sharedPartnersDataController();
    static void setSharedPartnersDataController(std::shared_ptr<PartnersDataController> controller);
    // A controller of the list at `listURL` (none: nothing is fetched), whose
    // first download has been asked for; downloads go through `manager`.
    [[nodiscard]] static std::shared_ptr<PartnersDataController> create(const QUrl &listURL,
                                                                        CVLURLDownloadManager *manager = nullptr);
    // The list's address: the catalogue's "partnerDataURL" when it has one,
    // else the partner-list origin of the service configuration; none when
    // neither gives an https address.
    [[nodiscard]] static QUrl configuredPartnerDataURL();

    PartnersDataController() = default;
    ~PartnersDataController() override;

    [[nodiscard]] QUrl partnerDataURL() const { return m_listURL; }
    [[nodiscard]] std::shared_ptr<CVLURLCachedDownload> urlCachedDownload() const { return m_listDownload; }

    // The partners, in the order the menu shows them, read from the cached
    // list on first use. Replacing the list is announced on
    // "partnerDataArray" and then posted as the notification above.
    [[nodiscard]] QList<pf::ObjectRef> partnerDataArray() const;
    void setPartnerDataArray(const QList<pf::ObjectRef> &partners);

    // Fetches the list again, then each partner's lessons and image.
    virtual void refresh();
    // Queues the lesson's song (or opens where it can be bought); the
    // completion, when given, hears whether that worked.
    virtual void downloadSongFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                   Completion completion);
    // Queues the download of the lesson's marks file.
    virtual void downloadMarksFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                    Completion completion);
    // Opens the lesson's web page.
    virtual void openLessonURLFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson);

    // The partner list's steps: the "partners" array (non-empty) of the
    // bytes, the partners it yields, and the same from a file.
    [[nodiscard]] static std::optional<QJsonArray> partnerJSONArrayFromData(const QByteArray &data);
    [[nodiscard]] QList<pf::ObjectRef> partnerDataArrayFromJSONData(const QByteArray &data) const;
    [[nodiscard]] QList<pf::ObjectRef> partnerDataArrayFromJSONFileURL(const QUrl &file) const;

private:
    void start(const QUrl &listURL, CVLURLDownloadManager *manager);
    void queueDownload(const QUrl &url, Completion completion);
    [[nodiscard]] CVLURLDownloadManager &manager() const;

    QUrl m_listURL;
    CVLURLDownloadManager *m_manager = nullptr;
    std::shared_ptr<CVLURLCachedDownload> m_listDownload;
    mutable QList<pf::ObjectRef> m_partners;
    mutable bool m_partnersRead = false;
};
