/*
 * Describes the machine from Linux sources: uname, the DMI and device-tree files, os-release and
 * gethostname. Construction sorts it into the type and platform numbers of a fixed model table and
 * splits the system's version into three numbers. Name texts come from those numbers or, for a
 * platform outside the table, from the architecture and model. Several static queries answer for
 * the shared device, so a change made to that object through its setters shows in them. The host
 * name is found on first request and kept under a mutex.
 */
#include "CVLDevice.h"

#include "Log.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Device-tree strings end in a NUL.
    return QString::fromUtf8(file.readLine(512)).remove(QChar(0)).trimmed();
}

// The value of `key` in an os-release file, without its quotes.
QString osReleaseValue(const QString &key)
{
    // The first file that opens decides: if it lacks the key, the result is null and the second is
    // not consulted.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            // The "=" belongs to the match, or "VERSION" would also match a "VERSION_ID=" line.
            if (!line.startsWith(key + QLatin1Char('=')))
                continue;
            QString value = line.mid(key.size() + 1);
            // For VERSION_ID="12" the value is four characters long and mid(1, 2) leaves 12. The
            // size check keeps a single quote character, which both starts and ends with itself,
            // from passing as a quoted text.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                value.endsWith(value.at(0)))
                value = value.mid(1, value.size() - 2);
            return value;
        }
        return {};
    }
    return {};
}

// Reads ASCII digits up to the first other character: "7-arch1" gives 7, while "" and "v7" give 0.
// There is no range check, so a number beyond 64 bits wraps around.
quint64 leadingInteger(const QString &s)
{
    quint64 v = 0;
    for (QChar c : s) {
        if (c.unicode() < '0' || c.unicode() > '9')
            break;
        v = v * 10 + quint64(c.unicode() - '0');
    }
    return v;
}

// A type's number is its place in the table counted from 1, so "Unknown" is 1 and "Mac" is 63, as
// in the header's enum. An entry put in the middle would shift the numbers after it, which
// modelNumberForType and the cases in deviceCanRunIOS rely on.
const QHash<qint32, QString> &deviceTypeNames()
{
    static const QHash<qint32, QString> names = [] {
        const char *table[] = {"Unknown",       "iPhone1",       "iPhone3",
                               "iPhone3GS",     "iPhone4",       "iPhone4CDMA",
                               "iPhone4S",      "iPhone5GSM",    "iPhone5CDMA",
                               "iPhone5cGSM",   "iPhone5cCDMA",  "iPhone5sGSM",
                               "iPhone5sCDMA",  "iPhone6",       "iPhone6Plus",
                               "iPhone6s",      "iPhone6sPlus",  "iPhoneSE",
                               "iPhone7",       "iPhone7Plus",   "iPhone8",
                               "iPhone8Plus",   "iPhoneX",       "iPhoneNew",
                               "iPhoneSim",     "iPodTouch1",    "iPodTouch2",
                               "iPodTouch3",    "iPodTouch4",    "iPodTouch5",
                               "iPodTouch6",    "iPodTouchNew",  "iPad1",
                               "iPad2Wifi",     "iPad2GSM",      "iPad2CDMA",
                               "iPad3Wifi",     "iPad3GSM",      "iPad3CDMA",
                               "iPad4Wifi",     "iPad4GSM",      "iPad4CDMA",
                               "iPadAirWifi",   "iPadAirCell",   "iPadAir2Wifi",
                               "iPadAir2Cell",  "iPadNew",       "iPadMini1Wifi",
                               "iPadMini1GSM",  "iPadMini1CDMA", "iPadMini2Wifi",
                               "iPadMini2Cell", "iPadMini3Wifi", "iPadMini3Cell",
                               "iPadMini4Wifi", "iPadMini4Cell", "iPadMiniNew",
                               "iPadPro9.7",    "iPad9.7",       "iPadPro10.5",
                               "iPadPro12.9",   "iPadSim",       "Mac"};
        QHash<qint32, QString> h;
        for (qint32 i = 0; i < qint32(std::size(table)); ++i)
            h.insert(i + 1, QString::fromLatin1(table[i]));
        return h;
    }();
    return names;
}

// Several types can share one text: 3 (iPhone3) and 28 (iPodTouch3) both give "3". Types 1, 2, 26
// and 63 have no row and give an empty text, as does a number outside the table.
QString modelNumberForType(qint32 type)
{
    static const QHash<qint32, QString> numbers = [] {
        const std::pair<std::vector<qint32>, const char *> table[] = {{{3, 28}, "3"},
                                                                      {{4}, "3GS"},
                                                                      {{5, 29}, "4"},
                                                                      {{6, 42}, "4 (CDMA)"},
                                                                      {{7}, "4S"},
                                                                      {{8}, "5 (GSM)"},
                                                                      {{9}, "5 (GSM+CDMA)"},
                                                                      {{10}, "5c (GSM)"},
                                                                      {{11}, "5c (GSM+CDMA)"},
                                                                      {{12}, "5s (GSM)"},
                                                                      {{13}, "5s (GSM+CDMA)"},
                                                                      {{14, 31}, "6"},
                                                                      {{15}, "6 Plus"},
                                                                      {{16}, "6s"},
                                                                      {{17}, "6s Plus"},
                                                                      {{18}, "SE"},
                                                                      {{19}, "7"},
                                                                      {{20}, "7 Plus"},
                                                                      {{21}, "8"},
                                                                      {{22}, "8 Plus"},
                                                                      {{23}, "X"},
                                                                      {{24, 32, 47, 57}, "(New)"},
                                                                      {{25, 62}, "Simulator"},
                                                                      {{27}, "2"},
                                                                      {{30}, "5"},
                                                                      {{33}, "1"},
                                                                      {{34}, "2 (WiFi)"},
                                                                      {{35}, "2 (GSM)"},
                                                                      {{36}, "2 (CDMA)"},
                                                                      {{37}, "3 (WiFi)"},
                                                                      {{38}, "3 (GSM)"},
                                                                      {{39}, "3 (CDMA)"},
                                                                      {{40}, "4 (WiFi)"},
                                                                      {{41}, "4 (GSM)"},
                                                                      {{43}, "Air (Wifi)"},
                                                                      {{44}, "Air (Cell)"},
                                                                      {{45}, "Air 2 (Wifi)"},
                                                                      {{46}, "Air 2 (Cell)"},
                                                                      {{48}, "1 (WiFi)"},
                                                                      {{49}, "1 (GSM)"},
                                                                      {{50}, "1 (CDMA)"},
                                                                      {{51}, "2 (Wifi)"},
                                                                      {{52}, "2 (Cell)"},
                                                                      {{53}, "3 (Wifi)"},
                                                                      {{54}, "3 (Cell)"},
                                                                      {{55}, "4 (Wifi)"},
                                                                      {{56}, "4 (Cell)"},
                                                                      {{58, 59}, "9.7"},
                                                                      {{60}, "10.5"},
                                                                      {{61}, "12.9"}};
        QHash<qint32, QString> h;
        for (const auto &[types, text] : table)
            for (qint32 t : types)
                h.insert(t, QString::fromLatin1(text));
        return h;
    }();
    return numbers.value(type, QString(QLatin1String("")));
}

struct PlatformNames {
    const char *asString;
    const char *modelName;
};

// The rows start at platform 2, so 4 reads table[2], the iPad row, and 7 reads the last one.
// DevicePlatformOther, which is 1, and numbers out of range give nullptr, on which the callers
// fall back to the real machine's own description. The pointer leads into a static table and is
// not to be freed.
const PlatformNames *platformNames(qint32 platform)
{
    static const PlatformNames table[] = {{"iPodTouch", "iPod Touch"}, {"iPhone", "iPhone"},    {"iPad", "iPad"},
                                          {"iPadMini", "iPad Mini"},   {"iPadPro", "iPad Pro"}, {"Mac", "Mac"}};
    if (platform < 2 || platform > 7)
        return nullptr;
    return &table[platform - 2];
}

} // namespace

// The object is built inside the static's initialization, so nothing the constructor calls may
// come back to sharedDevice(): entering the initialization again on the same thread is undefined
// behaviour. deviceName, deviceModel, deviceTypeAsString and devicePlatformAsString keep clear of
// it; deviceModelNumber, deviceModelName and deviceCanRunIOS do not.
std::shared_ptr<CVLDevice> CVLDevice::sharedDevice()
{
    static const std::shared_ptr<CVLDevice> device = std::make_shared<CVLDevice>();
    return device;
}

QString CVLDevice::deviceName()
{
    struct utsname u {};
    if (uname(&u) != 0)
        return QString(QLatin1String(""));
    return QString::fromUtf8(u.machine);
}

QString CVLDevice::deviceModel()
{
    // The firmware's product name; boards without one describe themselves in the device tree.
    QString model = readFirstLine(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (model.isEmpty())
        model = readFirstLine(QStringLiteral("/proc/device-tree/model"));
    return model.isNull() ? QString(QLatin1String("")) : model;
}

QString CVLDevice::deviceTypeAsString(qint32 type)
{
    return deviceTypeNames().value(type, QStringLiteral("Undefined"));
}

QString CVLDevice::devicePlatformAsString(qint32 platform)
{
    const PlatformNames *names = platformNames(platform);
    return names ? QString::fromLatin1(names->asString) : deviceName();
}

// Empty for the types the constructor can choose, 1 and 63, so a number appears only after
// setDeviceType on the shared device.
QString CVLDevice::deviceModelNumber()
{
    return modelNumberForType(sharedDevice()->deviceType());
}

QString CVLDevice::deviceModelName()
{
    const PlatformNames *names = platformNames(sharedDevice()->devicePlatform());
    return names ? QString::fromLatin1(names->modelName) : QStringLiteral("%1 %2").arg(deviceName(), deviceModel());
}

QString CVLDevice::osVersionText()
{
    struct utsname u {};
    const QString kernel = uname(&u) == 0 ? QString::fromUtf8(u.release) : QString();
    QString version = osReleaseValue(QStringLiteral("VERSION_ID"));
    if (version.isEmpty())
        version = kernel; // rolling releases have no version of their own
    // osVersionFromVersionText takes the second word, so a space inside the version would cut it
    // short.
    version.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("Version %1 (Build %2)").arg(version, kernel);
}

// Takes the word after the first space: "Version 12 (Build 6.1.0-13-amd64)" gives "12". With fewer
// than three words the text is taken for a bare version and returned whole, so "10.15.7" stays as
// it is. Empty words count, so a text built without version or kernel gives an empty version.
QString CVLDevice::osVersionFromVersionText(const QString &versionText)
{
    const QStringList words = versionText.split(QLatin1Char(' '));
    if (words.size() < 3)
        return versionText;
    return words.at(1);
}

QString CVLDevice::deviceOSVersion()
{
    return osVersionFromVersionText(osVersionText());
}

// Knows only the newest version each old model accepts: type 3 (iPhone3) takes 4 and refuses 5.
// There is no lower bound, and types not listed, among them Unknown and Mac, accept any version.
bool CVLDevice::deviceCanRunIOS(quint64 majorVersion)
{
    switch (sharedDevice()->deviceType()) {
    case 2:
    case 26:
        return majorVersion <= 3;
    case 3:
    case 27:
        return majorVersion <= 4;
    case 28:
    case 33:
        return majorVersion <= 5;
    case 4:
    case 29:
        return majorVersion <= 6;
    default:
        return true;
    }
}

// Looks only at the part after the last dot, with case mattering: "pc.local" stays, "pc" becomes
// "pc.local" and "pc.example.org" becomes "pc.example.org.local".
QString CVLDevice::hostNameWithLocal(const QString &systemHostName)
{
    const qsizetype dot = systemHostName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && systemHostName.mid(dot + 1) == QLatin1String("local"))
        return systemHostName;
    return systemHostName + QStringLiteral(".local");
}

CVLDevice::CVLDevice()
{
    setDeviceTypeClassPlatform();
    setupOsVersion();
}

QString CVLDevice::hostName()
{
    std::lock_guard lock(m_hostNameMutex);
    if (!m_hostName.isNull())
        return m_hostName;
    char buffer[256] = {};
    // A failure is not kept, so the next call asks the system again.
    if (gethostname(buffer, sizeof buffer) != 0)
        return QString();
    // POSIX does not promise a closing NUL when a name is cut to fit the buffer.
    buffer[255] = '\0';
    m_hostName = hostNameWithLocal(QString::fromUtf8(buffer));
    return m_hostName;
}

// The name is kept as given, without adding ".local". A null name makes the next hostName() ask
// the system again, while an empty but non-null one is returned as it is.
void CVLDevice::setHostName(const QString &name)
{
    std::lock_guard lock(m_hostNameMutex);
    m_hostName = name;
}

// Answers for the shared device even when called on another object. Cuts at the last dot whatever
// follows it: "pc.local" gives "pc"; a name without a dot stays whole.
QString CVLDevice::hostNameLessLocal()
{
    const QString name = sharedDevice().get() == this ? hostName() : sharedDevice()->hostName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool CVLDevice::isIPad() const
{
    return m_devicePlatform == 4 || m_devicePlatform == 5 || m_devicePlatform == 6;
}

// index is where the digits start, after the family name: "iPhone10,3" with index 6 leaves "10,3",
// so version 10 and revision 3. Without a comma the revision is 0; an index outside the name makes
// both 0.
void CVLDevice::setVersionAndRevisionFromDeviceName(const QString &name, qsizetype index)
{
    const QString rest = index >= 0 && index <= name.size() ? name.mid(index) : QString();
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    m_deviceVersion = leadingInteger(comma < 0 ? rest : rest.left(comma));
    m_deviceRevision = comma < 0 ? 0 : leadingInteger(rest.mid(comma + 1));
}

void CVLDevice::simulateDeviceClass(quint64 deviceClass)
{
    m_deviceClass = deviceClass;
}

void CVLDevice::setDeviceTypeClassPlatform()
{
    // Only the maker's own desktop machines are in the model table; any other PC
    // takes the table's fallbacks (its architecture and model stand for the platform).
    const QString vendor = readFirstLine(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    const bool tabled = vendor.startsWith(QLatin1String("Apple"));
    m_deviceType = tabled ? DeviceTypeMac : DeviceTypeUnknown;
    m_devicePlatform = tabled ? DevicePlatformMac : DevicePlatformOther;
    m_deviceClass = 10;
    // Type and platform must be set before this, as the line reads them back. The casts match %u,
    // which takes an unsigned int and not a quint64.
    const QString line = QString::asprintf(
        "Device: name: %s, model: %s, type: %s, platform: %s, version: %u,%u, class: %u, screen size: %1.1f",
        qUtf8Printable(deviceName()), qUtf8Printable(deviceModel()), qUtf8Printable(deviceTypeAsString(m_deviceType)),
        qUtf8Printable(devicePlatformAsString(m_devicePlatform)), unsigned(m_deviceVersion), unsigned(m_deviceRevision),
        unsigned(m_deviceClass), m_screenSize);
    PF_LOG(line);
}

// Missing parts count as 0 and parts past the third are ignored: "22.04" gives 22, 4 and 0, and
// "6.9.7-arch1-1" gives 6, 9 and 7.
void CVLDevice::setOsVersionFromString(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    m_osVersion = parts.size() > 0 ? leadingInteger(parts.at(0)) : 0;
    m_osVersionMajorRev = parts.size() > 1 ? leadingInteger(parts.at(1)) : 0;
    m_osVersionMinorRev = parts.size() > 2 ? leadingInteger(parts.at(2)) : 0;
}

void CVLDevice::setupOsVersion()
{
    setOsVersionFromString(deviceOSVersion());
    PF_LOG(QString::asprintf("OS Version: %u.%u.%u", unsigned(m_osVersion), unsigned(m_osVersionMajorRev),
                             unsigned(m_osVersionMinorRev)));
}
