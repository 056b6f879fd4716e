#pragma once
// The machine the program runs on: hardware identifiers, the device type, platform
// and class from the table of device models, the OS version and the host name.
#include "Object.h"

#include <QString>
#include <memory>
#include <mutex>

class CVLDevice : public pf::Object {
public:
    // Device types and platforms of the model table that this program uses by name.
    enum : qint32 { DeviceTypeUnknown = 1, DeviceTypeMac = 63 };
    enum : qint32 { DevicePlatformOther = 1, DevicePlatformMac = 7 };

    static std::shared_ptr<CVLDevice> sharedDevice();

    static QString deviceName();  // the machine architecture
    static QString deviceModel(); // the hardware model identifier
    static QString deviceTypeAsString(qint32 type);
    static QString devicePlatformAsString(qint32 platform);
    static QString deviceModelNumber();
    static QString deviceModelName();
    static QString deviceOSVersion();
    static bool deviceCanRunIOS(quint64 majorVersion);

    // The operating system's version text ("Version 12 (Build 6.1.0-13-amd64)"),
    // the version word of such a text, and a host name with its ".local" extension.
    static QString osVersionText();
    static QString osVersionFromVersionText(const QString &versionText);
    static QString hostNameWithLocal(const QString &systemHostName);

    CVLDevice();

    QString hostName();
    QString hostNameLessLocal();
    bool isIPad() const;
    void setVersionAndRevisionFromDeviceName(const QString &name, qsizetype index);
    void simulateDeviceClass(quint64 deviceClass);
    void setDeviceTypeClassPlatform();
    void setupOsVersion();
    // Splits an OS version word ("10.15.7") into the three version fields.
    void setOsVersionFromString(const QString &version);

    bool isSimulator() const { return m_isSimulator; }
    void setIsSimulator(bool v) { m_isSimulator = v; }
    qint32 deviceType() const { return m_deviceType; }
    void setDeviceType(qint32 v) { m_deviceType = v; }
    qint32 devicePlatform() const { return m_devicePlatform; }
    void setDevicePlatform(qint32 v) { m_devicePlatform = v; }
    quint64 deviceClass() const { return m_deviceClass; }
    void setDeviceClass(quint64 v) { m_deviceClass = v; }
    quint64 deviceVersion() const { return m_deviceVersion; }
    void setDeviceVersion(quint64 v) { m_deviceVersion = v; }
    quint64 deviceRevision() const { return m_deviceRevision; }
    void setDeviceRevision(quint64 v) { m_deviceRevision = v; }
    double screenSize() const { return m_screenSize; }
    void setScreenSize(double v) { m_screenSize = v; }
    quint64 osVersion() const { return m_osVersion; }
    void setOsVersion(quint64 v) { m_osVersion = v; }
    quint64 osVersionMajorRev() const { return m_osVersionMajorRev; }
    void setOsVersionMajorRev(quint64 v) { m_osVersionMajorRev = v; }
    quint64 osVersionMinorRev() const { return m_osVersionMinorRev; }
    void setOsVersionMinorRev(quint64 v) { m_osVersionMinorRev = v; }
    void setHostName(const QString &name);

private:
    bool m_isSimulator = false;
    qint32 m_deviceType = DeviceTypeUnknown;
    qint32 m_devicePlatform = DevicePlatformOther;
    quint64 m_deviceClass = 10;
    quint64 m_deviceVersion = 0;
    quint64 m_deviceRevision = 0;
    double m_screenSize = 0.0;
    quint64 m_osVersion = 0;
    quint64 m_osVersionMajorRev = 0;
    quint64 m_osVersionMinorRev = 0;
    std::mutex m_hostNameMutex;
    QString m_hostName;
};
