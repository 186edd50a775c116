/*
 * Checks which camera descriptions the SDK admits, which it refuses and which it corrects. A
 * SimDescription is edited, encoded to bytes and passed through parseHead, fix_simple, gige_unpack
 * and fix_camera in that order, and the outcome is compared with the result and the log text. The
 * rule table is split in two: QTest holds the expected values, while edits() holds the change to
 * make, joined by the row name. A GigeLogCapture has to be alive before the checks run, since its
 * constructor empties the shared line list and starts the collecting. The last test feeds randomly
 * damaged descriptions through the same steps.
 */
#include "testkit.h"

#include "gige_checks.h"
#include "gigelogcapture.h"
#include "simgigedescription.h"

#include <sys/socket.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

using Edit = std::function<void(simgige::SimDescription &)>;

// Stands for the address a description came from; it reappears in the derived key and in the
// refusal log line.
const char *const kSource = "192.0.2.7";

// Reads and checks d as the manager does; answers whether the camera would be added.
bool admit(const simgige::SimDescription &d, gige::GigeCameraInfo &info)
{
    const auto bytes = d.encode();
    // The order matters: parseHead fills the fields that fix_simple looks at, and the full
    // unpacking is tried only when both succeed. A negative parseHead result is a failure.
    if (info.parseHead(bytes.data(), bytes.size()) < 0 || !gige::fix_simple(info, kSource))
        return false;
    std::size_t headerSize = 0;
    return gige::gige_unpack(info, headerSize, bytes.data(), bytes.size(), AF_INET)
        && gige::fix_camera(info, kSource);
}

// Holds the edits beside the QTest table, whose columns here carry only a bool and a QString.
// rules_data() fills it and rules() reads it, so it has to outlive both calls.
std::map<QString, Edit> &edits()
{
    static std::map<QString, Edit> table;
    return table;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TstGigeChecks : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void productionDate_data();
    void productionDate();
    void serialAndKeyFromMacAndSource();
    void corrections();
    void printableText();
    void mutatedDescriptions();
};

void TstGigeChecks::rules_data()
{
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<QString>("message");

    // Adds one case under the same name in both tables. Names must be unique: a repeated one would
    // overwrite the earlier edit, and both rows would then run the later one. An empty message
    // means that the log is not checked.
    const auto row = [](const char *name, bool admitted, const char *message, Edit edit) {
        edits()[name] = std::move(edit);
        QTest::newRow(name) << admitted << QString(message);
    };
    using D = simgige::SimDescription;
    row("default description", true, "", [](D &) {});
    row("kind 0", false, "gige_unpack: failed", [](D &d) { d.kind = 0; });
    row("bad magic", false, "gige_unpack: bad magic", [](D &d) { d.magic = {0x58, 0x58}; });
    row("empty model", false, "gige_unpack: failed", [](D &d) { d.model.clear(); });
    row("no parameters", false, "gige_unpack: failed", [](D &d) { d.parameters.clear(); });
    row("header kind 2", false, "gige_unpack: failed", [](D &d) { d.headerKind = 2; });
    // One more than the limit of 16; the new entries are appended after the existing ones.
    row("17 resolutions", false, "res = 17", [](D &d) { d.resolutions.resize(17, {64, 64, 30, 1, 1}); });
    // Bit 0 and bit 2 are both sensor flags, and exactly one may be set: clearing bit 0 leaves
    // none, and adding 4 in the next row gives two.
    row("no sensor flag", false, "sensor flag missing", [](D &d) { d.flags &= ~1ull; });
    row("two sensor flags", false, "sensor flag conflict", [](D &d) { d.flags |= 4; });
    row("model with space", false, "bad model name", [](D &d) { d.model = "GX 2000"; });
    row("model with slash", false, "bad model name", [](D &d) { d.model = "GX/2000"; });
    row("oem with control", false, "bad oem", [](D &d) { d.oem = "Acme\x01"; });
    row("oem with ..", false, "bad oem", [](D &d) { d.oem = "..Acme"; });
    row("pixel width 0", false, "bad xpixsz", [](D &d) { d.pixelWidth = 0; });
    row("pixel height NaN", false, "bad xpixsz", [](D &d) { d.pixelHeight = float(kNaN); });
    row("pixel width infinite", false, "bad xpixsz", [](D &d) { d.pixelWidth = float(kInf); });
    row("matrix entry NaN", false, "bad color matrix", [](D &d) { d.colorMatrix[4] = kNaN; });
    row("5 IO lines", false, "bad ioctrol = 5", [](D &d) { d.ioLines = 5; });
    // The first resolution must have the ratio 1:1, and the later ones may not be larger than it
    // nor have a ratio below 1.
    row("first res ratio 2", false, "bad res", [](D &d) { d.resolutions[0].ratioNumerator = 2; });
    row("res larger than first", false, "bad res", [](D &d) { d.resolutions[1].width = 4000; });
    row("res without frame rate", false, "bad res", [](D &d) { d.resolutions[1].frameRate = 0; });
    row("res numerator below denominator", false, "bad res", [](D &d) {
        d.resolutions[1].ratioNumerator = 1;
        d.resolutions[1].ratioDenominator = 2;
    });
    // Three resolutions with the camera ISP; with or without binning-or-skipping.
    const auto isp = [](std::size_t entries, bool binOrSkip) {
        // Captures by copy, because the edit runs from rules() long after entries and binOrSkip
        // have gone out of scope.
        return [=](D &d) {
            d.flags |= 0x40000 | (binOrSkip ? 0x20 : 0);
            // The default description has two resolutions, so this one makes three.
            d.resolutions.push_back({480, 270, 60, 4, 1});
            d.ispOffsets.assign(entries, 0);
        };
    };
    // With three resolutions, lists of 2, 6 and 10 entries pass and 4 does not; 10 passes only
    // while flag 0x20 is set.
    row("isp lists of 2 with 3 res", true, "", isp(2, true));
    row("isp lists of 6 with 3 res", true, "", isp(6, true));
    row("isp lists of 10 with 3 res and skip", true, "", isp(10, true));
    row("isp lists of 4 with 3 res", false, "bad ispoffset", isp(4, true));
    row("isp list of 10 without skip", false, "bad ispoffset", isp(10, false));
    // Indices start at 0, so with two resolutions 2 is one past the last.
    row("default res out of range", false, "bad defres, 2", [](D &d) { d.defaultResolution = 2; });
    row("external trigger without lines", false, "bad ioctrol", [](D &d) { d.ioLines = 0; });
    row("external trigger without software", false, "no trigger software", [](D &d) { d.flags &= ~0x80000ull; });
    row("lines without external trigger", false, "bad ioctrol, 2", [](D &d) { d.flags &= ~0x100000ull; });
    // The software and external trigger flags go together with the lines. Otherwise one of the
    // rules tested above would refuse the description before the single-trigger rule is reached.
    row("single trigger without software", false, "bad trigger single", [](D &d) {
        d.flags &= ~(0x80000ull | 0x100000ull);
        d.ioLines = 0;
        d.flags |= 0x200000;
    });
    // Admitted and logged: the Bayer value is corrected for a mono camera. A colour camera with
    // the mono value 4 is refused instead.
    row("mono Bayer 1", true, "mono camera force bayer to MONO", [](D &d) {
        d.flags |= 0x10;
        d.bayer = 1;
    });
    row("colour Bayer 4", false, "color camera use MONO bayer", [](D &d) { d.bayer = 4; });
    // The first default parameter is code 12 with the range 100 to 5000, so 6000 lies above its
    // own maximum.
    row("parameter default above maximum", false, "para range error, 12, [100, 5000], def = 6000",
        [](D &d) { d.parameters[0].defaultValue = 6000; });
    row("odd ROI factor", false, "roifactor error, [2, 3, 2, 2]", [](D &d) { d.roiFactors[1] = 3; });
    row("odd ROI minimum", false, "roimin error, [16, 15]", [](D &d) { d.roiMinimum[1] = 15; });
    row("two flash regions", false, "mandatory flash", [](D &d) { d.flashRegions.pop_back(); });
    row("flash region 1500 bytes", false, "flash length error, 1500", [](D &d) { d.flashRegions[1] = 1500; });
    row("flash block 1000", false, "bad flash block, 1000", [](D &d) { d.flashBlockSize = 1000; });
    // Parameter entries read code, minimum, maximum, default. The range allows 0 here, so it is
    // the HDR rule and not the general range check that refuses it; the next two rows are built
    // the same way, with 65536 under a maximum of 70000 and 4095 under 5000.
    row("hdr k 0", false, "bad hdr k def, 0", [](D &d) {
        d.parameters.insert(d.parameters.end(), {{54, 0, 30000, 0}, {55, 0, 70000, 10}, {56, 0, 5000, 10}});
    });
    row("hdr b 65536", false, "bad hdr b def, 65536", [](D &d) {
        d.parameters.insert(d.parameters.end(), {{54, 0, 30000, 5}, {55, 0, 70000, 65536}, {56, 0, 5000, 10}});
    });
    row("hdr threshold 4095", false, "bad hdr threshold def, 4095", [](D &d) {
        d.parameters.insert(d.parameters.end(), {{54, 0, 30000, 5}, {55, 0, 70000, 10}, {56, 0, 5000, 4095}});
    });
    // The HDR rules apply only when 54, 55 and 56 are all present. Without 56 the same k of 0 and
    // b of 65536 pass.
    row("hdr pair only: unchecked", true, "", [](D &d) {
        d.parameters.insert(d.parameters.end(), {{54, 0, 30000, 0}, {55, 0, 70000, 65536}});
    });
    row("fan from 1", false, "para bad range, [1, 5]", [](D &d) { d.parameters.push_back({4124, 1, 5, 1}); });
    row("heat maximum 0", false, "para bad range, [0, 0]", [](D &d) { d.parameters.push_back({32, 0, 0, 0}); });
    row("precise rate without clock", false, "bad vminmargin(0)", [](D &d) { d.flags |= 0x4000000000ull; });
    // pop_back() removes the speed parameter, the last in the default list. With the precise-rate
    // flag that is accepted; the next row removes it without the flag and is refused.
    row("precise rate with clock, no speed", true, "", [](D &d) {
        d.flags |= 0x4000000000ull;
        d.vminmargin = 4;
        d.sensorclock = 74250000;
        d.vminmax = 65535;
        d.parameters.pop_back();
    });
    row("speed missing", false, "speed missing", [](D &d) { d.parameters.pop_back(); });
    row("speed maximum 0", false, "speed range error, [0, 0]", [](D &d) { d.parameters[1] = {15, 0, 0, 0}; });
    row("overclock from 1", false, "overclock range error, [1, 2]", [](D &d) { d.parameters.push_back({63, 1, 2, 1}); });
    row("first trailer timestamp, no clock", false, "bad tsclock", [](D &d) { d.tickFrequency = 0; });
    row("first trailer timestamp, NaN clock", false, "bad tsclock", [](D &d) { d.tickFrequency = kNaN; });
    // The clock of 0 was refused two rows above; with the timestamp gone from the trailer list it
    // no longer matters.
    row("timestamp field removed, no clock", true, "", [](D &d) {
        d.tickFrequency = 0;
        d.trailerFields = {{1, 0}, {2, 4}};
    });
    row("key with ;json=", false, "bad key or serial", [](D &d) { d.key = "a;json=x"; });
    row("serial with backslash", false, "bad key or serial", [](D &d) { d.serial = "AB\\CD"; });
    // The longest key allowed has 62 characters, so this row and the next sit on either side of
    // the limit.
    row("key of 63 characters", false, "key too long, 63", [](D &d) { d.key = std::string(63, 'k'); });
    row("key of 62 characters", true, "", [](D &d) { d.key = std::string(62, 'k'); });
}

void TstGigeChecks::rules()
{
    QFETCH(bool, admitted);
    QFETCH(QString, message);
    // Created before admit() so that the checks' lines are caught, and emptied by its constructor
    // so that an earlier row's message cannot satisfy this one.
    GigeLogCapture log;
    simgige::SimDescription d;
    // The row name is the key into edits(); at() throws if the two tables have come apart.
    edits().at(QString::fromUtf8(QTest::currentDataTag()))(d);
    gige::GigeCameraInfo info;
    QCOMPARE(admit(d, info), admitted);
    if (!message.isEmpty())
        QVERIFY2(GigeLogCapture::contains(message.toStdString()), qPrintable(message));
    // A refusal with its own reason, such as the bad magic, must also leave the general failure
    // line that names the source address.
    if (!admitted && message.startsWith("gige_unpack") && !message.contains("failed"))
        QVERIFY(GigeLogCapture::contains("gige_unpack: failed, ip = 192.0.2.7"));
}

void TstGigeChecks::productionDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("passes");
    QTest::newRow("8 digits") << "20230702" << true;
    // Six or eight digits pass, and so does no date at all.
    QTest::newRow("6 digits") << "230702" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("2023-07") << "2023-07" << false;
    QTest::newRow("7 digits") << "2023070" << false;
    QTest::newRow("letters") << "2023O702" << false;
}

void TstGigeChecks::productionDate()
{
    QFETCH(QString, date);
    QFETCH(bool, passes);
    GigeLogCapture log;
    // An otherwise default info passes fix_simple, so the date alone decides the result.
    gige::GigeCameraInfo info;
    info.productionDate = date.toStdString();
    QCOMPARE(gige::fix_simple(info, kSource), passes);
    QCOMPARE(GigeLogCapture::contains("fix_simple: bad product date"), !passes);
}

void TstGigeChecks::serialAndKeyFromMacAndSource()
{
    gige::GigeCameraInfo info;
    info.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    QVERIFY(gige::fix_simple(info, kSource));
    QCOMPARE(info.ipText, std::string(kSource));
    // A missing serial is made from the MAC as 12 upper-case hex digits, and a missing key from
    // the source address, a tilde and that serial.
    QCOMPARE(info.serial, std::string("001A2B3C4D5E"));
    QCOMPARE(info.key, std::string("192.0.2.7~001A2B3C4D5E"));

    gige::GigeCameraInfo zero;
    // Without a MAC no serial is made up, and the key ends at the tilde.
    QVERIFY(gige::fix_simple(zero, kSource));
    QCOMPARE(zero.serial, std::string());
    QCOMPARE(zero.key, std::string("192.0.2.7~"));

    gige::GigeCameraInfo given;
    given.mac = info.mac;
    given.serial = "SN1";
    given.key = "K1";
    QVERIFY(gige::fix_simple(given, kSource));
    QCOMPARE(given.serial, std::string("SN1"));
    QCOMPARE(given.key, std::string("K1"));
}

void TstGigeChecks::corrections()
{
    GigeLogCapture log;
    simgige::SimDescription d;
    d.flags |= 0x10;
    d.bayer = 1;
    d.features = 1;
    d.ispOffsets = {2, 4, 6};            // no ISP flag: emptied
    // Two of the four entries are left afterwards, the second of them id 4, so the entry with the
    // negative offset does not stay between them and id 5 is dropped from the end.
    d.trailerFields = {{1, 8}, {3, -2}, {4, 12}, {5, 0}};
    gige::GigeCameraInfo info;
    QVERIFY(admit(d, info));
    QCOMPARE(info.bayer, std::uint8_t(4));
    QCOMPARE(info.features & 1u, 0u);
    QVERIFY(GigeLogCapture::contains("mono camera force no curve"));
    QVERIFY(info.ispOffsets.empty());
    QCOMPARE(info.trailerFields.size(), std::size_t(2));
    QCOMPARE(info.trailerFields[1].id, std::uint16_t(4));
    // The mask covers bits 45 to 48, which name the connection kind. None was set, so reading with
    // AF_INET adds bit 45.
    QCOMPARE(info.flags & 0x1E00000000000ull, 0x200000000000ull);

    simgige::SimDescription network;
    network.flags |= 0x800000000000ull; // bit 47 already names the network kind
    gige::GigeCameraInfo kept;
    QVERIFY(admit(network, kept));
    // A kind the camera already names is kept, and bit 45 is not added to it.
    QCOMPARE(kept.flags & 0x1E00000000000ull, 0x800000000000ull);
}

void TstGigeChecks::printableText()
{
    // Each control character, 0x7f included, becomes one question mark. The literal is split after
    // \x7f because the c would otherwise be read as another hex digit.
    QCOMPARE(gige::printableText("a\tb\x7f" "c\n"), std::string("a?b?c?"));
    QVERIFY(gige::GigeCameraInfo::isPrintable("GX-2000"));
    QVERIFY(!gige::GigeCameraInfo::isPrintable(""));
    // The accented letter is two UTF-8 bytes above 127, and neither counts as printable.
    QVERIFY(!gige::GigeCameraInfo::isPrintable("caf\xc3\xa9"));
}

void TstGigeChecks::mutatedDescriptions()
{
    // 10^5 seeded mutations of valid descriptions: every one is read within
    // its bytes (the sanitizer build checks), and whatever is admitted holds
    // what the rest of the SDK relies on.
    GigeLogCapture log;
    simgige::SimDescription d;
    d.textSlack = 2;
    d.parameters.push_back({54, 1, 25500, 10});
    const auto valid = d.encode();
    std::uint32_t seed = 99;
    // The unsigned product wraps at 2^32, and the fixed seed gives the same mutations in every
    // run, so a failure can be repeated.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int admitted = 0;
    for (int i = 0; i < 100000; ++i) {
        auto b = valid;
        // Makes one to three edits per description: overwrite a byte, cut the tail, insert a byte
        // or flip a bit. The cut keeps at least one byte, so the modulo below never divides by
        // zero.
        for (int e = 1 + int(next() % 3); e > 0 && b.size() > 1; --e) {
            const std::size_t at = next() % b.size();
            switch (next() % 4) {
            case 0: b[at] = std::uint8_t(next()); break;
            case 1: b.resize(at + 1); break;
            case 2: b.insert(b.begin() + long(at), std::uint8_t(next())); break;
            default: b[at] ^= std::uint8_t(1u << (next() % 8)); break;
            }
        }
        gige::GigeCameraInfo info;
        std::size_t headerSize = 0;
        // The same chain as admit(), written out because headerSize is checked below.
        if (info.parseHead(b.data(), b.size()) < 0 || !gige::fix_simple(info, kSource)
            || !gige::gige_unpack(info, headerSize, b.data(), b.size(), AF_INET) || !gige::fix_camera(info, kSource))
            continue;
        ++admitted;
        QVERIFY(info.resolutions.size() >= 1 && info.resolutions.size() <= 16);
        QVERIFY(info.key.size() <= gige::kMaxKeyLength && gige::isSafeName(info.key));
        QVERIFY(gige::GigeCameraInfo::isPrintable(info.model) && gige::isSafeName(info.model));
        QVERIFY(std::isfinite(info.pixelWidth) && info.pixelWidth > 0);
        QVERIFY(info.defaultResolution < info.resolutions.size());
        QVERIFY(headerSize == 16 || headerSize == 18);
    }
    // Guards against an empty success: if every mutation were refused, none of the checks in the
    // loop would have run. The log count likewise shows that some descriptions got as far as
    // fix_camera and drew a message there.
    QVERIFY(admitted > 0);
    QVERIFY(GigeLogCapture::count("fix_camera: ") > 0);
}

// No application object is needed, because the tests call the checks directly and wait for
// nothing.
QTEST_APPLESS_MAIN(TstGigeChecks)
#include "tst_gige_checks.moc"
