/*
 * Exercises the simulated Windows configuration manager: its entry points by name, the device tree
 * above a plugged camera, disabling and enabling, and the codes for bad arguments. The helpers
 * ahead of the class wrap the two-step and raw-buffer calls and return Qt values. The tests plug
 * simulated cameras into a USB simulation and look at them through the CM_ calls. Both simulations
 * are global state, so cleanup puts them back after each test, and the order of its two calls
 * matters.
 */
#include "cfgmgr.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "winlibrary.h"

#include <QTest>

using namespace Setup;

namespace {

// Asks for the length, then for the list itself. A failed call comes back as a one-entry list with
// a message, so a later contains() check fails instead of passing on stale data.
QStringList presentIds()
{
    std::uint32_t length = 0;
    if (CM_Get_Device_ID_List_SizeW(&length, nullptr, CM_GETIDLIST_FILTER_PRESENT) != CR_SUCCESS)
        return {"size failed"};
    std::vector<char16_t> buffer(length);
    if (CM_Get_Device_ID_ListW(nullptr, buffer.data(), length, CM_GETIDLIST_FILTER_PRESENT) != CR_SUCCESS)
        return {"list failed"};
    QStringList out;
    // The list is a run of NUL-terminated strings closed by an empty one. For "AB", "CD" and the
    // closing NUL the offsets are 0, 3 and 6, and the zero found at 6 ends the walk. The bound on
    // length protects the read if that last NUL is not there.
    for (std::size_t at = 0; at < length && buffer[at]; at += std::char_traits<char16_t>::length(&buffer[at]) + 1)
        out << QString::fromUtf16(&buffer[at]);
    return out;
}

// Returns 0 when the id names no node, which lets the tests use the result directly as a truth
// value.
DEVINST locate(const QString &id)
{
    DEVINST node = 0;
    const std::u16string s = id.toStdU16String();
    return CM_Locate_DevNodeW(&node, s.c_str(), 0) == CR_SUCCESS ? node : 0;
}

CONFIGRET text(DEVINST node, const DEVPROPKEY &key, QString &out, std::uint32_t bytes = 512)
{
    // One unit more than the call is told about, all zero, so the text is terminated even if the
    // property fills the whole space. The default 512 bytes give 257 units.
    std::vector<char16_t> buffer(bytes / 2 + 1, 0);
    DEVPROPTYPE type = 0;
    std::uint32_t size = bytes;
    const CONFIGRET cr = CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<std::uint8_t *>(buffer.data()),
                                                  &size, 0);
    // On failure out holds the size reported by the call, as decimal text. That is how the
    // small-buffer check learns how many bytes are needed.
    out = cr == CR_SUCCESS ? QString::fromUtf16(buffer.data()) : QString::number(size);
    return cr;
}

} // namespace

class TestCfgMgr : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The reset comes first because it plugs back devices that are still disabled. The other
        // way round, such a camera would survive into the next test.
        Sim::reset();
        Usb::Sim::unplugAll();
    }

    void entriesByName()
    {
        // Registration has to come before the load, which looks the module up by its name.
        registerCfgMgr32();
        Win::ModuleHandle m = Win::loadLibrary(u"cfgmgr32.DLL");
        QVERIFY(m);
        for (const char *e : {"CM_Get_Device_ID_List_SizeW", "CM_Get_Device_ID_ListW", "CM_Locate_DevNodeW",
                              "CM_Get_DevNode_PropertyW", "CM_Disable_DevNode", "CM_Enable_DevNode", "CM_Get_Parent"})
            QVERIFY2(Win::getProcAddress(m, e), e);
    }

    // The tree from a camera up to the root; every node locates by its id.
    void treeAndProperties()
    {
        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        // The serial becomes the last part of the instance id. Without this call the same camera
        // is OC0001, as disableAndEnable shows.
        cam->setSerial("OC0042");
        Usb::Sim::plug(cam);
        const QStringList ids = presentIds();
        QVERIFY(ids.contains("USB\\VID_0547&PID_3723\\OC0042"));
        QStringList chain;
        DEVINST node = locate("USB\\VID_0547&PID_3723\\OC0042");
        QVERIFY(node);
        // The walk normally ends at the root. The limit of ten keeps a cycle in the tree from
        // hanging the test.
        for (int guard = 0; guard < 10; ++guard) {
            QString id;
            QCOMPARE(text(node, DEVPKEY_Device_InstanceId, id), CR_SUCCESS);
            chain << id;
            DEVINST parent = 0;
            const CONFIGRET cr = CM_Get_Parent(&parent, node, 0);
            if (cr != CR_SUCCESS) {
                // The root has no parent, and this is the only error that may end the walk.
                QCOMPARE(cr, CR_NO_SUCH_DEVNODE);
                break;
            }
            node = parent;
        }
        // The chain runs from the camera at index 0 to the root at index 4.
        QCOMPARE(chain.size(), 5);
        QCOMPARE(chain.last(), "HTREE\\ROOT\\0");
        QCOMPARE(chain[3], "ACPI\\PNP0A08\\0");
        for (const QString &id : chain)
            QVERIFY2(ids.contains(id), qPrintable(id));

        // The walk left node at the root, so the camera is located again.
        node = locate("USB\\VID_0547&PID_3723\\OC0042");
        QString s;
        QCOMPARE(text(node, DEVPKEY_Device_HardwareIds, s), CR_SUCCESS);
        // The property is a list of strings, and the conversion in text() stops at the first NUL.
        QCOMPARE(s, "USB\\VID_0547&PID_3723"); // the first of the list
        QCOMPARE(text(node, DEVPKEY_Device_FriendlyName, s), CR_SUCCESS);
        QCOMPARE(s, "orvikcam");
        QCOMPARE(text(node, DEVPKEY_Device_Manufacturer, s, 4), CR_BUFFER_SMALL);
        QCOMPARE(s, "26"); // "OrvikOptical" and its NUL in bytes
        Sim::setNoFriendlyName(true);
        // Only the friendly name goes away. The description stays, so a caller can fall back to
        // it.
        QCOMPARE(text(node, DEVPKEY_Device_FriendlyName, s), CR_NO_SUCH_VALUE);
        QCOMPARE(text(node, DEVPKEY_Device_DeviceDesc, s), CR_SUCCESS);
        QCOMPARE(s, "USB Camera");
        std::uint64_t date = 0;
        DEVPROPTYPE type = 0;
        // A FILETIME is 64 bits counting steps of 100 ns, so it fits an eight-byte integer, and a
        // smaller size could not hold it.
        std::uint32_t size = 8;
        QCOMPARE(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_DriverDate, &type,
                                          reinterpret_cast<std::uint8_t *>(&date), &size, 0),
                 CR_SUCCESS);
        QCOMPARE(type, DEVPROP_TYPE_FILETIME);
        QCOMPARE(date, 133327296000000000ull); // 2023-07-02
        QCOMPARE(locate("USB\\VID_0547&PID_3723\\NONE"), DEVINST(0));
        DEVINST parent = 0;
        // The handle 9999 belongs to no node, which gives a different code from a valid node
        // without a parent.
        QCOMPARE(CM_Get_Parent(&parent, 9999, 0), CR_INVALID_DEVNODE);
        QCOMPARE(CM_Get_Parent(nullptr, node, 0), CR_INVALID_POINTER);
    }

    // Disable takes the simulated device away and keeps its node; enable
    // plugs the same model back.
    void disableAndEnable()
    {
        auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        Usb::Sim::plug(cam);
        const DEVINST node = locate("USB\\VID_0547&PID_3723\\OC0001");
        QVERIFY(node);
        // A hub is refused with a code of its own, and the camera below it stays plugged for the
        // steps that follow.
        QCOMPARE(CM_Disable_DevNode(locate("USB\\ROOT_HUB30\\4&2B4B3F5E&0&0"), CM_DISABLE_UI_NOT_OK),
                 CR_NOT_DISABLEABLE);
        QCOMPARE(CM_Disable_DevNode(node, CM_DISABLE_UI_NOT_OK), CR_SUCCESS);
        QVERIFY(Usb::Sim::plugged().empty());
        QVERIFY(presentIds().contains("USB\\VID_0547&PID_3723\\OC0001"));
        // The handle stays the same while the device is disabled, so node can be passed to the
        // enable call.
        QCOMPARE(locate("USB\\VID_0547&PID_3723\\OC0001"), node);
        QCOMPARE(CM_Enable_DevNode(node, 0), CR_SUCCESS);
        QCOMPARE(Usb::Sim::plugged().size(), size_t(1));
        // Compares the shared pointers, so it must be the very same model object and not an equal
        // copy.
        QCOMPARE(Usb::Sim::model(Usb::Sim::plugged()[0]), std::shared_ptr<Usb::SimModel>(cam));
        QCOMPARE(int(Sim::calls().size()), 3); // the hub's refused disable too

        // Forces the result of the next disables. A refused disable must leave the device plugged.
        Sim::setDisableResult(CR_ACCESS_DENIED);
        QCOMPARE(CM_Disable_DevNode(node, CM_DISABLE_UI_NOT_OK), CR_ACCESS_DENIED);
        QCOMPARE(Usb::Sim::plugged().size(), size_t(1));
        // reset() plugs back what is still disabled.
        Sim::setDisableResult(CR_SUCCESS);
        QCOMPARE(CM_Disable_DevNode(node, CM_DISABLE_UI_NOT_OK), CR_SUCCESS);
        Sim::reset();
        QCOMPARE(Usb::Sim::plugged().size(), size_t(1));
    }

    void badArguments()
    {
        QCOMPARE(CM_Get_Device_ID_List_SizeW(nullptr, nullptr, 0), CR_INVALID_POINTER);
        QCOMPARE(CM_Get_Device_ID_ListW(nullptr, nullptr, 10, 0), CR_INVALID_POINTER);
        char16_t small[4];
        // Even with no camera plugged, the ids of the fixed nodes need more than four units.
        QCOMPARE(CM_Get_Device_ID_ListW(nullptr, small, 4, 0), CR_BUFFER_SMALL);
        QCOMPARE(CM_Locate_DevNodeW(nullptr, u"x", 0), CR_INVALID_POINTER);
        // An empty id names the root of the tree.
        const DEVINST root = locate("");
        QVERIFY(root);
        std::uint32_t size = 0;
        DEVPROPTYPE type = 0;
        QCOMPARE(CM_Get_DevNode_PropertyW(root, nullptr, &type, nullptr, &size, 0), CR_INVALID_POINTER);
        // A null buffer with size 0 is a valid question about the size. The root has no
        // manufacturer, so the answer is about the value and not about the pointer.
        QCOMPARE(CM_Get_DevNode_PropertyW(root, &DEVPKEY_Device_Manufacturer, &type, nullptr, &size, 0),
                 CR_NO_SUCH_VALUE);
    }
};

QTEST_GUILESS_MAIN(TestCfgMgr)
#include "tst_cfgmgr.moc"
