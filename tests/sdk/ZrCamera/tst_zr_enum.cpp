// The exported USB enumeration through the library, over simulated FX3 cameras.
#include "ZrCamera.h"
#include "simusb.h"
#include "fx3simfixture.h"
#include "testkit.h"
#include "sharedsection.h"
#include "winclock.h"
#include "fx3command.h"
#include "usbcommandpacket.h"
#include "zrfx3model.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

// Each test plugs simulated cameras, calls ZR_CC_EnumDevices with a transport mask and a
// ZrDeviceList, then reads the records the list points to. The library owns those records: the
// next call with the same list releases them, so tests end with a call for transport 0 or an empty
// bus. The simulated bus, the log folder and the shared section serve the whole process, which is
// why the fixture methods reset or restore them.
class TestZrEnum : public QObject
{
    Q_OBJECT

    static std::shared_ptr<Usb::ZrFx3Model> plugCamera(int *id = nullptr) { return plugFx3Camera(id); }

    // Lives as long as the test object. Tests that send the log elsewhere have to set this folder
    // again before they return.
    QTemporaryDir m_logDir;
    // Name of the shared memory section, handed over in the environment. It carries the process
    // id, so that test runs at the same time do not see one another's open devices.
    QByteArray m_section;

    // A missing file gives an empty list, the same as a file without lines. The filter drops the
    // empty piece that split() leaves after the last newline.
    QList<QByteArray> logLines()
    {
        QFile f(m_logDir.filePath("SDK_00.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                lines << line;
        return lines;
    }
    // Cuts out the text between the Description and Solution tags; 13 is the length of
    // "\tDescription:" with its tab. A line without the tag gives an empty array.
    static QByteArray description(const QByteArray &line)
    {
        const int at = line.indexOf("\tDescription:");
        return at < 0 ? QByteArray() : line.mid(at + 13, line.indexOf("\tSolution:") - at - 13);
    }
    // Keeps one entry per log line, empty ones included, so comparing the whole list also catches
    // extra or reordered lines.
    QList<QByteArray> descriptions()
    {
        QList<QByteArray> out;
        for (const QByteArray &line : logLines())
            out << description(line);
        return out;
    }
    // Deletes the file instead of emptying it. Later lines are expected in a new file under the
    // same name, so the library must not go on writing to the deleted one.
    void clearLog() { QFile::remove(m_logDir.filePath("SDK_00.log")); }

private slots:
    // The order matters: the simulation and the section name have to be in place before the first
    // call into the library, here the one that sets the log folder.
    void initTestCase()
    {
        startFx3Simulation();
        m_section = "/tv-zr-enum-test-" + QByteArray::number(QCoreApplication::applicationPid());
        qputenv("TV_ZR_SHARE_MEMORY", m_section);
        QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK);
    }
    // Qt Test runs this after each test function and each data row, also after a failed one, so no
    // camera is left over to change the next count.
    void cleanup() { Usb::Sim::unplugAll(); }
    void cleanupTestCase() { Win::SharedSection::unlink(m_section.toStdString()); }

    // Through the exports: the Start and End lines around the queries' lines.
    void log()
    {
        auto camera = plugCamera();
        clearLog();
        // The list is input as well as output, because a call first deals with the pointers it
        // finds there. It therefore has to start zeroed.
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        // One camera gives one set of query lines, in the order the queries are sent: the DSN
        // first, the user id last.
        const QList<QByteArray> expected{"Enum Devices Start:1", "Get Fpga DSN",      "Get Vendor Name",
                                         "Get Model Name",       "Get Family Name",   "Get Device Version",
                                         "Get UserID",           "Enum Devices End:1"};
        QCOMPARE(descriptions(), expected);
        const QList<QByteArray> lines = logLines();
        QVERIFY(lines.first().startsWith("Operate\t"));
        // The match stops at "-L", before the source line number, so edits to the library do not
        // break the test. The Start line and the query lines name different sources.
        QVERIFY(lines.first().contains("\tSource-Line:libZrCamera.so(ZrCameraControl-L"));
        QVERIFY(lines.first().contains("\tProcessName:tst_zr_enum\t"));
        QVERIFY(lines[1].contains("(Orvik_Fx3Cap-L"));
        QVERIFY(lines[1].contains("\tDeviceID:NULL\t"));
        // An absent field is written as the word NULL, and nothing may follow the Solution field.
        QVERIFY(lines[1].endsWith("\tSolution:NULL"));

        // No transport bit, or no device: no End line; a null list after its Start line.
        clearLog();
        QCOMPARE(ZR_CC_EnumDevices(4, &list), ZR_OK);
        QCOMPARE(ZR_CC_EnumDevices(1, nullptr), ZR_E_NULL_LIST);
        QCOMPARE(descriptions(), (QList<QByteArray>{"Enum Devices Start:4", "Enum Devices Start:1"}));

        // The line about a new folder goes to the old one.
        QTemporaryDir other;
        const QByteArray path = other.path().toUtf8();
        // Empties the old folder's log first, so that the line about the move is the only one it
        // can hold.
        clearLog();
        QCOMPARE(ZR_CC_SetSDKLogPath(path.constData()), ZR_OK);
        QCOMPARE(descriptions(), QList<QByteArray>{"Modify SDK Save Path To:" + path});
        QCOMPARE(ZR_CC_EnumDevices(4, &list), ZR_OK);
        // Still one line in the old folder: the enumeration after the move was logged in the new
        // one.
        QCOMPARE(descriptions().size(), 1);
        QVERIFY(QFile::exists(other.filePath("SDK_00.log")));
        QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK);
        // A folder that cannot be made loses the lines, nothing else.
        QCOMPARE(ZR_CC_SetSDKLogPath("/nonexistent-tv/ZrSDKLog"), ZR_OK);
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        // Later tests share this folder, so it is set again before the test ends.
        QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK);
        // Transport 0 lists nothing and releases the record from the enumeration above.
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    // Another process holding device 1: in use while it runs, free once it ended.
    void inUse()
    {
        // Two cameras, so that device 0 shows that only the held device is marked.
        plugCamera();
        plugCamera();
        QProcess holder;
        holder.start(QStringLiteral(ZR_SHARE_HOLDER), {"1"});
        QVERIFY(holder.waitForStarted(30000));
        // The helper's first output is the signal to go on. Enumerating right after its start
        // could come before it has taken device 1.
        QVERIFY(holder.waitForReadyRead(30000));
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 2u);
        QCOMPARE(list.devices[0]->openedElsewhere, 0u);
        QCOMPARE(list.devices[1]->openedElsewhere, 1u);
        // Closing its standard input is what tells the helper to end; waiting for the exit makes
        // sure its process is gone before the next enumeration.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK); // its entry stays, its process ended
        QCOMPARE(list.devices[1]->openedElsewhere, 0u);
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    // Two cameras that differ in DSN, user id and USB address, to check that each record is filled
    // from its own device and that numbers follow the plug order.
    void records()
    {
        auto first = plugCamera();
        first->setUserId("abc");
        auto second = plugCamera();
        second->setDsn(0x000000FF12345678ull);
        // Set to a text that would be noticed: the record below must have an empty user id and
        // vendor name, so the texts of this camera are not taken over.
        second->setUserId("never read");
        second->setUsbAddress(9);
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 2u);
        const ZrDeviceInfo &a = *list.devices[0];
        QCOMPARE(a.transport, ZR_TRANSPORT_USB);
        QCOMPARE(int(a.vendorId), 0x04B4);
        QCOMPARE(int(a.productId), 0x00F3);
        QCOMPARE(QByteArray(a.serialKey), QByteArray("00ABCDEF.00000123-abc"));
        QCOMPARE(QByteArray(a.vendorName), QByteArray("Tessaview"));
        QCOMPARE(QByteArray(a.modelName), QByteArray("ZR-FX3 Sim"));
        QCOMPARE(QByteArray(a.familyName), QByteArray("ZR USB3"));
        QCOMPARE(QByteArray(a.deviceVersion), QByteArray("1.0"));
        QCOMPARE(QByteArray(a.userId), QByteArray("abc"));
        QCOMPARE(a.usable, 1u);
        QCOMPARE(a.deviceNumber, 0u);
        QCOMPARE(a.usbIndex, 0u);
        QCOMPARE(a.usbAddress, 5u);
        QCOMPARE(a.interfaceGuid[0], uint8_t(0x60)); // Data1 little-endian
        QCOMPARE(a.interfaceGuid[15], uint8_t(0x66));
        const ZrDeviceInfo &b = *list.devices[1];
        // The key is the low half of the DSN, a dot, the high half, a dash and the user id.
        // 0x000000FF12345678 gives 12345678.000000FF, and with no user id the key ends in the
        // dash.
        QCOMPARE(QByteArray(b.serialKey), QByteArray("12345678.000000FF-"));
        QCOMPARE(QByteArray(b.vendorName), QByteArray());
        QCOMPARE(QByteArray(b.userId), QByteArray());
        QCOMPARE(b.usable, 0u);
        QCOMPARE(b.deviceNumber, 1u);
        QCOMPARE(b.usbIndex, 1u);
        QCOMPARE(b.usbAddress, 9u);
        QVERIFY(list.devices[2] == nullptr);

        // A second enumeration releases the first records and lists afresh.
        Usb::Sim::unplugAll();
        // From this call on, a and b refer to released records and must not be read.
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 0u);
        QVERIFY(list.devices[0] == nullptr && list.devices[1] == nullptr);
    }

    // The identity texts come from the camera's parameter EEPROM; a user id
    // stored there by a string EEPROM write shows in the next serial key.
    void eepromIdentity()
    {
        auto model = plugCamera();
        // The keys are EEPROM addresses. As the comparisons below show, 0x0100 holds the vendor,
        // 0x0140 the model, 0x0180 the family, 0x01C0 the version and 0x0280 the user id.
        QVERIFY(model->loadEepromJson(R"({"strings": {"0x0100": "Acme Optics", "0x0140": "AX-2",
            "0x0180": "AX USB3", "0x01C0": "2.4", "0x0280": "lab-1"}})"));
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        const ZrDeviceInfo &a = *list.devices[0];
        QCOMPARE(QByteArray(a.vendorName), QByteArray("Acme Optics"));
        QCOMPARE(QByteArray(a.modelName), QByteArray("AX-2"));
        QCOMPARE(QByteArray(a.familyName), QByteArray("AX USB3"));
        QCOMPARE(QByteArray(a.deviceVersion), QByteArray("2.4"));
        QCOMPARE(QByteArray(a.userId), QByteArray("lab-1"));
        QCOMPARE(QByteArray(a.serialKey), QByteArray("00ABCDEF.00000123-lab-1"));

        ZrUsb::Record record{};
        ZrUsb::buildEepromString(record.data(), 0x0280, "bench-7");
        Fx3::sealBlock(record.data());
        // The block is sealed after its content is complete, then sent whole to endpoint 0x01, an
        // OUT endpoint since bit 7 is clear.
        QVERIFY(model->bulkOut(0x01, record.data(), Fx3::kBlockBytes).ok());
        // Confirms that the camera took the block as a write to 0x0280 before the result is looked
        // for: 62 65 6E is "ben", the start of "bench-7".
        QVERIFY(QByteArray::fromStdString(model->commandLog().back()).startsWith("IIC write A0 @0280 = 62 65 6E"));
        // The same list is used again, so the record behind a is released here and the new one is
        // read through the list. The new key also shows that identity texts are read afresh and
        // not kept from the first call.
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(QByteArray(list.devices[0]->serialKey), QByteArray("00ABCDEF.00000123-bench-7"));
        QCOMPARE(QByteArray(list.devices[0]->userId), QByteArray("bench-7"));
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK); // releases the records
    }

    void cases_data()
    {
        QTest::addColumn<QByteArray>("userId");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<uint>("usable");
        // A camera on a slower link is still listed with its texts, but is not usable.
        QTest::newRow("high speed") << QByteArray("x") << int(Usb::Speed::High) << QByteArray("00ABCDEF.00000123-x") << 0u;
        // The key is cut to 63 characters: 18 for the DSN part with its dash, then 45 of the 60
        // from the user id. The userId field itself keeps all 60.
        QTest::newRow("60-character user id") << QByteArray(60, 'u') << int(Usb::Speed::Super)
                                              << QByteArray("00ABCDEF.00000123-") + QByteArray(45, 'u') << 1u;
        // With 64 characters and no terminating zero, the key gets no user part at all, while the
        // userId field keeps the first 63 characters.
        QTest::newRow("user id without a zero") << QByteArray(64, 'v') << int(Usb::Speed::Super)
                                                << QByteArray("00ABCDEF.00000123-") << 1u;
    }
    void cases()
    {
        QFETCH(QByteArray, userId);
        QFETCH(int, speed);
        QFETCH(QByteArray, serial);
        QFETCH(uint, usable);
        auto model = plugCamera();
        // Writes exactly the given bytes, with no zero added, which the 64-character row depends
        // on.
        model->setIicBytes(0x0280, std::vector<uint8_t>(userId.begin(), userId.end()));
        model->setSpeed(Usb::Speed(speed));
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        QCOMPARE(QByteArray(list.devices[0]->serialKey), serial);
        QCOMPARE(list.devices[0]->usable, usable);
        QCOMPARE(QByteArray(list.devices[0]->userId), userId.left(63));
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    void skippedDevices()
    {
        auto silent = plugCamera();
        silent->setSilent(true); // the DSN stays zero: listed, not usable
        auto noBulk = plugCamera();
        // 0x81 is endpoint 1 in the device-to-host direction. A camera without it is left out of
        // the list altogether, unlike the silent one.
        noBulk->removeEndpoint(0x81);
        auto good = plugCamera();
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 2u);
        QCOMPARE(QByteArray(list.devices[0]->serialKey), QByteArray("00000000.00000000-"));
        QCOMPARE(list.devices[0]->usable, 0u);
        // The omitted camera still uses up a USB index: the good one is second in the list but has
        // index 2. List position and usbIndex are not interchangeable.
        QCOMPARE(list.devices[1]->usbIndex, 2u);
        QCOMPARE(list.devices[1]->usable, 1u);
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    void listArguments()
    {
        plugCamera();
        QCOMPARE(ZR_CC_EnumDevices(1, nullptr), ZR_E_NULL_LIST);
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(4, &list), ZR_OK); // no transport bit
        QCOMPARE(list.count, 0u);
        QVERIFY(list.devices[0] == nullptr);
        // A pointer the library did not hand out is forgotten, not released.
        ZrDeviceInfo mine{};
        std::memcpy(mine.serialKey, "mine", 5);
        // The slots before this one are null, so the library also meets a count that does not
        // match the pointers. The record lives on the stack, and an attempt to free it would
        // corrupt memory.
        list.devices[3] = &mine;
        list.count = 4;
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        QVERIFY(list.devices[3] == nullptr);
        // The caller's record must come through untouched, apart from losing its place in the
        // list.
        QCOMPARE(QByteArray(mine.serialKey), QByteArray("mine"));
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }
};

TV_TEST_MAIN(TestZrEnum)
#include "tst_zr_enum.moc"
