/*
 * Checks how host names, version texts and model names are taken apart, and what the type and
 * platform tables give for numbers inside and outside them. Static functions such as
 * deviceModelName() read the shared device, so tests set its type or platform first and put the
 * old values back at the end. Parsing tests use a device of their own and leave the shared one
 * alone.
 */
#include "CVLDevice.h"

#include <gtest/gtest.h>

TEST(Device, HostNameGetsTheLocalExtensionOnce)
{
    EXPECT_EQ(CVLDevice::hostNameWithLocal("studio"), "studio.local");
    EXPECT_EQ(CVLDevice::hostNameWithLocal("studio.local"), "studio.local");
    // Only the ending counts: a name that already has dots still gets the extension.
    EXPECT_EQ(CVLDevice::hostNameWithLocal("studio.example.org"), "studio.example.org.local");

    auto device = CVLDevice::sharedDevice();
    const QString saved = device->hostName();
    // Stops the test here, before the shared device has been changed.
    ASSERT_TRUE(saved.endsWith(".local"));
    device->setHostName("studio.local");
    EXPECT_EQ(device->hostNameLessLocal(), "studio");
    device->setHostName(saved);
}

TEST(Device, OsVersionFromTheVersionText)
{
    EXPECT_EQ(CVLDevice::osVersionFromVersionText("Version 10.15.7 (Build 19H2)"), "10.15.7");
    EXPECT_EQ(CVLDevice::osVersionFromVersionText("12.4"), "12.4");
    // Without the form of the first case the text comes back whole, leading word included.
    EXPECT_EQ(CVLDevice::osVersionFromVersionText("Version 12"), "Version 12");

    CVLDevice device;
    // The three numbers go in order to osVersion, osVersionMajorRev and osVersionMinorRev, so the
    // second one, 15, is the major revision. A missing third number reads as 0.
    device.setOsVersionFromString("10.15.7");
    EXPECT_EQ(device.osVersion(), 10u);
    EXPECT_EQ(device.osVersionMajorRev(), 15u);
    EXPECT_EQ(device.osVersionMinorRev(), 7u);
    device.setOsVersionFromString("22.04");
    EXPECT_EQ(device.osVersion(), 22u);
    EXPECT_EQ(device.osVersionMajorRev(), 4u);
    EXPECT_EQ(device.osVersionMinorRev(), 0u);
    device.setOsVersionFromString("6.1.0-13-amd64");
    EXPECT_EQ(device.osVersionMinorRev(), 0u);

    // This machine's own text has the same form.
    EXPECT_TRUE(CVLDevice::osVersionText().startsWith("Version "));
    // A text that could not be taken apart would keep the space after "Version", so this shows
    // that the number was extracted.
    EXPECT_FALSE(CVLDevice::deviceOSVersion().contains(' '));
}

TEST(Device, TablesAndFallbacks)
{
    EXPECT_EQ(CVLDevice::deviceTypeAsString(1), "Unknown");
    EXPECT_EQ(CVLDevice::deviceTypeAsString(58), "iPadPro9.7");
    EXPECT_EQ(CVLDevice::deviceTypeAsString(63), "Mac");
    EXPECT_EQ(CVLDevice::deviceTypeAsString(64), "Undefined");
    EXPECT_EQ(CVLDevice::deviceTypeAsString(0), "Undefined");
    EXPECT_EQ(CVLDevice::devicePlatformAsString(7), "Mac");
    EXPECT_EQ(CVLDevice::devicePlatformAsString(2), "iPodTouch");
    EXPECT_EQ(CVLDevice::devicePlatformAsString(99), CVLDevice::deviceName());

    auto device = CVLDevice::sharedDevice();
    // Kept for the end of the test. The checks between are EXPECTs, which do not leave the test,
    // so the restoring lines are reached after a failed check too.
    const qint32 type = device->deviceType();
    const qint32 platform = device->devicePlatform();
    EXPECT_EQ(device->deviceClass(), 10u);
    EXPECT_FALSE(device->isSimulator());
    EXPECT_FALSE(device->isIPad());
    EXPECT_FALSE(CVLDevice::deviceName().isEmpty());

    device->setDeviceType(63);
    device->setDevicePlatform(7);
    EXPECT_EQ(CVLDevice::deviceModelName(), "Mac");
    EXPECT_EQ(CVLDevice::deviceModelNumber(), "");
    device->setDeviceType(1);
    device->setDevicePlatform(1);
    EXPECT_EQ(CVLDevice::deviceModelName(), CVLDevice::deviceName() + " " + CVLDevice::deviceModel());
    EXPECT_EQ(CVLDevice::deviceModelNumber(), "");
    device->setDeviceType(42);
    EXPECT_EQ(CVLDevice::deviceModelNumber(), "4 (CDMA)");
    // The type is still 42; the platform alone turns isIPad() true.
    device->setDevicePlatform(5);
    EXPECT_TRUE(device->isIPad());

    struct Case {
        qint32 type;
        quint64 major;
        bool can;
    };
    // Pairs of rows sit on either side of a type's highest version: 27 runs 4 but not 5. The limit
    // does not follow the type number, since 29 reaches 6 and 33 only 5.
    const Case cases[] = {{2, 3, true},   {2, 4, false}, {27, 4, true},  {27, 5, false}, {33, 5, true},
                          {33, 6, false}, {29, 6, true}, {29, 7, false}, {63, 99, true}};
    for (const auto &c : cases) {
        device->setDeviceType(c.type);
        EXPECT_EQ(CVLDevice::deviceCanRunIOS(c.major), c.can) << c.type << " " << c.major;
    }
    device->setDeviceType(type);
    device->setDevicePlatform(platform);
}

TEST(Device, VersionAndRevisionFromName)
{
    CVLDevice device;
    // The second argument is the length of the prefix to skip: six characters leave "10,3", read
    // as version 10 and revision 3. Without a comma the revision goes back to 0, and a prefix
    // longer than the name gives version 0.
    device.setVersionAndRevisionFromDeviceName("iPhone10,3", 6);
    EXPECT_EQ(device.deviceVersion(), 10u);
    EXPECT_EQ(device.deviceRevision(), 3u);
    device.setVersionAndRevisionFromDeviceName("iPad7", 4);
    EXPECT_EQ(device.deviceVersion(), 7u);
    EXPECT_EQ(device.deviceRevision(), 0u);
    device.setVersionAndRevisionFromDeviceName("x", 5);
    EXPECT_EQ(device.deviceVersion(), 0u);
    device.simulateDeviceClass(3);
    EXPECT_EQ(device.deviceClass(), 3u);
}
