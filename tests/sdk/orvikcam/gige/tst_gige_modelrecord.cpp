/*
 * Checks how gige::BuildGigeModelRecord turns a camera description into a model record in a
 * registry with a fixed number of slots. Each test edits a simulated description, passes it
 * through checked(), which encodes, unpacks and completes it, and inspects the record returned.
 * Records stay in the registry from one test to the next, so slot counts are taken relative to the
 * current use and the test that fills the registry has to run last.
 */
#include "testkit.h"

#include "gige_checks.h"
#include "gige_modelrecord.h"
#include "gigelogcapture.h"
#include "modelregistry.h"
#include "simgigedescription.h"

#include <sys/socket.h>

namespace {

// A checked description as the manager keeps it.
gige::GigeCameraInfo checked(const simgige::SimDescription &d)
{
    // Unpacking has to come first, as it fills the info that fix_camera then checks. qFatal ends
    // the process, so no test goes on with a refused description.
    gige::GigeCameraInfo info;
    const auto bytes = d.encode();
    std::size_t headerSize = 0;
    if (!gige::gige_unpack(info, headerSize, bytes.data(), bytes.size(), AF_INET) || !gige::fix_camera(info, "192.0.2.7"))
        qFatal("description refused");
    return info;
}

std::u16string nameOf(const orvikcam::ModelRecord *r)
{
    // A null record or a missing name gives an empty string, so a comparison fails instead of
    // crashing.
    return r && r->displayName ? std::u16string(r->displayName) : std::u16string();
}

int usedSlots()
{
    // Counts up to the first empty slot, which is the number in use as long as slots fill without
    // gaps. The bound is tested before ModelAt, so a full registry ends the loop at
    // kModelSlotCount.
    int n = 0;
    while (n < orvikcam::kModelSlotCount && orvikcam::ModelAt(n))
        ++n;
    return n;
}

} // namespace

class TstGigeModelRecord : public QObject
{
    Q_OBJECT

private slots:
    void equalDescriptionsShareARecord();
    void fieldsFromTheDescription();
    void hdrDefaultsAreTheCheckedOnes();
    // Qt Test runs slots in declaration order. This one leaves no free slot, so a test after it
    // could not build a record for a new model.
    void fullRegistryRefusesTheCamera();
};

void TstGigeModelRecord::equalDescriptionsShareARecord()
{
    simgige::SimDescription d;
    d.flags |= orvikcam::MF_DDR; // completion adds MF_BUFFER: still one record
    const int before = usedSlots();
    // Key and name differ between the two cameras but take no part in the match, so both get the
    // same record and one slot is used.
    d.key = "cam-a";
    const auto *first = gige::BuildGigeModelRecord(checked(d));
    d.key = "cam-b";
    d.name = "another name";
    const auto *second = gige::BuildGigeModelRecord(checked(d));
    QVERIFY(first);
    QCOMPARE(second, first);
    QCOMPARE(usedSlots(), before + 1);
    // The record lies behind the registered models, has no factory and does not appear in the
    // null-terminated ModelList.
    QVERIFY(orvikcam::SlotOf(first) >= orvikcam::RegisteredModelCount());
    QVERIFY(!orvikcam::FactoryOf(first));
    for (int i = 0; orvikcam::ModelList()[i]; ++i)
        QVERIFY(orvikcam::ModelList()[i] != first);

    // The OEM name does take part: it needs a second slot and becomes the display name, while the
    // first record keeps its own.
    d.oem = "Acme";
    const auto *third = gige::BuildGigeModelRecord(checked(d));
    QVERIFY(third && third != first);
    QCOMPARE(nameOf(third), std::u16string(u"Acme"));
    QCOMPARE(nameOf(first), std::u16string(u"GX-2000"));
    QCOMPARE(usedSlots(), before + 2);
}

void TstGigeModelRecord::fieldsFromTheDescription()
{
    simgige::SimDescription d;
    d.model = "GX-FIELDS";
    d.flags |= orvikcam::MF_MONO | orvikcam::MF_BIN_OR_SKIP | orvikcam::MF_TEC_ONOFF | orvikcam::MF_RAW12;
    d.preferHighDepth = 1;
    d.defaultResolution = 1;
    // Each entry is id, minimum, maximum, default. Id 12 appears twice to show that the later
    // entry, 1 to 2, does not replace 100 to 3200.
    d.parameters = {{12, 100, 3200, 150}, {15, 0, 4, 0x102}, {19, 0, 2, 1}, {22, 0, 1, 1},
                    {4124, 0, 3, 2}, {4126, -400, 300, -100}, {33, 0, 0x10005, 0}, {12, 1, 2, 1}};
    d.parameters[1].maximum = 0x200; // default 0x102 within, low byte 2
    const auto *r = gige::BuildGigeModelRecord(checked(d));
    QVERIFY(r);
    QCOMPARE(r->flags & orvikcam::MF_NETWORK, 0x200000000000ull);
    QCOMPARE(r->speedMax, 0x200u);
    // The field is one byte wide: 0x102 keeps 0x02, while speedMax above holds the full 0x200.
    QCOMPARE(r->defaultSpeed, std::uint8_t(2));
    QCOMPARE(r->videoResCount, 2u);
    QCOMPARE(r->stillResCount, 0u);
    QCOMPARE(r->sensorWidth, 1920u);
    QCOMPARE(r->sizes[1].width, 960u);
    QCOMPARE(r->resTable[1].ratioNumerator, 2u);
    QCOMPARE(r->defaultResolution, 1u);
    QCOMPARE(r->aePeriod, 3u);
    QCOMPARE(r->hasCurve, std::uint8_t(0)); // monochrome
    QCOMPARE(r->preferHighDepth, std::uint8_t(1));
    QCOMPARE(r->gainMin, std::uint16_t(100)); // the first entry of an id counts
    QCOMPARE(r->gainMax, std::uint16_t(3200));
    QCOMPARE(r->gainDefault, std::uint16_t(150));
    QCOMPARE(r->defaultCg, std::uint8_t(1));
    QCOMPARE(r->defaultLowNoise, std::uint8_t(1));
    QCOMPARE(r->defaultSkip, std::uint8_t(1)); // absent with MF_BIN_OR_SKIP
    QCOMPARE(r->fanSpeedMax, 3u);
    QCOMPARE(r->defaultFanSpeed, std::uint16_t(2));
    QCOMPARE(r->defaultTec, std::uint8_t(1));
    QCOMPARE(r->defaultTecTarget, -100);
    // The maximum 0x10005 is cut to its low 16 bits, 5.
    QCOMPARE(r->maxLightSource, std::uint16_t(5));
    QCOMPARE(r->bitDepth, std::uint8_t(12));
    // This test sets none of the values from here on; they come from the description's own
    // presets.
    QCOMPARE(r->wbGain[2], 420u);
    QCOMPARE(r->colorMatrix[0], 1.6);
    QCOMPARE(r->pixelWidthUm, 2.4f);
    QCOMPARE(r->ioLineCount, 2u);
}

void TstGigeModelRecord::hdrDefaultsAreTheCheckedOnes()
{
    simgige::SimDescription d;
    d.model = "GX-HDR";
    // The three HDR entries go at the end, so that pop_back below removes exactly id 56.
    d.parameters.insert(d.parameters.end(), {{54, 1, 25500, 1200}, {55, 0, 65535, 300}, {56, 0, 4094, 4000}});
    const auto *r = gige::BuildGigeModelRecord(checked(d));
    QVERIFY(r);
    QCOMPARE(r->defaultHdrK, std::uint16_t(1200));
    QCOMPARE(r->defaultHdrB, std::uint16_t(300));
    QCOMPARE(r->defaultHdrThreshold, std::uint16_t(4000));

    // A new model name gives the shortened description a record of its own.
    d.model = "GX-NOHDR";
    d.parameters.pop_back();
    const auto *without = gige::BuildGigeModelRecord(checked(d));
    QVERIFY(without);
    // Ids 54 and 55 are still present with defaults 1200 and 300, yet without id 56 all three
    // fields fall back, to 1, 0 and 0.
    QCOMPARE(without->defaultHdrK, std::uint16_t(1));
    QCOMPARE(without->defaultHdrB, std::uint16_t(0));
    QCOMPARE(without->defaultHdrThreshold, std::uint16_t(0));
}

void TstGigeModelRecord::fullRegistryRefusesTheCamera()
{
    GigeLogCapture log;
    simgige::SimDescription d;
    // Starts from the slots already in use and takes one per new name: with three left it builds
    // FILL-0 to FILL-2.
    for (int n = usedSlots(), i = 0; n < orvikcam::kModelSlotCount; ++n, ++i) {
        d.model = "FILL-" + std::to_string(i);
        QVERIFY(gige::BuildGigeModelRecord(checked(d)));
    }
    d.model = "ONE-TOO-MANY";
    // A new model with no slot left gets null, and the log names it.
    QVERIFY(!gige::BuildGigeModelRecord(checked(d)));
    QVERIFY(GigeLogCapture::contains("registry full, model = ONE-TOO-MANY"));
    d.model = "FILL-0"; // a known model still finds its record
    QVERIFY(gige::BuildGigeModelRecord(checked(d)));
}

QTEST_APPLESS_MAIN(TstGigeModelRecord)
#include "tst_gige_modelrecord.moc"
