/*
 * Checks the hidraw back end of the HID layer: the form of the device paths it lists, a report
 * exchange with a guide adapter, and the refusal of paths that lead nowhere. The adapter test
 * takes its path from the list, opens it, asks for an input report and closes the handle. It skips
 * itself when the adapter is absent or can't be opened.
 */
#include "hid.h"
#include "winlibrary.h"

#include <QtTest>

// The hidraw backend against a real ST4 guide adapter, when one is plugged in.
class TestHidraw : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests, so the variable is gone by the time they first call the HID
    // layer.
    void initTestCase() { qunsetenv("TV_SIMULATED_DEVICES"); }

    void listedPathsCarryTheIds()
    {
        // With no HID device present the loop has nothing to check and the test passes.
        for (const std::u16string &p : Hid::presentInterfaces()) {
            const QString path = QString::fromStdU16String(p);
            QVERIFY2(QRegularExpression(R"(^\\\\\?\\usb#vid_[0-9a-f]{4}&pid_[0-9a-f]{4}#hidraw\d+#\{05476310-)")
                         .match(path)
                         .hasMatch(),
                     qPrintable(path));
        }
    }

    void adapterAnswersTheStateReport()
    {
        // Stays empty if nothing matches; with several adapters the last one listed is used.
        std::u16string adapter;
        for (const std::u16string &p : Hid::presentInterfaces())
            if (QString::fromStdU16String(p).startsWith("\\\\?\\usb#vid_10c4&pid_82cd#"))
                adapter = p;
        if (adapter.empty())
            QSKIP("no ST4 guide adapter (10c4:82cd) with a hidraw node is plugged in");
        const Hid::HANDLE h = Hid::CreateFileW(adapter.c_str());
        if (h == Hid::INVALID_HANDLE_VALUE)
            QSKIP("the adapter's hidraw node cannot be opened by this user");
        // The function is looked up by name in the layer's hid.dll, as a Windows program would do
        // it, and cast to its real signature because the lookup returns an untyped address.
        auto input = reinterpret_cast<Hid::HidD_GetInputReport_t>(
            Win::getProcAddress(Win::loadLibrary(u"hid.dll"), "HidD_GetInputReport"));
        QVERIFY(input);
        // The first byte passes the report ID in, and the second leaves room for one byte of data.
        uint8_t report[2] = {0x05, 0x00};
        QVERIFY(input(h, report, 2) != 0);
        QVERIFY(Hid::CloseHandle(h));
        // The first close ends the handle's life, so closing it again must report failure.
        QVERIFY(!Hid::CloseHandle(h));
    }

    void unknownPathDoesNotOpen()
    {
        // The ids are those of the adapter, but the part that would name a hidraw node does not,
        // so the path must fail even with the adapter plugged in.
        QCOMPARE(Hid::CreateFileW(u"\\\\?\\usb#vid_10c4&pid_82cd#none#{x}"), Hid::INVALID_HANDLE_VALUE);
        QCOMPARE(Hid::CreateFileW(nullptr), Hid::INVALID_HANDLE_VALUE);
    }
};

QTEST_GUILESS_MAIN(TestHidraw)
#include "tst_hidraw.moc"
