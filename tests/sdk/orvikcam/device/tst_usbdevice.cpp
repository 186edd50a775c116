#include "manualresetevent.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "processstate.h"
#include "simusb.h"
#include "usb_device.h"
#include "vyracam.h"
#include "winclock.h"

#include <QtTest>

#include <cstring>
#include <thread>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;
using Req = OrvikcamSimCamera::Request;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

const char16_t kKernelPath[] = u"0-3723";
const char16_t kWinUsbPath[] = u"\\\\?\\usb#vid_0547&pid_3723#OC0001";

std::vector<Req> matching(const std::vector<Req> &all, uint8_t code)
{
    std::vector<Req> out;
    for (const Req &r : all)
        if (r.code == code)
            out.push_back(r);
    return out;
}

void setFlags(uint32_t flags)
{
    putFlags(flags, kFlagTrace | kFlagLogVerbose | kLogNormalMask);
}

} // namespace

class TestUsbDevice : public QObject
{
    Q_OBJECT

    std::shared_ptr<OrvikcamSimCamera> m_cam;
    int m_id = 0;
    ModelRecord m_record {};

    std::unique_ptr<CUsbBare> camera(const char16_t *path = kKernelPath, uint32_t block = 0x80000,
                                     uint32_t buffers = 4, uint8_t framing = 0)
    {
        return std::make_unique<CUsbBare>(path, &m_record, block, 1, buffers, framing);
    }

private slots:
    void initTestCase() { Win::Clock::setScale(0.01); }
    void init()
    {
        setFlags(0);
        m_cam = std::make_shared<OrvikcamSimCamera>(0x3723, 7);
        m_id = Usb::Sim::plug(m_cam);
    }
    void cleanup() { Usb::Sim::unplugAll(); }

    void openSequenceOnTheWire()
    {
        setFlags(kFlagTrace);
        auto d = camera();
        QCOMPARE(d->bOpenUSB(true, true), S_OK);
        d->m_hrOpen = S_OK;
        QVERIFY(d->IsOpen());
        QCOMPARE(d->m_sessionKey, uint16_t(0));
        QCOMPARE(d->m_revision, uint16_t(0x0110));
        QCOMPARE(d->WriteReg(0x0200, 1), S_OK);
        uint16_t v = 0;
        QCOMPARE(d->ReadReg(0xFEFF, &v), S_OK);
        d->CloseUSB();
        const auto reqs = m_cam->requests();
        // key, challenge, answer, start; then the register traffic and the stop.
        QCOMPARE(reqs[0].code, uint8_t(0x16));
        QVERIFY(reqs[1].code >= 0xA0 && reqs[1].code <= 0xA7);
        QVERIFY(reqs[2].code >= 0xB0 && reqs[2].code <= 0xB7);
        QCOMPARE(reqs[3].code, uint8_t(0x87));
        const auto w = matching(reqs, 0x0B);
        QCOMPARE(w.size(), size_t(1));
        QCOMPARE(w[0].wireValue, uint16_t(0x0001));
        QCOMPARE(w[0].wireIndex, uint16_t(0x0200));
        const auto r = matching(reqs, 0x0A);
        QCOMPARE(r.size(), size_t(2));
        QCOMPARE(r[1].wireIndex, uint16_t(0xFEFF));
        QVERIFY(r[1].atMs - r[0].atMs >= 1);
        QCOMPARE(reqs.back().code, uint8_t(0x88));
    }
};

QTEST_GUILESS_MAIN(TestUsbDevice)
#include "tst_usbdevice.moc"
