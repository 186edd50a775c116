/*
 * Checks gige::GImpl against a simulated camera, with a Fixture joining the two. A typical test
 * shapes a SimDescription, builds the Fixture from it, opens a session, calls the device and
 * compares both the return code and the datagrams the simulator received. Queued commands travel
 * when a test calls flush or turns the fixture itself, while calls that wait for an answer run
 * inside drive. Clearing the received list after the set-up keeps the session's own traffic out of
 * later counts. The tests share no state, so they can be run singly.
 */
#include "testkit.h"

#include "gcamfixture.h"
#include "gige_device.h"
#include "gigelogcapture.h"
#include "modelrecord.h"

#include <cstring>
#include <future>

namespace {

// A device over the fixture's camera; the fixture keeps the camera alive.
std::unique_ptr<gige::GImpl> deviceOf(Fixture &f, const orvikcam::ModelRecord *model = nullptr)
{
    // The empty deleter makes this shared_ptr a plain view of the camera, so dropping the device
    // frees nothing. The device must therefore go before the Fixture, which the tests ensure by
    // declaring it later in the same scope.
    return std::make_unique<gige::GImpl>(std::shared_ptr<gige::GCam>(f.cam.get(), [](gige::GCam *) {}),
                                         model, nullptr);
}

// Runs a device call that waits for the camera while the test serves as the manager.
template <typename Call>
auto drive(Fixture &f, Call call)
{
    // The result of the call is passed through, so a test can compare it directly. Calls that must
    // be refused without asking the camera are made without drive.
    return f.serve(call);
}

// Sends what is queued, one command in flight at a time, reading the answers.
void flush(Fixture &f)
{
    // Six turns, each moving the host clock on by 10. With one command in flight at a time this is
    // enough for a few commands; a longer queue needs several flushes, as the 12-bit gamma curve
    // does.
    for (int i = 0; i < 6; ++i)
        f.turn(f.host.now + 10, 20);
}

// Reads up to four 32-bit parameters, which start at byte 12 of a command. A word is read only
// when it lies wholly inside the datagram: 20 bytes give p[0] and p[1], since 16 and 20 fit but 24
// does not. Words that are absent stay 0, so a comparison with 0 also passes when the parameter
// was not sent.
std::array<std::uint32_t, 4> paramsOf(const Bytes &datagram)
{
    std::array<std::uint32_t, 4> p{};
    for (std::size_t i = 0; i < 4 && 16 + 4 * i <= datagram.size(); ++i)
        p[i] = gige::readU32(&datagram[12 + 4 * i]);
    return p;
}

// The size is what the camera declares; 0 stands for a camera without an EEPROM.
simgige::SimDescription described(std::uint32_t eeprom = 4096)
{
    simgige::SimDescription d;
    d.eepromSize = eeprom;
    return d;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot named with _data supplies the rows for the
// slot of the same name without that ending. Such a test body runs once for each row, with a new
// Fixture where it uses one.
class TstGigeDevice : public QObject
{
    Q_OBJECT

private slots:
    void eepromBlocks();
    void eepromShortBlockFails();
    void eepromBounds_data();
    void eepromBounds();
    void unlistedFeaturesSendNothing();
    void resetAndIspEnableShareCommand();
    void listedFeaturesSend();
    void productionDate_data();
    void productionDate();
    void ioCommands_data();
    void ioCommands();
    void ioReadAndWriteForms();
    void flashChecks();
    void defectTableFromFlash();
    void uartEcho();
    void alignRoi_data();
    void alignRoi();
    void textsAreCut();
    void framesReachThePipeline();
    void readByKind_data();
    void readByKind();
    void engineSettings();
    void closeFromTheEventCallback();
    void temperature_data();
    void temperature();
    void matrixAndGamma();
    void preciseRate();
    void preciseRateRefusesZeroTerms_data();
    void preciseRateRefusesZeroTerms();
};

// A transfer is cut into blocks of at most 1024 bytes: 2500 bytes from address 100 become 1024 at
// 100, 1024 at 1124 and 452 at 2148. The return value is the total byte count, not S_OK.
void TstGigeDevice::eepromBlocks()
{
    Fixture f(described());
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    std::vector<std::uint8_t> written(2500);
    // The pattern repeats every 256 bytes, so the first two full blocks hold equal bytes. The
    // addresses compared further down are what tells them apart.
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = std::uint8_t(i * 7 + 3);
    QCOMPARE(drive(f, [&] { return device->WriteEEPROM(100, written.data(), 2500); }), 2500);
    f.sim.clearReceived();

    std::vector<std::uint8_t> read(2500, 0);
    QCOMPARE(drive(f, [&] { return device->ReadEEPROM(100, read.data(), 2500); }), 2500);
    QVERIFY(read == written);
    const auto queries = f.got('G', 0x4010);
    QCOMPARE(queries.size(), std::size_t(3));
    const std::uint32_t want[3][2] = {{1024, 100}, {1024, 1124}, {452, 2148}};
    for (std::size_t i = 0; i < 3; ++i) {
        // A read query carries the length first and the address second, the reverse of the
        // argument order of ReadEEPROM.
        QCOMPARE(paramsOf(queries[i])[0], want[i][0]);
        QCOMPARE(paramsOf(queries[i])[1], want[i][1]);
    }
    // The wait depends on the block size, so the short last block gets less time than a full one,
    // and a write of 1024 bytes gets more time than a read of the same size.
    QCOMPARE(gige::GImpl::eepromReadTimeout(1024), std::uint16_t(550));
    QCOMPARE(gige::GImpl::eepromReadTimeout(452), std::uint16_t(346));
    QCOMPARE(gige::GImpl::eepromWriteTimeout(1024), std::uint16_t(910));
}

void TstGigeDevice::eepromShortBlockFails()
{
    Fixture f(described());
    // The camera still declares 4096 bytes but holds 3000. The range 600..3100 thus passes the
    // device's bounds check, and the shortage shows only in the camera's answer.
    f.sim.model().setEepromBytes(3000);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    std::vector<std::uint8_t> read(2500, 0);
    // The third block, 2648..3100, finds 352 bytes.
    QCOMPARE(drive(f, [&] { return device->ReadEEPROM(600, read.data(), 2500); }), E_FAIL);
}

void TstGigeDevice::eepromBounds_data()
{
    QTest::addColumn<std::uint32_t>("size");
    QTest::addColumn<std::uint32_t>("address");
    QTest::addColumn<std::uint32_t>("length");
    QTest::addColumn<int>("result");
    // A missing EEPROM is reported as E_NOTIMPL, whereas a length of 0 on an existing one is a
    // success that moves 0 bytes.
    QTest::newRow("no EEPROM") << 0u << 0u << 16u << int(E_NOTIMPL);
    QTest::newRow("length 0") << 2048u << 0u << 0u << 0;
    // 2000 + 49 is 2049, one more than the size, so the last byte would fall outside.
    QTest::newRow("one past the end") << 2048u << 2000u << 49u << int(E_INVALIDARG);
    QTest::newRow("address at size") << 2048u << 2048u << 1u << int(E_INVALIDARG);
    QTest::newRow("longer than size") << 2048u << 0u << 2049u << int(E_INVALIDARG);
    // In 32 bits 16 + 0xFFFFFFF8 wraps to 8, which would pass a plain test of address + length
    // against the size. The check has to hold without that sum overflowing.
    QTest::newRow("wrap-around") << 2048u << 16u << 0xFFFFFFF8u << int(E_INVALIDARG);
}

void TstGigeDevice::eepromBounds()
{
    QFETCH(std::uint32_t, size);
    QFETCH(std::uint32_t, address);
    QFETCH(std::uint32_t, length);
    QFETCH(int, result);
    Fixture f(described(size));
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    // Far smaller than some of the lengths asked for, so a refused call must return before it
    // touches the buffer.
    std::uint8_t buffer[16] = {};
    QCOMPARE(device->ReadEEPROM(address, buffer, length), result);
    QCOMPARE(device->WriteEEPROM(address, buffer, length), result);
    // A command queued by mistake would not have reached the simulator yet. Without this flush the
    // empty lists below would prove nothing.
    flush(f);
    QVERIFY(f.got('G', 0x4010).empty());
    QVERIFY(f.got('P', 0x4011).empty());
}

void TstGigeDevice::unlistedFeaturesSendNothing()
{
    simgige::SimDescription d;
    // Two of the HDR parameters, 54 and 55, are listed here and 56 is left out, so HasHdr has to
    // demand more than these two. None of the features called below has its parameter in the list.
    d.parameters.push_back({54, 0, 100, 0});
    d.parameters.push_back({55, 0, 100, 0});
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    QCOMPARE(device->SetLedState(0, 1, 100), E_NOTIMPL);
    QCOMPARE(device->SetHeat(1), E_NOTIMPL);
    QCOMPARE(device->SetBlackLevel(10), E_NOTIMPL);
    QCOMPARE(device->SetSequencerNumber(3), E_NOTIMPL);
    QCOMPARE(device->SetOverclock(1), E_NOTIMPL);
    QCOMPARE(device->WriteUart(reinterpret_cast<const std::uint8_t *>("x"), 1), E_NOTIMPL);
    QVERIFY(!device->HasHdr()); // 56 missing
    flush(f);
    QVERIFY(f.got('P').empty());
    QVERIFY(f.got('G').empty());
}

// Both calls use put code 3 and differ only in the parameter: 1 resets the device, 0 comes from
// switching the ISP off.
void TstGigeDevice::resetAndIspEnableShareCommand()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    QCOMPARE(device->DeviceReset(), S_OK);
    // The reset has to leave before the next call, because a waiting setting can be replaced by a
    // newer one and both go out under code 3.
    flush(f);
    QCOMPARE(device->IspEn(false), S_OK);
    flush(f);
    const auto puts = f.got('P', 3);
    QCOMPARE(puts.size(), std::size_t(2));
    QCOMPARE(paramsOf(puts[0])[0], 1u);
    QCOMPARE(paramsOf(puts[1])[0], 0u);
}

void TstGigeDevice::listedFeaturesSend()
{
    simgige::SimDescription d;
    for (std::uint32_t id : {18u, 27u, 32u, 54u, 55u, 56u})
        d.parameters.push_back({id, 0, 1000, 0});
    // The third number is the upper limit, which GetOverclockMax returns and SetOverclock checks
    // against.
    d.parameters.push_back({63, 0, 3, 0});
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    QVERIFY(device->HasHdr());
    QCOMPARE(device->GetOverclockMax(), 3u);
    QCOMPARE(device->SetOverclock(4), E_INVALIDARG);
    struct Case {
        const char *name;
        std::function<HRESULT()> call;
        std::uint32_t code;
        std::array<std::uint32_t, 3> params;
    };
    // Each row names the put code and its first three parameters. Overclock drops the upper bits
    // before its range check, so 0x103 goes out as 3 although 4 is refused; black level keeps the
    // low 16 bits, so 0x10020 goes out as 0x20. Code 47 is sent although the description above
    // does not list it.
    const Case cases[] = {
        {"overclock at its maximum", [&] { return device->SetOverclock(0x103); }, 63, {3, 0, 0}},
        {"black level low 16 bits", [&] { return device->SetBlackLevel(0x10020); }, 18, {0x20, 0, 0}},
        {"heat", [&] { return device->SetHeat(2); }, 32, {2, 0, 0}},
        {"LED record", [&] { return device->SetLedState(1, 2, 500); }, 27, {1, 2, 500}},
        {"HDR threshold", [&] { return device->SetHdrThreshold(77); }, 56, {77, 0, 0}},
        {"exposure and gain record", [&] { return device->SetExpoTimeGain(12345, 300); }, 47, {12345, 300, 0}},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so that the count of one below covers this call alone.
        f.sim.clearReceived();
        QVERIFY2(c.call() == S_OK, c.name);
        flush(f);
        const auto got = f.got('P', c.code, 0);
        QVERIFY2(got.size() == 1, c.name);
        const auto p = paramsOf(got[0]);
        // The outer parentheses keep the commas of the template arguments and braces from being
        // taken as separators between macro arguments.
        QVERIFY2((std::array<std::uint32_t, 3>{p[0], p[1], p[2]}) == c.params, c.name);
    }
}

void TstGigeDevice::productionDate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("shown");
    // Six digits get the century 20 put in front and eight are passed on as they are. Another
    // length, such as 7 or 0, is refused and the caller's text stays empty.
    QTest::newRow("YYMMDD") << "230702" << 0 << "20230702";
    QTest::newRow("YYYYMMDD") << "20230702" << 0 << "20230702";
    QTest::newRow("7 characters") << "2307021" << int(E_UNEXPECTED) << "";
    QTest::newRow("empty") << "" << int(E_UNEXPECTED) << "";
}

void TstGigeDevice::productionDate()
{
    QFETCH(QString, stored);
    QFETCH(int, result);
    QFETCH(QString, shown);
    simgige::SimDescription d;
    d.productionDate = stored.toStdString();
    Fixture f(d);
    // No session is opened: the date is answered without one.
    auto device = deviceOf(f);
    char text[16] = {};
    QCOMPARE(device->GetProductionDate(text), result);
    QCOMPARE(QString::fromLatin1(text), shown);
}

// Odd types read, even types write, and a pair shares one command. For the rows that have a
// command up to type 46 it is 8280 + (type - 1) / 2 in whole numbers, so 21 and 22 both give 8290.
// From type 47 on the rows lie two higher: 8280 + 23 would be 8303, but 47 gives 8305. A result of
// 0 means that the type has no command.
void TstGigeDevice::ioCommands_data()
{
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<std::uint32_t>("command");
    QTest::newRow("read 1") << 1u << 8280u;
    QTest::newRow("write 2 has no row") << 2u << 0u;
    QTest::newRow("write 4") << 4u << 8281u;
    QTest::newRow("read 21") << 21u << 8290u;
    QTest::newRow("write 22") << 22u << 8290u;
    QTest::newRow("read 23 has no row") << 23u << 0u;
    QTest::newRow("write 24") << 24u << 8291u;
    QTest::newRow("read 25") << 25u << 8292u;
    QTest::newRow("read 45") << 45u << 8302u;
    QTest::newRow("write 46") << 46u << 8302u;
    QTest::newRow("read 47") << 47u << 8305u;
    QTest::newRow("write 54") << 54u << 8308u;
    QTest::newRow("read 55") << 55u << 0u;
    QTest::newRow("type 0") << 0u << 0u;
}

void TstGigeDevice::ioCommands()
{
    QFETCH(std::uint32_t, type);
    QFETCH(std::uint32_t, command);
    QCOMPARE(gige::GImpl::ioCommand(type), command);
}

void TstGigeDevice::ioReadAndWriteForms()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    std::int32_t out = -1;
    // Types without a command are refused before anything is queued, and the out value keeps its
    // -1.
    QCOMPARE(device->IoControl(0, 23, 0, &out), E_INVALIDARG);
    QCOMPARE(device->IoControl(0, 2, 5, nullptr), E_INVALIDARG);
    QCOMPARE(out, -1);
    // Line-bound write: record {line, value}; line-free write: put value.
    QCOMPARE(device->IoControl(1, 4, 77, nullptr), S_OK);
    // Type 10 does not depend on a line, so the line number 1 given here is not sent; the value 9
    // takes the first parameter's place.
    QCOMPARE(device->IoControl(1, 10, 9, nullptr), S_OK);
    flush(f);
    const auto line = f.got('P', 8281);
    QCOMPARE(line.size(), std::size_t(1));
    QCOMPARE(paramsOf(line[0])[0], 1u);
    QCOMPARE(paramsOf(line[0])[1], 77u);
    const auto free = f.got('P', 8284);
    QCOMPARE(free.size(), std::size_t(1));
    QCOMPARE(paramsOf(free[0])[0], 9u);
    // A line-bound read asks with the line number.
    QCOMPARE(drive(f, [&] { return device->IoControl(1, 3, 0, &out); }), S_OK);
    const auto asked = f.got('G', 8281);
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(paramsOf(asked[0])[0], 1u);
    // The camera keeps a value per line, and one for a line-free type.
    QCOMPARE(out, 77);
    QCOMPARE(drive(f, [&] { return device->IoControl(0, 3, 0, &out); }), S_OK);
    QCOMPARE(out, 0);
    QCOMPARE(drive(f, [&] { return device->IoControl(3, 9, 0, &out); }), S_OK);
    QCOMPARE(out, 9);
}

// In the code word the top byte selects the flash bank and the low byte the action. Actions 0, 1,
// 2 and 0x54 return sizes and limits without waiting for the camera, so they are called without
// drive.
void TstGigeDevice::flashChecks()
{
    simgige::SimDescription d;
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    std::uint8_t buffer[1024] = {};
    QCOMPARE(device->RwcFlash(0x02000004, 0, 0, buffer), E_INVALIDARG); // 0 bytes of bank 2
    // Offsets and lengths are held to the 1024 bytes that action 2 returns, so an offset of 512 is
    // refused.
    QCOMPARE(device->RwcFlash(0x02000004, 512, 1024, buffer), E_INVALIDARG); // unaligned
    // Action 0 gives the bank 8192 bytes, so a block starting at 8192 lies wholly outside.
    QCOMPARE(device->RwcFlash(0x02000004, 8192, 1024, buffer), E_INVALIDARG); // past the region
    QCOMPARE(device->RwcFlash(0x03000000, 0, 0, nullptr), E_INVALIDARG); // no bank 3
    QCOMPARE(device->RwcFlash(0x02000000, 0, 0, nullptr), 8192);
    QCOMPARE(device->RwcFlash(0x02000001, 0, 0, nullptr), 4096);
    QCOMPARE(device->RwcFlash(0x02000002, 0, 0, nullptr), 1024);
    QCOMPARE(device->RwcFlash(0x02000054, 0, 0, nullptr), 3000);
    QCOMPARE(device->RwcFlash(0x02000006, 100, 4096, nullptr), E_INVALIDARG); // erase unaligned
    QCOMPARE(device->RwcFlash(0x02000077, 0, 0, nullptr), E_INVALIDARG);
    // Action 3 does ask the camera. Its query goes out as plain 0x4007 without the bank in the
    // upper half, unlike the bank 1 read in defectTableFromFlash, which uses 0x14004.
    QCOMPARE(drive(f, [&] { return device->RwcFlash(0x02000003, 0, 0, nullptr); }), S_OK);
    const auto busy = f.got('G', 0x4007);
    QCOMPARE(busy.size(), std::size_t(1));
    QVERIFY(f.got('G', 0x24007).empty());
}

// The table begins with its own length in 4 bytes, and that length counts those 4 bytes too: 1500
// returns 1500 bytes, prefix included.
void TstGigeDevice::defectTableFromFlash()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    std::vector<std::uint8_t> table(2048);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::uint8_t(i ^ 0x5A);
    const std::uint32_t length = 1500;
    std::memcpy(table.data(), &length, 4);
    // Action 5 writes bank 1. The 2048 bytes go in two calls because each one covers a single
    // 1024-byte block.
    QCOMPARE(drive(f, [&] { return device->RwcFlash(0x01000005, 0, 1024, table.data()); }), 0);
    QCOMPARE(drive(f, [&] { return device->RwcFlash(0x01000005, 1024, 1024, table.data() + 1024); }), 0);
    std::vector<std::uint8_t> out(0x20000, 0);
    QCOMPARE(drive(f, [&] { return device->ReadDefect(out.data()); }), length);
    QVERIFY(std::equal(table.begin(), table.begin() + length, out.begin()));

    // A length past 128 KiB is refused.
    const std::uint32_t huge = 0x20001;
    std::memcpy(table.data(), &huge, 4);
    QCOMPARE(drive(f, [&] { return device->RwcFlash(0x01000005, 0, 1024, table.data()); }), 0);
    // ReadDefect keeps nothing by itself. Had the first read been remembered, this one would
    // return 1500 instead of meeting the new length, which is one more than out can hold.
    QCOMPARE(drive(f, [&] { return device->ReadDefect(out.data()); }), 0u);

    // A kept table answers a later device of the same camera without flash traffic; empty clears it.
    device->KeepDefectTable(table.data() + 4, 600);
    // A second device over the same camera finds the table, so it is held with the camera and not
    // in the device that kept it.
    auto later = deviceOf(f);
    f.sim.clearReceived();
    std::fill(out.begin(), out.end(), 0);
    QCOMPARE(later->ReadDefect(out.data()), 600u);
    QVERIFY(std::equal(table.begin() + 4, table.begin() + 604, out.begin()));
    QVERIFY(f.got('G').empty());
    later->KeepDefectTable(nullptr, 0);
    QCOMPARE(drive(f, [&] { return later->ReadDefect(out.data()); }), 0u); // flash again: a bad length
    // The length in the first block is already out of range, so no further block is asked for.
    QCOMPARE(f.got('G', 0x14004).size(), std::size_t(1));
}

void TstGigeDevice::uartEcho()
{
    simgige::SimDescription d;
    // Listing 8300 enables the UART calls; without it WriteUart returns E_NOTIMPL, as
    // unlistedFeaturesSendNothing shows.
    d.parameters.push_back({8300, 0, 0, 0});
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    const char sent[] = "hello uart, a line longer than the send padding";
    const auto length = std::uint16_t(std::strlen(sent));
    QCOMPARE(device->WriteUart(reinterpret_cast<const std::uint8_t *>(sent), length), S_OK);
    flush(f);
    std::uint8_t back[4] = {};
    // The result is the number of bytes the camera returned, 47, and not the number copied. The
    // copy stops at the 4 bytes the caller has room for, so a result above the buffer size means
    // the text was cut.
    QCOMPARE(drive(f, [&] { return device->ReadUart(back, 4); }), int(length));
    QCOMPARE(std::memcmp(back, "hell", 4), 0);
    QCOMPARE(device->ReadUart(back, 0), E_INVALIDARG);
    QCOMPARE(device->ReadUart(nullptr, 4), E_INVALIDARG);
}

// Rectangles are left, top, right, bottom. The columns hold the offset factors, the size factors
// and the minimum width and height.
void TstGigeDevice::alignRoi_data()
{
    QTest::addColumn<QVector<int>>("factors"); // fx fy fw fh mw mh
    QTest::addColumn<QVector<int>>("in");
    QTest::addColumn<QVector<int>>("out");
    QTest::newRow("factor 2 not enforced") << QVector<int>{2, 2, 2, 2, 0, 0} << QVector<int>{3, 5, 101, 99}
                                           << QVector<int>{3, 5, 101, 99};
    // Left and top go down to a multiple of 4: 3 becomes 0 and 5 becomes 4. Right and bottom go up
    // to a multiple of 8: 101 and 99 both become 104. The edges are rounded and not the lengths,
    // so the height ends as 100.
    QTest::newRow("factors above 2") << QVector<int>{4, 4, 8, 8, 0, 0} << QVector<int>{3, 5, 101, 99}
                                     << QVector<int>{0, 4, 104, 104};
    QTest::newRow("all zero is the full frame") << QVector<int>{4, 4, 8, 8, 16, 16} << QVector<int>{0, 0, 0, 0}
                                                << QVector<int>{0, 0, 1920, 1080};
    // The width of 10 is below 64, so the right edge moves to 10 + 64 = 74 and the bottom to 10 +
    // 32 = 42.
    QTest::newRow("minimum grows right") << QVector<int>{0, 0, 0, 0, 64, 32} << QVector<int>{10, 10, 20, 20}
                                         << QVector<int>{10, 10, 74, 42};
    // Growing right would reach 1900 + 64 = 1964, past the frame width of 1920. The right edge
    // stays and the left moves to 1910 - 64 = 1846; likewise the top becomes 1075 - 32 = 1043.
    QTest::newRow("minimum grows left near the end") << QVector<int>{0, 0, 0, 0, 64, 32}
                                                     << QVector<int>{1900, 1070, 1910, 1075}
                                                     << QVector<int>{1846, 1043, 1910, 1075};
}

void TstGigeDevice::alignRoi()
{
    QFETCH(QVector<int>, factors);
    QFETCH(QVector<int>, in);
    QFETCH(QVector<int>, out);
    simgige::SimDescription d;
    d.roiFactors = {std::uint16_t(factors[0]), std::uint16_t(factors[1]), std::uint16_t(factors[2]),
                    std::uint16_t(factors[3])};
    d.roiMinimum = {std::uint16_t(factors[4]), std::uint16_t(factors[5])};
    Fixture f(d);
    auto device = deviceOf(f);
    const orvikcam::RoiRect r = device->AlignRoi({in[0], in[1], in[2], in[3]});
    QCOMPARE((QVector<int>{r.left, r.top, r.right, r.bottom}), out);
}

void TstGigeDevice::textsAreCut()
{
    simgige::SimDescription d;
    d.firmwareVersion = "1.2.3-a-very-long-version";
    d.name = std::string(70, 'n');
    Fixture f(d);
    auto device = deviceOf(f);
    char version[16];
    // Filled with x so that a missing terminator cannot go unnoticed. The 25-character version
    // must be cut to 15 characters plus NUL.
    std::memset(version, 'x', sizeof version);
    QCOMPARE(device->GetFwVersion(version), S_OK);
    QCOMPARE(std::strlen(version), std::size_t(15));
    char name[64];
    QCOMPARE(device->QueryName(name), S_OK);
    QVERIFY(std::strlen(name) <= 63);
}

// Front buffers of exactly width x (height + 1) + 512 bytes, handed out and returned under a mutex.
struct BufferPool {
    // The free list points into buffers, and each buffer points into storage. Both vectors get
    // their final size here and must not be resized later, or those pointers would dangle.
    BufferPool(std::size_t count, std::size_t bytes) : storage(count, std::vector<std::uint8_t>(bytes))
    {
        buffers.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i].data = storage[i].data();
            buffers[i].capacity = bytes;
            free.push_back(&buffers[i]);
        }
    }
    // Returns null when every buffer is out; the caller has to cope with that, as nothing here
    // waits for one to come back.
    orvikcam::FrontBuffer *take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (free.empty())
            return nullptr;
        orvikcam::FrontBuffer *b = free.back();
        free.pop_back();
        return b;
    }
    void done(orvikcam::FrontBuffer *b, bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        (ok ? good : bad)++;
        // Only the first good frame is copied. It must be copied before the buffer goes back to
        // the free list, where the next frame may overwrite it.
        if (ok && firstGood.empty()) {
            firstGood.assign(b->data, b->data + b->capacity);
            firstFlags = b->info.flags;
        }
        free.push_back(b);
    }
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<orvikcam::FrontBuffer> buffers;
    std::vector<orvikcam::FrontBuffer *> free;
    std::mutex mutex;
    int good = 0, bad = 0;
    std::vector<std::uint8_t> firstGood;
    std::uint32_t firstFlags = 0;
};

void TstGigeDevice::framesReachThePipeline()
{
    simgige::SimDescription d;
    d.resolutions = {{64, 8, 30, 1, 1}};
    Fixture f(d);
    // For 64 x 8 this is 64 * 9 + 512 = 1088 bytes a buffer. The pool is declared before the
    // device so that it outlives the callbacks the device holds.
    BufferPool pool(4, 64 * 9 + 512);
    auto device = deviceOf(f);
    const HRESULT opened = drive(f, [&] {
        return device->openSession([&] { return pool.take(); },
                                   [&](orvikcam::FrontBuffer *b, bool ok) { pool.done(b, ok); });
    });
    QCOMPARE(opened, S_OK);
    QCOMPARE(device->m_hrOpen, S_OK);
    QCOMPARE(device->StartStream(true), S_OK);
    QCOMPARE(device->StartStream(true), S_OK); // already running
    QVERIFY(waitFor([&] {
        f.turn(f.host.now + 10, 1);
        // Taken only after turn has returned. Holding it during the turn would block take and
        // done, which need the same mutex.
        std::lock_guard<std::mutex> lock(pool.mutex);
        return pool.good >= 3;
    }));
    QCOMPARE(device->StartStream(false), S_OK);
    // The stream is stopped first, so take and done are not left waiting on this lock. Being
    // declared last, the lock is also released before the device is destroyed.
    std::lock_guard<std::mutex> lock(pool.mutex);
    QCOMPARE(pool.bad, 0);
    QVERIFY(pool.firstFlags & 0x02); // the time stamp of the description's trailer
    // The copied image is one of the frames the camera sent, whole.
    bool whole = false;
    // Which frame arrived first as a good one is not known, so each number up to the count sent is
    // tried. The comparison spans the 512 image bytes and the 32 bytes that follow them.
    for (std::uint32_t n = 0; n <= f.sim.framesSent() && !whole; ++n) {
        const Bytes image = f.sim.model().frameSlice(n, 0, 64 * 8 + 32);
        whole = std::equal(image.begin(), image.end(), pool.firstGood.begin());
    }
    QVERIFY(whole);
}

void TstGigeDevice::readByKind_data()
{
    QTest::addColumn<char>("kind");
    QTest::addColumn<std::uint32_t>("size");
    QTest::addColumn<bool>("nullOut");
    QTest::addColumn<int>("result");
    QTest::newRow("MAC") << 'M' << 6u << false << 6;
    QTest::newRow("MAC too small") << 'M' << 5u << false << int(HR_BUFFER_TOO_SMALL);
    QTest::newRow("MAC null") << 'M' << 6u << true << int(E_POINTER);
    QTest::newRow("address") << 'I' << 10u << false << 0;
    // The address text has nine characters, so it needs 10 bytes with its NUL and 9 are too few.
    QTest::newRow("address without room for NUL") << 'I' << 9u << false << int(HR_BUFFER_TOO_SMALL);
    QTest::newRow("host null") << 'H' << 16u << true << int(E_POINTER);
    QTest::newRow("unknown kind") << 'Z' << 16u << false << int(E_INVALIDARG);
    QTest::newRow("EEPROM area empty") << 'E' << 0u << false << int(E_INVALIDARG);
}

void TstGigeDevice::readByKind()
{
    QFETCH(char, kind);
    QFETCH(std::uint32_t, size);
    QFETCH(bool, nullOut);
    QFETCH(int, result);
    Fixture f;
    auto device = deviceOf(f);
    std::uint8_t out[16] = {};
    QCOMPARE(device->GigeRead(kind, size, nullOut ? nullptr : out), result);
    if (kind == 'M' && result == 6)
        QCOMPARE(std::memcmp(out, "\x00\x1A\x2B\x3C\x4D\x5E", 6), 0);
    if (kind == 'I' && result == 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out)), QByteArray("127.0.0.1"));
    // Writes are refused for a null source as well as for an unknown kind; these two checks do not
    // depend on the row.
    QCOMPARE(device->GigeWrite('N', 4, nullptr), E_INVALIDARG);
    QCOMPARE(device->GigeWrite('Q', 4, out), E_INVALIDARG);
}

void TstGigeDevice::engineSettings()
{
    // Declared ahead of the Fixture, so it captures from the opening of the session on and
    // outlives the device.
    GigeLogCapture log;
    simgige::SimDescription d;
    d.resolutions = {{64, 8, 30, 1, 1}};
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    // Without an engine only the camera is told.
    QCOMPARE(device->Pause(true), S_OK);
    flush(f);
    QCOMPARE(device->StartStream(true), S_OK);
    QVERIFY(f.cam->engine() != nullptr);
    QCOMPARE(device->SetDdrRealtime(true), S_OK);
    flush(f);
    // Setting the two fields sends nothing by itself; ApplyTriggerMode turns them into commands.
    device->m_triggerMode = 1;
    device->m_sequencerTrigger = 1;
    device->ApplyTriggerMode();
    flush(f);
    QCOMPARE(device->DdrFlush(), S_OK);
    flush(f);
    QCOMPARE(device->StartStream(false), S_OK);
    // The engine exists only between the two StartStream calls, so the settings made in between
    // are the ones that can reach it.
    QVERIFY(f.cam->engine() == nullptr);
    QVERIFY(log.contains("put: pause = 1"));
    QVERIFY(log.contains("put: wait percent = 0"));
    QVERIFY(log.contains("put: wait percent = 100"));
    QVERIFY(log.contains("put: flush"));
    const std::pair<std::uint32_t, std::uint32_t> sent[] = {{8, 1}, {43, 1}, {0x2028, 1}, {0x2075, 1}, {42, 1}};
    for (const auto &[code, value] : sent) {
        const auto got = f.got('P', code, 0);
        // This test does not clear the received list, so a count of one covers everything since
        // the session was opened.
        QVERIFY2(got.size() == 1, qPrintable(QString::number(code)));
        QCOMPARE(paramsOf(got[0])[0], value);
    }
}

void TstGigeDevice::closeFromTheEventCallback()
{
    Fixture f;
    auto device = deviceOf(f);
    QCOMPARE(drive(f, [&] { return device->openSession(nullptr, nullptr); }), S_OK);
    std::vector<std::int32_t> seen;
    device->m_eventCallback = [&](std::int32_t code) {
        seen.push_back(code);
        // Closing from inside the callback must neither hang nor break the event delivery that is
        // still under way. A single close command is expected afterwards, even after the extra
        // turns of flush.
        device->close();
    };
    f.sim.clearReceived();
    QVERIFY(f.sim.sendEvent(0x81, 0));
    f.turn(f.host.now + 10);
    QCOMPARE(seen, (std::vector<std::int32_t>{0x81}));
    flush(f);
    QCOMPARE(int(f.got('C').size()), 1);
    // Closed: every operation that needs the camera says so, without traffic.
    QCOMPARE(device->DeviceReset(), E_UNEXPECTED);
    QCOMPARE(device->GetEepromSize(), int(E_UNEXPECTED));
}

// Values are tenths of a degree: 250 is 25.0. The pushed -2730, or -273.0, counts as no reading.
// In the failing rows 7 is the starting value, which shows that the output is left alone.
void TstGigeDevice::temperature_data()
{
    QTest::addColumn<bool>("sensor");
    QTest::addColumn<int>("pushed");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("value");
    QTest::newRow("25.0") << true << 250 << 0 << 250;
    QTest::newRow("below zero") << true << -125 << 0 << -125;
    QTest::newRow("no sensor reading") << true << -2730 << int(E_FAIL) << 7;
    QTest::newRow("no sensor flag") << false << 250 << int(E_NOTIMPL) << 7;
}

void TstGigeDevice::temperature()
{
    QFETCH(bool, sensor);
    QFETCH(int, pushed);
    QFETCH(int, result);
    QFETCH(int, value);
    simgige::SimDescription d;
    if (sensor)
        d.flags |= 0x400;
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    // The camera pushes the value as an unsigned word: -125 travels as 0xFFFFFF83 and must come
    // back as a signed number. GetTemperature then answers from what was pushed, so it needs no
    // drive.
    QVERIFY(f.sim.sendNotify(4131, std::uint32_t(pushed)));
    f.turn(f.host.now + 10);
    std::int16_t t = 7;
    QCOMPARE(device->GetTemperature(&t), result);
    QCOMPARE(int(t), value);
}

void TstGigeDevice::matrixAndGamma()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    f.sim.clearReceived();
    const double matrix[9] = {1.0, -0.5, 0.0009, 2.5, -1.9999, 0, 0, 0, 31.0};
    QCOMPARE(device->IspSetMatrix(matrix), S_OK);
    flush(f);
    const Bytes stored = f.sim.lastData(50);
    QVERIFY(stored.size() >= 18);
    // Each coefficient is multiplied by 1023 and cut towards zero, not rounded: -0.5 gives -511.5
    // and so -511, and 0.0009 gives 0.92 and so 0. 31.0 gives 31713, which still fits a signed
    // 16-bit value.
    const std::int16_t want[9] = {1023, -511, 0, 2557, -2045, 0, 0, 0, 31713};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(std::int16_t(gige::readU16(&stored[std::size_t(2 * i)])), want[i]);
    QCOMPARE(device->IspSetGamma(nullptr, 8), E_INVALIDARG);
    std::vector<std::uint16_t> curve(4096);
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = std::uint16_t(4095 - i);
    // 8 bits: one byte an entry.
    QCOMPARE(device->IspSetGamma(curve.data(), 8), S_OK);
    flush(f);
    const Bytes gamma = f.sim.lastData(57);
    QCOMPARE(gamma.size(), std::size_t(256));
    // Entry 2 of the curve is 4093, or 0xFFD. Only its low byte 0xFD is sent; the value is not
    // scaled down to 8 bits.
    QCOMPARE(gamma[2], std::uint8_t(4093 & 0xFF));
    // 12 bits: two bytes an entry, 8192 bytes in 1024-byte pieces.
    f.sim.clearReceived();
    QCOMPARE(device->IspSetGamma(curve.data(), 12), S_OK);
    // 4096 entries of two bytes make eight pieces, more than one flush is meant to carry. All
    // eight go out under code 57 and must arrive, so a queued piece may not replace an earlier
    // one.
    for (int i = 0; i < 4; ++i)
        flush(f);
    QCOMPARE(f.got('P', 57).size(), std::size_t(8));
}

namespace {

// Supplies the terms of the precise rate: the clock, the line time, and a frame of 1080 lines plus
// a margin of 20, which gives the 1100 used as H below.
simgige::SimDescription timed(std::uint32_t lineTime, std::uint32_t vminmax)
{
    simgige::SimDescription d;
    d.sensorclock = 74250000;
    d.vminmargin = 20;
    d.vminmax = vminmax;
    simgige::SimResolution r(1920, 1080, 30, 1, 1);
    r.lineTime8 = lineTime;
    d.resolutions = {r};
    return d;
}

orvikcam::ModelRecord preciseModel(bool precise)
{
    orvikcam::ModelRecord m{};
    // Bit 38 of the model flags is what allows the precise rate; without it SetPrecise returns
    // E_NOTIMPL.
    m.flags = precise ? (1ull << 38) : 0;
    return m;
}

} // namespace

void TstGigeDevice::preciseRate()
{
    Fixture f(timed(500, 0xFFFF));
    QCOMPARE(f.openSession(), S_OK);
    // Passed to the device as a bare pointer, so it is declared first and outlives it.
    const orvikcam::ModelRecord model = preciseModel(true);
    auto device = deviceOf(f, &model);
    // b = 500, H = 1100: 74250000 / 550000; 74250000 / (500 * 65535) + 1.
    QCOMPARE(device->GetPreciseMax(), 135u);
    // The division gives 2.27, cut to 2, and the added 1 keeps the frame length within its limit:
    // a rate of 2 would need 74250 lines, above 65535, while 3 needs 49500.
    QCOMPARE(device->GetPreciseMin(), 3u);
    f.sim.clearReceived();
    // Each sent before the next: a queued setting is replaced by a newer one.
    for (std::uint32_t asked : {1000u, 0u, 1000u}) {
        QCOMPARE(device->SetPrecise(asked), S_OK);
        flush(f);
    }
    // Half the bandwidth doubles the percent line time: the stored 135 comes down to 67.
    QCOMPARE(device->SetBandwidth(50, true), S_OK);
    flush(f);
    const auto sent = f.got('P', 4113);
    QCOMPARE(sent.size(), std::size_t(4));
    const std::uint32_t want[4] = {135, 3, 135, 67};
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(paramsOf(sent[i])[0], want[i]);
        QCOMPARE(paramsOf(sent[i])[1], 500u);
    }
    QCOMPARE(f.got('P', 4112).size(), std::size_t(1));
}

void TstGigeDevice::preciseRateRefusesZeroTerms_data()
{
    QTest::addColumn<std::uint32_t>("lineTime");
    QTest::addColumn<std::uint32_t>("vminmax");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<int>("result");
    QTest::newRow("no precise rate") << 500u << 0xFFFFu << false << int(E_NOTIMPL);
    // The line time and vminmax are both divisors in the rate limits. A 0 in either must be caught
    // before the division, and then both limits read 0.
    QTest::newRow("line time 0") << 0u << 0xFFFFu << true << int(E_INVALIDARG);
    QTest::newRow("vminmax 0") << 500u << 0u << true << int(E_INVALIDARG);
}

void TstGigeDevice::preciseRateRefusesZeroTerms()
{
    QFETCH(std::uint32_t, lineTime);
    QFETCH(std::uint32_t, vminmax);
    QFETCH(bool, precise);
    QFETCH(int, result);
    Fixture f(timed(lineTime, vminmax));
    QCOMPARE(f.openSession(), S_OK);
    const orvikcam::ModelRecord model = preciseModel(precise);
    auto device = deviceOf(f, &model);
    f.sim.clearReceived();
    QCOMPARE(device->SetPrecise(100), result);
    // The limits are compared only for a model with the precise rate, as the remaining row is
    // about the missing flag.
    if (precise) {
        QCOMPARE(device->GetPreciseMax(), 0u);
        QCOMPARE(device->GetPreciseMin(), 0u);
    }
    flush(f);
    QVERIFY(f.got('P', 4113).empty());
}

// The test class is declared in this source file, so its moc output has to be included below;
// without it the program would not link.
QTEST_GUILESS_MAIN(TstGigeDevice)
#include "tst_gige_device.moc"
