#include "PartnersDataController.h"

#include "NotificationCenter.h"

#include <QMutex>

const pf::KeyTable &PartnerLessonData::classKeyTable()
{
    using L = PartnerLessonData;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(QStringLiteral("song"), &L::song, &L::setSong)
                                          .add(QStringLiteral("lessonURL"), &L::lessonURL, &L::setLessonURL);
    return table;
}

const pf::KeyTable &PartnerData::classKeyTable()
{
    using P = PartnerData;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(QStringLiteral("name"), &P::name, &P::setName)
                                          .add(QStringLiteral("webPageURL"), &P::webPageURL, &P::setWebPageURL)
                                          .add(QStringLiteral("lessonDataArray"), &P::lessonDataArray);
    return table;
}

const pf::KeyTable &PartnersDataController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("partnerDataArray"), &PartnersDataController::partnerDataArray);
    return table;
}

namespace {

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

} // namespace

std::shared_ptr<PartnersDataController> PartnersDataController::sharedPartnersDataController()
{
    QMutexLocker locked(&sharedLock());
    if (!sharedSlot())
        sharedSlot() = std::make_shared<PartnersDataController>();
    return sharedSlot();
}

void PartnersDataController::setSharedPartnersDataController(std::shared_ptr<PartnersDataController> controller)
{
    QMutexLocker locked(&sharedLock());
    sharedSlot() = std::move(controller);
}

void PartnersDataController::setPartnerDataArray(const QList<pf::ObjectRef> &partners)
{
    changeValue(u"partnerDataArray", m_partners, partners);
    pf::NotificationCenter::defaultCenter().post(kPartnerDataDidChangeNotification, this);
}

void PartnersDataController::downloadSongFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &,
                                                               Completion completion)
{
    if (completion)
        completion(false);
}

void PartnersDataController::downloadMarksFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &,
                                                                Completion completion)
{
    if (completion)
        completion(false);
}

void PartnersDataController::openLessonURLFromPartnerLessonData(const std::shared_ptr<PartnerLessonData> &) {}
