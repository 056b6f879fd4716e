/*
 * Turns the downloaded partner list into partners and each partner's own list into lessons, and
 * carries out the downloads and page openings that lessons offer. A record with an address to
 * fetch holds a cached download with two callbacks: one says whether the bytes are usable, the
 * other decodes them and passes the result to the main queue, where it is stored and announced.
 * The getters for lists and images also read the cached file on demand, so there is something to
 * show before the network answers. Size caps and the https rule are applied while reading, before
 * a record gets the value.
 */
#include "PartnersDataController.h"

#include "CVLBundleStrings.h"
#include "CVLURLCachedDownload.h"
#include "CVLURLDownloadManager.h"
#include "DispatchQueue.h"
#include "Error.h"
#include "Log.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "ServiceConfiguration.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QMutex>

namespace partnersdatacontroller {

// This lock guards openerSlot(), and whoever touches the slot must hold it. Both are function
// statics, made on first use, so the order in which files are initialised does not matter.
QMutex &openerLock()
{
    static QMutex lock;
    return lock;
}

std::function<bool(const QUrl &)> &openerSlot()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

// A list's top-level object, or none: a list read whole, within the cap.
std::optional<QJsonObject> topLevelObject(const QByteArray &data)
{
    if (data.size() > pf::network::kListBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Sound JSON with an array or a lone value at the top is turned down like broken JSON, because
    // the lists are looked up by key.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An empty array counts as no list, so a caller gets either nothing or at least one element. The
// elements themselves are not looked at: {"lessons": []} gives nothing, {"lessons": [1]} gives an
// array of one.
std::optional<QJsonArray> nonEmptyArray(const QByteArray &data, const QString &key)
{
    const auto top = topLevelObject(data);
    if (!top)
        return std::nullopt;
    const QJsonValue value = top->value(key);
    if (!value.isArray() || value.toArray().isEmpty())
        return std::nullopt;
    return value.toArray();
}

// A missing key, a null and a number all read as empty text, so a malformed field costs that field
// and not the whole record.
QString text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

std::optional<QByteArray> readListFile(const QUrl &file)
{
    // An address that is no local file gives an empty name here, and the open fails. The size is
    // asked before reading, so a file over the cap is not loaded first.
    QFile in(file.toLocalFile());
    if (!in.open(QIODevice::ReadOnly) || in.size() > pf::network::kListBytes)
        return std::nullopt;
    return in.readAll();
}

void postChange(const pf::Object *sender)
{
    pf::NotificationCenter::defaultCenter().post(kPartnerDataDidChangeNotification, sender);
}

// The image callbacks of a partner or lesson: take bytes that decode, and
// tell the Lessons menu whatever came.
template <class Record>
std::shared_ptr<CVLURLCachedDownload> imageDownload(const std::shared_ptr<Record> &record, const QUrl &url,
                                                    CVLURLDownloadManager *manager)
{
    // The record owns the download, and the download owns this callback. A shared_ptr captured
    // here would close the ring, and neither would ever be freed.
    std::weak_ptr<Record> weak = record;
    auto cached = std::make_shared<CVLURLCachedDownload>(
        url,
        [](CVLURLCachedDownload &, const QUrl &, const QUrl &, const QByteArray &bytes) {
            return !PartnerLists::decodeImage(bytes).isNull();
        },
        [weak](CVLURLCachedDownload &, const QUrl &, const std::optional<QByteArray> &contents) {
            // Decoding happens before the hop, so the main queue has only to store the finished
            // image. Bytes that do not decode leave the image held so far in place.
            const QImage decoded = contents ? PartnerLists::decodeImage(*contents) : QImage();
            pf::DispatchQueue::main()->async([weak, decoded] {
                const auto me = weak.lock();
                if (!me)
                    return;
                if (!decoded.isNull())
                    me->setImage(decoded);
                postChange(me.get());
            });
        },
        manager);
    // The cap has to be set before refresh(), so that it already holds for the first fetch.
    cached->setMaxBytes(pf::network::kImageBytes);
    cached->refresh();
    return cached;
}

// Fills `held` on the first demand and keeps it, so later calls return the same image with the
// same cacheKey(), by which the menu views recognise it. A null result is not remembered: the next
// call tries the contents again.
QImage cachedImage(QImage &held, const std::shared_ptr<CVLURLCachedDownload> &download)
{
    if (held.isNull() && download)
        if (const auto bytes = download->contents())
            held = PartnerLists::decodeImage(*bytes);
    return held;
}

} // namespace partnersdatacontroller

using namespace partnersdatacontroller;

// ---- the lists' rules ----

QUrl PartnerLists::secureURL(const QJsonValue &value, const char *key)
{
    // An absent key is ordinary and passes in silence. A string that fails the test below is
    // logged by its key, without the address itself.
    if (!value.isString())
        return {};
    // StrictMode does not mend what it reads: an address with a blank in it becomes invalid, where
    // the tolerant mode would encode the blank.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (pf::network::isSecureURL(url))
        return url;
    pf::log("secureURL", QStringLiteral("Left out %1: not an https address").arg(QLatin1String(key)));
    return {};
}

QImage PartnerLists::decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > pf::network::kImageBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // This bounds the memory of the decoded picture, beside the cap on the file's bytes above and
    // the cap on each side below.
    reader.setAllocationLimit(kImageAllocationLimitMB);
    // The size is read from the header without decoding the pixels, so a small file that declares
    // a huge picture is refused before memory is taken for it. A format that cannot tell its size
    // gives an invalid one and is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

bool PartnerLists::openPage(const QUrl &url)
{
    if (!pf::network::isSecureURL(url)) {
        pf::log("openPage", QStringLiteral("Not opened: not an https address"));
        return false;
    }
    // The opener is copied under the lock and called after its release. Called under it, an opener
    // that itself used setPageOpener() would wait for this mutex for ever.
    std::function<bool(const QUrl &)> opener;
    {
        QMutexLocker locked(&openerLock());
        opener = openerSlot();
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

// An empty function brings back the desktop's own handler, which openPage() uses when the slot
// holds nothing.
void PartnerLists::setPageOpener(std::function<bool(const QUrl &)> opener)
{
    QMutexLocker locked(&openerLock());
    openerSlot() = std::move(opener);
}

// ---- a lesson ----

const pf::KeyTable &PartnerLessonData::classKeyTable()
{
    using L = PartnerLessonData;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("song"), &L::song, &L::setSong)
            .add(QStringLiteral("artistName"), &L::artistName, &L::setArtistName)
            .add(QStringLiteral("album"), &L::album)
            .add(QStringLiteral("instrument"), &L::instrument, &L::setInstrument)
            .add(QStringLiteral("lessonDescription"), &L::lessonDescription, &L::setLessonDescription)
            .add(QStringLiteral("downloadAction"), &L::downloadAction, &L::setDownloadAction)
            .add(QStringLiteral("songURL"), &L::songURL, &L::setSongURL)
            .add(QStringLiteral("iTunesURL"), &L::iTunesURL, &L::setITunesURL)
            .add(QStringLiteral("lessonURL"), &L::lessonURL, &L::setLessonURL)
            .add(QStringLiteral("marksURL"), &L::marksURL, &L::setMarksURL)
            .add(QStringLiteral("imageURL"), &L::imageURL);
    return table;
}

// Null comes back only for an element that is no object; missing fields are left empty and the
// lesson still counts. Building a lesson has an effect beyond parsing: with an image address, it
// asks for the image at once.
std::shared_ptr<PartnerLessonData>
PartnerLessonData::partnerLessonDataFromJSONDictionary(const QJsonValue &element, CVLURLDownloadManager *manager)
{
    if (!element.isObject())
        return nullptr;
    const QJsonObject object = element.toObject();
    auto lesson = std::make_shared<PartnerLessonData>();
    lesson->m_song = text(object, "song");
    lesson->m_artistName = text(object, "artistName");
    lesson->m_album = text(object, "album");
    lesson->m_instrument = text(object, "instrument");
    lesson->m_lessonDescription = text(object, "lessonDescription");
    lesson->m_downloadAction = text(object, "downloadAction");
    lesson->m_songURL = PartnerLists::secureURL(object.value(QLatin1String("songURL")), "songURL");
    lesson->m_iTunesURL = PartnerLists::secureURL(object.value(QLatin1String("iTunesURL")), "iTunesURL");
    lesson->m_lessonURL = PartnerLists::secureURL(object.value(QLatin1String("lessonURL")), "lessonURL");
    lesson->m_marksURL = PartnerLists::secureURL(object.value(QLatin1String("marksURL")), "marksURL");
    lesson->m_imageURL = PartnerLists::secureURL(object.value(QLatin1String("imageURL")), "imageURL");
    if (!lesson->m_imageURL.isEmpty())
        lesson->m_imageDownload = imageDownload(lesson, lesson->m_imageURL, manager);
    return lesson;
}

QImage PartnerLessonData::image()
{
    return cachedImage(m_image, m_imageDownload);
}

// Without an image address the callback is not called at all, so a caller must first show what
// image() gives.
void PartnerLessonData::imageWithCompletionBlock(ImageCallback callback)
{
    if (!callback || !m_imageDownload)
        return;
    std::weak_ptr<PartnerLessonData> weak = std::static_pointer_cast<PartnerLessonData>(shared_from_this());
    m_imageDownload->getFileContentsWithCompletionBlock(
        [weak, callback](const std::optional<QByteArray> &, const pf::Error *error) {
            // The picture is taken from image() rather than decoded from the bytes handed in, so
            // the lesson and its views share one copy.
            if (const auto me = weak.lock())
                callback(me->image(), error);
        });
}

void PartnerLessonData::refresh()
{
    if (m_imageDownload)
        m_imageDownload->refresh();
}

QString PartnerLessonData::description() const
{
    return CVLBundleStrings::formatWithTexts(
        QStringLiteral("  song: %@\n  desc: %@\n image: %@\nlesson: %@\n"),
        {m_song, m_lessonDescription, m_imageURL.toString(), m_lessonURL.toString()});
}

// ---- a partner ----

const pf::KeyTable &PartnerData::classKeyTable()
{
    using P = PartnerData;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(QStringLiteral("name"), &P::name, &P::setName)
                                          .add(QStringLiteral("about"), &P::about, &P::setAbout)
                                          .add(QStringLiteral("webPageURL"), &P::webPageURL, &P::setWebPageURL)
                                          .add(QStringLiteral("imageURL"), &P::imageURL)
                                          .add(QStringLiteral("lessonDataURL"), &P::lessonDataURL)
                                          .add(QStringLiteral("lessonDataArray"), &P::lessonDataArray);
    return table;
}

std::shared_ptr<PartnerData> PartnerData::partnerDataFromJSONDictionary(const QJsonValue &element,
                                                                        CVLURLDownloadManager *manager)
{
    if (!element.isObject())
        return nullptr;
    const QJsonObject object = element.toObject();
    // The name is the one field a partner cannot do without. Only its type is tested, so an empty
    // name passes.
    if (!object.value(QLatin1String("name")).isString())
        return nullptr;
    auto partner = std::make_shared<PartnerData>();
    // Kept for lessonDataArray(), which may build the lessons much later. It is a bare pointer, so
    // a manager given here must outlive the partner.
    partner->m_manager = manager;
    partner->m_name = text(object, "name");
    partner->m_about = text(object, "about");
    partner->m_imageURL = PartnerLists::secureURL(object.value(QLatin1String("imageURL")), "imageURL");
    if (!partner->m_imageURL.isEmpty())
        partner->m_imageDownload = imageDownload(partner, partner->m_imageURL, manager);
    partner->m_lessonDataURL = PartnerLists::secureURL(object.value(QLatin1String("lessonDataURL")), "lessonDataURL");
    if (!partner->m_lessonDataURL.isEmpty()) {
        // Weak for the same reason as in imageDownload(): the partner owns the download that owns
        // the callback.
        std::weak_ptr<PartnerData> weak = partner;
        partner->m_lessonDownload = std::make_shared<CVLURLCachedDownload>(
            partner->m_lessonDataURL,
            [](CVLURLCachedDownload &, const QUrl &, const QUrl &, const QByteArray &bytes) {
                // Every object element is a lesson; counted without building
                // them, whose images would start downloading.
                const auto array = lessonJSONArrayFromData(bytes);
                if (!array)
                    return false;
                // The count stops where lessonDataArrayFromJSONData() stops. A list whose first
                // object stands beyond the cap would yield no lessons, and so must not pass here.
                for (qsizetype i = 0; i < std::min(array->size(), PartnerLists::kMaxElements); ++i)
                    if (array->at(i).isObject())
                        return true;
                return false;
            },
            [weak, manager](CVLURLCachedDownload &, const QUrl &, const std::optional<QByteArray> &contents) {
                if (!contents)
                    return;
                const Lessons lessons = lessonDataArrayFromJSONData(*contents, manager);
                // A list that yields nothing is dropped, so it does not wipe out lessons the
                // partner already has.
                if (lessons.isEmpty())
                    return;
                pf::DispatchQueue::main()->async([weak, lessons] {
                    if (const auto me = weak.lock()) {
                        // The lessons are stored before the notice goes out, so a listener that
                        // turns to the partner finds the new ones.
                        me->setLessonDataArray(lessons);
                        postChange(me.get());
                    }
                });
            },
            manager);
        partner->m_lessonDownload->setMaxBytes(pf::network::kListBytes);
        partner->m_lessonDownload->refresh();
    }
    partner->m_webPageURL = PartnerLists::secureURL(object.value(QLatin1String("webPageURL")), "webPageURL");
    return partner;
}

PartnerData::Lessons PartnerData::lessonDataArray() const
{
    // The flag lets the cached file be tried once. Without it, a missing or useless file would be
    // read and parsed again at every call, since the list stays empty.
    if (!m_lessonsRead && m_lessons.isEmpty() && m_lessonDownload) {
        m_lessonsRead = true;
        if (const auto bytes = m_lessonDownload->contents()) {
            // Stored directly, without changeValue(), so observers hear nothing of this first
            // reading.
            m_lessons = lessonDataArrayFromJSONData(*bytes, m_manager);
            if (m_lessons.isEmpty())
                m_lessonDownload->deleteCacheFile();
        }
    }
    return m_lessons;
}

void PartnerData::setLessonDataArray(const Lessons &lessons)
{
    // Without this, a list set to empty would be filled from the cached file by the next call of
    // the getter.
    m_lessonsRead = true;
    changeValue(u"lessonDataArray", m_lessons, lessons);
}

void PartnerData::partnerLessonDataArrayWithCompletionBlock(LessonsCallback callback)
{
    if (!callback)
        return;
    // A partner without a lesson address still answers, at once and without an error.
    // imageWithCompletionBlock() stays silent in the like case.
    if (!m_lessonDownload) {
        callback(lessonDataArray(), nullptr);
        return;
    }
    // shared_from_this() needs a partner held by a shared_ptr, as the factory makes it; for one on
    // the stack it throws.
    std::weak_ptr<PartnerData> weak = std::static_pointer_cast<PartnerData>(shared_from_this());
    m_lessonDownload->getFileContentsWithCompletionBlock(
        [weak, callback](const std::optional<QByteArray> &, const pf::Error *error) {
            // The lessons come from the getter, not from the bytes handed in. Parsing here would
            // make a second set of lesson objects, each asking for its image again.
            if (const auto me = weak.lock())
                callback(me->lessonDataArray(), error);
        });
}

QImage PartnerData::image()
{
    return cachedImage(m_image, m_imageDownload);
}

void PartnerData::imageWithCompletionBlock(ImageCallback callback)
{
    if (!callback || !m_imageDownload)
        return;
    std::weak_ptr<PartnerData> weak = std::static_pointer_cast<PartnerData>(shared_from_this());
    m_imageDownload->getFileContentsWithCompletionBlock(
        [weak, callback](const std::optional<QByteArray> &, const pf::Error *error) {
            if (const auto me = weak.lock())
                callback(me->image(), error);
        });
}

// Renews the partner's own list and image. Lessons already held are not asked to renew theirs.
void PartnerData::refresh()
{
    if (m_lessonDownload)
        m_lessonDownload->refresh();
    if (m_imageDownload)
        m_imageDownload->refresh();
}

std::optional<QJsonArray> PartnerData::lessonJSONArrayFromData(const QByteArray &data)
{
    return nonEmptyArray(data, QStringLiteral("lessons"));
}

PartnerData::Lessons PartnerData::lessonDataArrayFromJSONData(const QByteArray &data, CVLURLDownloadManager *manager)
{
    Lessons lessons;
    const auto array = lessonJSONArrayFromData(data);
    if (!array)
        return lessons;
    // The cap counts the elements looked at, not the lessons made. Elements that are no objects
    // are skipped, so two objects with a number between them give two lessons.
    for (qsizetype i = 0; i < std::min(array->size(), PartnerLists::kMaxElements); ++i)
        if (auto lesson = PartnerLessonData::partnerLessonDataFromJSONDictionary(array->at(i), manager))
            lessons << lesson;
    return lessons;
}

// An unreadable file, one over the cap and one without lessons all give an empty list, and the
// caller cannot tell them apart.
PartnerData::Lessons PartnerData::partnerLessonArrayFromJSONFileURL(const QUrl &file, CVLURLDownloadManager *manager)
{
    const auto bytes = readListFile(file);
    return bytes ? lessonDataArrayFromJSONData(*bytes, manager) : Lessons();
}

QString PartnerData::description() const
{
    return CVLBundleStrings::formatWithTexts(QStringLiteral("  name: %@\n about: %@\n image: %@\nlesson: %@\n"),
                                             {m_name, m_about, m_imageURL.toString(), m_lessonDataURL.toString()});
}

// ---- the controller ----

const pf::KeyTable &PartnersDataController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("partnerDataArray"), &PartnersDataController::partnerDataArray);
    return table;
}

namespace partnersdatacontroller {

QMutex &sharedLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<PartnersDataController> &sharedSlot()
{
    static std::shared_ptr<PartnersDataController> shared;
    return shared;
}

} // namespace partnersdatacontroller

std::shared_ptr<PartnersDataController> PartnersDataController::sharedPartnersDataController()
{
    QMutexLocker locked(&sharedLock());
    // The lock is held while the controller is made, so two threads asking first cannot make two.
    // For the same reason nothing within create() may ask for the shared controller: the mutex is
    // not recursive.
    if (!sharedSlot())
        sharedSlot() = create(configuredPartnerDataURL());
    return sharedSlot();
}

// After a null, the next request makes a new controller from the configured address. Holders of
// the former one keep it alive for themselves.
void PartnersDataController::setSharedPartnersDataController(std::shared_ptr<PartnersDataController> controller)
{
    QMutexLocker locked(&sharedLock());
    sharedSlot() = std::move(controller);
}

QUrl PartnersDataController::configuredPartnerDataURL()
{
    const QString listed =
        CVLBundleStrings::localizedString(QStringLiteral("partnerDataURL"), QString(), QStringLiteral("Localizable"));
    // The catalogue goes before the service configuration. An entry that is present but not https
    // ends the search with no address; it does not fall through to the configured origin.
    if (!listed.isEmpty()) {
        const QUrl url(listed);
        if (pf::network::isSecureURL(url))
            return url;
        pf::log(__func__, QStringLiteral("The catalogue's partner list is not an https address"));
        return {};
    }
    QUrl origin = pf::network::serviceConfiguration().origin(QStringLiteral("partnerList"));
    if (!origin.isValid())
        return {};
    // An origin alone gets the list's usual path on that server.
    if (origin.path().isEmpty() || origin.path() == QLatin1String("/"))
        origin.setPath(QStringLiteral("/wp-content/uploads/partners/partnerData.json"));
    return origin;
}

std::shared_ptr<PartnersDataController> PartnersDataController::create(const QUrl &listURL,
                                                                       CVLURLDownloadManager *manager)
{
    // Two steps are needed because start() calls shared_from_this(), which does not work until a
    // shared_ptr owns the object, and so not in the constructor.
    auto controller = std::make_shared<PartnersDataController>();
    controller->start(listURL, manager);
    return controller;
}

PartnersDataController::~PartnersDataController() = default;

void PartnersDataController::start(const QUrl &listURL, CVLURLDownloadManager *manager)
{
    // Stored even if the address is refused below, because song and marks downloads and the
    // reading of list files use the manager without any list address.
    m_manager = manager;
    // A refused address leaves m_listDownload null, and the other methods test for that. An empty
    // address simply means that no list is configured and is not logged.
    if (!pf::network::isSecureURL(listURL)) {
        if (!listURL.isEmpty())
            pf::log(__func__, QStringLiteral("No partner list: not an https address"));
        return;
    }
    m_listURL = listURL;
    std::weak_ptr<PartnersDataController> weak = std::static_pointer_cast<PartnersDataController>(shared_from_this());
    m_listDownload = std::make_shared<CVLURLCachedDownload>(
        listURL,
        [](CVLURLCachedDownload &, const QUrl &, const QUrl &, const QByteArray &bytes) {
            // Only the shape is judged here: a filled "partners" array passes even if none of its
            // elements makes a partner. The callback below catches that case as an empty list and
            // leaves the present partners alone.
            return partnerJSONArrayFromData(bytes).has_value();
        },
        [weak](CVLURLCachedDownload &, const QUrl &, const std::optional<QByteArray> &contents) {
            const auto me = weak.lock();
            if (!me || !contents)
                return;
            const QList<pf::ObjectRef> partners = me->partnerDataArrayFromJSONData(*contents);
            if (partners.isEmpty())
                return;
            // `me` is let go when the callback ends, and the queued work holds the controller
            // weakly, so a waiting update does not prolong its life.
            pf::DispatchQueue::main()->async([weak, partners] {
                if (const auto self = weak.lock())
                    self->setPartnerDataArray(partners);
            });
        },
        manager);
    m_listDownload->setMaxBytes(pf::network::kListBytes);
    m_listDownload->refresh();
}

// A null m_manager stands for the shared manager, which is looked up at each call.
CVLURLDownloadManager &PartnersDataController::manager() const
{
    return m_manager ? *m_manager : CVLURLDownloadManager::sharedCVLURLDownloadManager();
}

QList<pf::ObjectRef> PartnersDataController::partnerDataArray() const
{
    // One try at the cached file, as in PartnerData::lessonDataArray(). A file that yields no
    // partners is deleted, and one that does is announced, which the lessons' getter does not do.
    if (!m_partnersRead && m_partners.isEmpty() && m_listDownload) {
        m_partnersRead = true;
        if (const auto bytes = m_listDownload->contents()) {
            const QList<pf::ObjectRef> partners = partnerDataArrayFromJSONData(*bytes);
            if (partners.isEmpty()) {
                m_listDownload->deleteCacheFile();
            } else {
                // Read while someone asks for the value: stored at once, and
                // announced to observers from the main queue, outside that read.
                m_partners = partners;
                std::weak_ptr<const pf::Object> weak = shared_from_this();
                pf::DispatchQueue::main()->async([weak] {
                    if (const auto me = std::const_pointer_cast<pf::Object>(weak.lock())) {
                        // The list is stored by now, so an observer that reads the value at either
                        // of the two notices gets the new list, not the former one.
                        me->willChangeValueForKey(u"partnerDataArray");
                        me->didChangeValueForKey(u"partnerDataArray");
                    }
                });
            }
        }
    }
    return m_partners;
}

void PartnersDataController::setPartnerDataArray(const QList<pf::ObjectRef> &partners)
{
    m_partnersRead = true;
    changeValue(u"partnerDataArray", m_partners, partners);
    // Two audiences are told: changeValue() reaches the observers of the key, this the listeners
    // to the notification. The first reading in partnerDataArray() tells only the observers.
    postChange(this);
}

void PartnersDataController::refresh()
{
    if (m_listDownload)
        m_listDownload->refresh();
    // The getter may itself read the cached file here, so partners not yet asked for are included.
    // The list holds general object references, hence the cast.
    for (const pf::ObjectRef &object : partnerDataArray())
        if (const auto partner = std::dynamic_pointer_cast<PartnerData>(object))
            partner->refresh();
}

void PartnersDataController::queueDownload(const QUrl &url, Completion completion)
{
    // The callback holds the manager and not `this`, because a download may end after the
    // controller is gone.
    CVLURLDownloadManager *queue = &manager();
    queue->enqueueDownloadWithURL(
        url, {}, [queue, completion = std::move(completion)](const std::shared_ptr<CVLURLDownload> &download) {
            // The shell's default completion imports the file or reports the failure.
            if (const auto &fallback = queue->defaultCompletionBlock())
                fallback(download);
            // The manager's default block has run by now, so the caller hears of the outcome after
            // it. Any status other than Complete counts as a failure.
            if (completion)
                completion(download->downloadStatus() == CVLURLDownload::Complete);
        });
}

void PartnersDataController::downloadSongFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                               Completion completion)
{
    // The song address goes before the store page, as in the lesson's submenu. For a queued song
    // the answer comes with the end of the download; on the other paths it comes before this
    // method returns.
    if (lesson && !lesson->songURL().isEmpty()) {
        queueDownload(lesson->songURL(), std::move(completion));
        return;
    }
    if (lesson && !lesson->iTunesURL().isEmpty()) {
        const bool opened = PartnerLists::openPage(lesson->iTunesURL());
        (void)opened; // the store page counts as offered whether or not a browser took it
        if (completion)
            completion(true);
        return;
    }
    if (completion)
        completion(false);
}

void PartnersDataController::downloadMarksFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                                Completion completion)
{
    if (lesson && !lesson->marksURL().isEmpty()) {
        queueDownload(lesson->marksURL(), std::move(completion));
        return;
    }
    if (completion)
        completion(false);
}

void PartnersDataController::openLessonURLFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson)
{
    // A lesson without a page is passed over in silence. The log line is for an address that
    // openPage() refused or could not get opened.
    if (lesson && !lesson->lessonURL().isEmpty() && !PartnerLists::openPage(lesson->lessonURL()))
        pf::log(__func__, QStringLiteral("The lesson page was not opened"));
}

// More than a parse: each partner built here asks at once for the image and the lesson list it has
// addresses for. Call it when the partners are wanted, not to test the data.
QList<pf::ObjectRef> PartnersDataController::partnerDataArrayFromJSONData(const QByteArray &data) const
{
    QList<pf::ObjectRef> partners;
    const auto array = partnerJSONArrayFromData(data);
    if (!array)
        return partners;
    for (qsizetype i = 0; i < std::min(array->size(), PartnerLists::kMaxElements); ++i)
        if (auto partner = PartnerData::partnerDataFromJSONDictionary(array->at(i), m_manager))
            partners << partner;
    return partners;
}

// The partners are handed to the caller and not stored, so partnerDataArray() and its observers
// notice nothing.
QList<pf::ObjectRef> PartnersDataController::partnerDataArrayFromJSONFileURL(const QUrl &file) const
{
    const auto bytes = readListFile(file);
    return bytes ? partnerDataArrayFromJSONData(*bytes) : QList<pf::ObjectRef>();
}

// Builds no partners, so the check in start() can use it without setting off their downloads.
std::optional<QJsonArray> PartnersDataController::partnerJSONArrayFromData(const QByteArray &data)
{
    return nonEmptyArray(data, QStringLiteral("partners"));
}
