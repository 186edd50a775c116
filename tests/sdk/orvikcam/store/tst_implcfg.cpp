/*
 * Exercises the Implcfg settings store, which answers from a property tree first and from a
 * registry key second, together with the option string that configures it and the scaling of
 * stored regions to pixels. Most tests build a store with or without each source, plant a value in
 * one of them, read it through a typed getter and then look at the tree. A registry value that is
 * accepted is copied into the tree, so later reads no longer depend on the registry. The registry
 * is shared by the tests and is emptied before each one.
 */
#include "testkit.h"

#include "implcfg.h"
#include "plproc.h"
#include "processstate.h"

// GCC 12 flags boost::optional's storage as maybe uninitialised in optimised
// sanitizer builds; a known false positive inside the tree's translator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

using boost::property_tree::ptree;

namespace {

// makeStore opens this key and setRegistry writes to it. Both must use the same path, or the
// planted values would not be seen.
const char *const kPath = "Software\\Test\\Cam";

// The two flags give the four combinations of sources. A source that is not asked for is left
// unset, so tree() stays null without withTree.
std::unique_ptr<Implcfg> makeStore(bool withTree, bool withKey)
{
    auto store = std::make_unique<Implcfg>();
    if (withTree)
        store->setTree(std::make_unique<ptree>());
    if (withKey)
        store->setRegistryKey(RegKey(RegRoot::CurrentUser, kPath));
    return store;
}

void setRegistry(const char *name, const RegValue &value)
{
    RegKey::setValue(RegRoot::CurrentUser, kPath, name, value);
}

} // namespace

// Most checks come as a data function and a test function of the same stem: Qt runs the test once
// per row, and QFETCH picks the columns by the names given in the data function.
class TstImplcfg : public QObject
{
    Q_OBJECT

private slots:
    // Values set by one test or row would otherwise still be there for the next, for example under
    // FrameRate, which many rows share.
    void init() { RegKey::clearAll(); }
    void getInt_data();
    void getInt();
    void registryValueIsKeptInTree();
    void getByte_data();
    void getByte();
    void clampRect_data();
    void clampRect();
    void processorClampUsesProcessingSize();
    void parseSpec_data();
    void parseSpec();
    void binaryValues_data();
    void binaryValues();
    void binaryFromRegistry();
    void typedAccess_data();
    void typedAccess();
    void typedAccessWithoutTree();
    void preciseAndLevelRange();
    void registryPath();
};

void TstImplcfg::getInt_data()
{
    QTest::addColumn<bool>("tree");
    QTest::addColumn<bool>("key");
    QTest::addColumn<QString>("treeText"); // empty: no tree value
    QTest::addColumn<int>("regKind");      // 0 none, 1 dword, 2 string, 3 short binary, 4 wrong-type dword size
    QTest::addColumn<qint64>("regValue");
    QTest::addColumn<int>("expected");
    // The registry holds a usable 5, yet the default comes back: without a tree the registry is
    // not consulted.
    QTest::newRow("no tree: fallback") << false << true << "" << 1 << qint64(5) << 777;
    QTest::newRow("tree text") << true << true << "4000000" << 0 << qint64(0) << 4000000;
    QTest::newRow("tree clamped high") << true << false << "20000000" << 0 << qint64(0) << 10000000;
    QTest::newRow("tree negative is 0") << true << false << "-5" << 0 << qint64(0) << 0;
    QTest::newRow("tree wins over registry") << true << true << "123" << 1 << qint64(999) << 123;
    QTest::newRow("bad tree text falls to registry") << true << true << "abc" << 1 << qint64(4242) << 4242;
    // The whole text has to be a number. "12x" is refused and not read as 12, and with no key to
    // fall back on the default is returned.
    QTest::newRow("bad tree text, no registry") << true << false << "12x" << 0 << qint64(0) << 777;
    QTest::newRow("registry clamped") << true << true << "" << 1 << qint64(20000000) << 10000000;
    // The DWORD is taken as a signed number, so 0xFFFFFFFF is -1 and is clamped to the minimum 0,
    // not to the maximum.
    QTest::newRow("registry all ones is 0") << true << true << "" << 1 << qint64(0xFFFFFFFF) << 0;
    QTest::newRow("registry string ignored") << true << true << "" << 2 << qint64(0) << 777;
    QTest::newRow("registry short binary ignored") << true << true << "" << 3 << qint64(0) << 777;
    // These four bytes have the size of a DWORD and would read as 1, but the value's type is
    // binary, so it is not accepted.
    QTest::newRow("registry 4-byte binary ignored") << true << true << "" << 4 << qint64(0) << 777;
    QTest::newRow("no key, no value") << true << false << "" << 0 << qint64(0) << 777;
    QTest::newRow("key without value") << true << true << "" << 0 << qint64(0) << 777;
}

void TstImplcfg::getInt()
{
    QFETCH(bool, tree);
    QFETCH(bool, key);
    QFETCH(QString, treeText);
    QFETCH(int, regKind);
    QFETCH(qint64, regValue);
    QFETCH(int, expected);
    auto store = makeStore(tree, key);
    if (!treeText.isEmpty())
        store->tree()->put("AERectLeft", treeText.toStdString());
    switch (regKind) {
    case 1: setRegistry("AERectLeft", RegValue::fromDword(std::uint32_t(regValue))); break;
    case 2: setRegistry("AERectLeft", RegValue::fromString(u"5000000")); break;
    case 3: setRegistry("AERectLeft", RegValue::fromBinary({1, 2})); break;
    case 4: setRegistry("AERectLeft", RegValue::fromBinary({1, 0, 0, 0})); break;
    default: break;
    }
    // 777 lies inside the allowed range and is used by no source, so getting it back means that
    // neither the tree nor the registry supplied a value.
    QCOMPARE(store->GetIntClamped("AERectLeft", 777, 0, 10000000), expected);
}

void TstImplcfg::registryValueIsKeptInTree()
{
    auto store = makeStore(true, true);
    setRegistry("AWBRectRight", RegValue::fromDword(20000000));
    QCOMPARE(store->GetIntClamped("AWBRectRight", 6000000, 0, 10000000), 10000000);
    // The tree keeps the clamped number, not the 20000000 found in the registry.
    QCOMPARE(store->tree()->get<std::string>("AWBRectRight"), std::string("10000000"));
    // The tree answers from now on, even when the registry changes.
    setRegistry("AWBRectRight", RegValue::fromDword(1));
    // The registry now says 1, which is within the range, so an answer of 10000000 can only have
    // come from the tree.
    QCOMPARE(store->GetIntClamped("AWBRectRight", 6000000, 0, 10000000), 10000000);

    setRegistry("VideoDemosaic", RegValue::fromDword(0x0103));
    // Only the low byte of the DWORD counts: 0x0103 gives 3. It is kept as a single character with
    // that code, not as the digit "3".
    QCOMPARE(int(store->GetByte("VideoDemosaic")), 3);
    QCOMPARE(store->tree()->get<char>("VideoDemosaic"), char(3));
    // Dotted keys are tree paths.
    setRegistry("a.b", RegValue::fromDword(7));
    // The dot separates levels, so the value is stored as node b under node a and must be looked
    // up through the same path.
    QCOMPARE(store->GetInt("a.b", 0), 7);
    QCOMPARE(store->tree()->get<int>("a.b"), 7);
}

// The camera identifier given to open, then its option string parsed.
void TstImplcfg::parseSpec_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("parsed"); // kind arg temptint ae god updatefw
    // The leading sign is removed from the identifier and changes the defaults: "@" turns off
    // temptint only, while "$" in the next row turns off both temptint and ae.
    QTest::newRow("@ with a JSON file") << "@Galena;json=s.json" << "Galena" << "j s.json 0 1 0 0";
    QTest::newRow("$") << "$X" << "X" << "- - 0 0 0 0";
    QTest::newRow("plain") << "Cam" << "Cam" << "- - 1 1 0 0";
    QTest::newRow("empty") << "" << "" << "- - 1 1 0 0";
    QTest::newRow("semicolon alone") << ";" << "" << "- - 1 1 0 0";
    // The kind comes from the last back end named, but "registry" has no argument of its own, so
    // "a.ini" from the earlier part remains.
    QTest::newRow("later back end replaces the kind, keeps the argument") << "C;ini=a.ini;registry" << "C" << "r a.ini 1 1 0 0";
    QTest::newRow("three parts ignored") << "C;json=a=b" << "C" << "- - 1 1 0 0";
    // These switches look only at whether a value is given, not at what it says: updatefw=0 turns
    // the switch on just as god=x does.
    QTest::newRow("switches with a value") << "C;updatefw=0;god=x" << "C" << "- - 1 1 1 1";
    QTest::newRow("switches without a value ignored") << "C;updatefw;god" << "C" << "- - 1 1 0 0";
    QTest::newRow("other wb and ae values leave them") << "$C;wb=xyz;ae=true" << "C" << "- - 0 0 0 0";
    // The options are applied after the sign: "$" has cleared both switches, then wb=temptint sets
    // the first one again and leaves ae off.
    QTest::newRow("wb=temptint after $") << "$C;wb=temptint" << "C" << "- - 1 0 0 0";
    QTest::newRow("unknown tokens") << "C;foo=1;bar;;" << "C" << "- - 1 1 0 0";
    QTest::newRow("eeprom address") << "C;eeprom=4096" << "C" << "e 4096 1 1 0 0";
    QTest::newRow("long text") << "C;json=" + QString(5000, 'p') << "C" << "j " + QString(5000, 'p') + " 1 1 0 0";
}

void TstImplcfg::parseSpec()
{
    QFETCH(QString, id);
    QFETCH(QString, identifier);
    QFETCH(QString, parsed);
    // The split comes first: it takes off the sign and hands over the options in the form
    // ParseSpec expects, including what the sign implies.
    const Implcfg::SplitIdentifier open = Implcfg::splitIdentifier(id.toStdString());
    QCOMPARE(QString::fromStdString(open.identifier), identifier);
    Implcfg store;
    store.ParseSpec(open.options);
    const QString got = QString("%1 %2 %3 %4 %5 %6")
                            .arg(store.kind() ? QString(QChar(store.kind())) : QString("-"))
                            .arg(store.argument().empty() ? QString("-") : QString::fromStdString(store.argument()))
                            .arg(int(store.temptint()))
                            .arg(int(store.ae()))
                            .arg(int(store.god()))
                            .arg(int(store.updatefw()));
    QCOMPARE(got, parsed);
}

void TstImplcfg::binaryValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The length is given explicitly because the first byte is zero and would end the array if it
    // were read as a C string.
    QTest::newRow("two bytes") << "x00ab" << QByteArray("\x00\xab", 2);
    QTest::newRow("upper case digits") << "x00AB" << QByteArray("\x00\xab", 2);
    QTest::newRow("x alone") << "x" << QByteArray();
    QTest::newRow("x and one digit") << "x0" << QByteArray();
    // Bytes need digit pairs. Three digits give no bytes at all, not the one complete byte at the
    // front.
    QTest::newRow("odd digits") << "x00a" << QByteArray();
    QTest::newRow("not hexadecimal") << "x0g" << QByteArray();
    // The leading x is optional when reading, but PutBinary writes it in any case, as binaryValues
    // checks.
    QTest::newRow("even length without x") << "00ab" << QByteArray("\x00\xab", 2);
    QTest::newRow("odd length without x") << "0ab" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TstImplcfg::binaryValues()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    auto store = makeStore(true, false);
    store->tree()->put("pgt", text.toStdString());
    const std::vector<std::uint8_t> got = store->GetBinary("pgt");
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(got.data()), int(got.size())), bytes);
    if (!bytes.isEmpty()) {
        store->PutBinary("copy", got);
        // The written form is fixed to an x and lower-case digits, so "x00AB" and "00ab" both come
        // back as "x00ab".
        const QString written = text.startsWith('x') ? text.toLower() : "x" + text.toLower();
        QCOMPARE(QString::fromStdString(store->tree()->get<std::string>("copy")), written);
    }
}

// A REG_BINARY value is read once and kept in the tree in its text form.
void TstImplcfg::binaryFromRegistry()
{
    auto store = makeStore(true, true);
    setRegistry("pgt", RegValue::fromBinary({0x00, 0xab, 0x10}));
    QCOMPARE(store->GetBinary("pgt"), (std::vector<std::uint8_t>{0x00, 0xab, 0x10}));
    QCOMPARE(store->tree()->get<std::string>("pgt"), std::string("x00ab10"));
    setRegistry("other", RegValue::fromDword(3));
    // A DWORD is not taken as bytes, and the refused value must not leave a node in the tree
    // either.
    QVERIFY(store->GetBinary("other").empty());
    QVERIFY(!store->tree()->get_optional<std::string>("other"));
}

// One typed read: the result, whether it reports a value, and the tree text after it.
void TstImplcfg::typedAccess_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("treeText"); // empty: not in the tree
    QTest::addColumn<qint64>("regValue");  // -1: no registry value
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<QString>("treeAfter"); // empty: still absent
    // A tree value is clamped only for the caller: 12 is returned as 10, while the tree keeps the
    // text "12".
    QTest::newRow("u16 clamped to the maximum") << "u16" << "12" << qint64(-1) << qint64(10) << "12";
    QTest::newRow("u16 absent gives the default") << "u16" << "" << qint64(-1) << qint64(3) << "";
    // A registry value is clamped before it is kept: 70000 becomes 10, and "10" is what enters the
    // tree.
    QTest::newRow("u16 registry only, clamped and kept") << "u16" << "" << qint64(70000) << qint64(10) << "10";
    QTest::newRow("u16 text not a number") << "u16" << "abc" << qint64(-1) << qint64(3) << "abc";
    // 70000 does not fit into 16 bits, so the text counts as unreadable and gives the default 3.
    // It is not clamped to the maximum 10.
    QTest::newRow("u16 out of its width") << "u16" << "70000" << qint64(-1) << qint64(3) << "70000";
    QTest::newRow("u32 below the minimum") << "u32" << "1" << qint64(-1) << qint64(5) << "1";
    QTest::newRow("int region value clamped") << "int" << "20000000" << qint64(-1) << qint64(10000000) << "20000000";
    QTest::newRow("int registry negative") << "int" << "" << qint64(0xFFFFFFFF) << qint64(0) << "0";
    QTest::newRow("plain int unclamped") << "plainint" << "20000000" << qint64(-1) << qint64(20000000) << "20000000";
    QTest::newRow("u8 registry kept") << "u8" << "" << qint64(300) << qint64(200) << "200";
    QTest::newRow("try below the minimum") << "try" << "4" << qint64(-1) << qint64(-2) << "4";
    QTest::newRow("try in range") << "try" << "6" << qint64(-1) << qint64(6) << "6";
    // The range-checked read differs from the clamping ones: 99 is outside 5 to 10 and is refused,
    // yet the raw number is still copied into the tree.
    QTest::newRow("try registry raw value kept") << "try" << "" << qint64(99) << qint64(-2) << "99";
    // As a signed 16-bit number 65535 is -1, and negative heat values are returned as 0.
    QTest::newRow("heat 0xFFFF is 0") << "heat" << "65535" << qint64(-1) << qint64(0) << "65535";
    QTest::newRow("heat negative is 0") << "heat" << "-3" << qint64(-1) << qint64(0) << "-3";
    QTest::newRow("heat limited") << "heat" << "900" << qint64(-1) << qint64(500) << "900";
    // The low 16 bits 0x8001 are negative when read as signed, so the result is 0, and it is this
    // 0 that is kept in the tree.
    QTest::newRow("heat registry 0x8001 is 0") << "heat" << "" << qint64(0x8001) << qint64(0) << "0";
    QTest::newRow("ae max gain in range") << "aegain" << "100" << qint64(-1) << qint64(100) << "100";
    QTest::newRow("ae max gain too high") << "aegain" << "5001" << qint64(-1) << qint64(-2) << "5001";
    QTest::newRow("ae max gain registry raw kept") << "aegain" << "" << qint64(6000) << qint64(-2) << "6000";
}

void TstImplcfg::typedAccess()
{
    QFETCH(QString, op);
    QFETCH(QString, treeText);
    QFETCH(qint64, regValue);
    QFETCH(qint64, expected);
    QFETCH(QString, treeAfter);
    // GetHeat and GetAeMaxGain take no key, so the value has to be planted under the name they
    // read themselves. The other operations are given the key.
    const std::string key = op == "heat" ? "Heat" : op == "aegain" ? "AeMaxGain" : "FrameRate";
    auto store = makeStore(true, true);
    if (!treeText.isEmpty())
        store->tree()->put(key, treeText.toStdString());
    if (regValue >= 0)
        setRegistry(key.c_str(), RegValue::fromDword(std::uint32_t(regValue)));
    qint64 got = 0;
    if (op == "u16") {
        // Default, minimum and maximum. The defaults passed in these branches lie inside their
        // ranges, so an expected default cannot be mistaken for a clamped value.
        got = store->GetU16Clamped(key, 3, 0, 10);
    } else if (op == "u32") {
        got = store->GetU32Clamped(key, 9, 5, 10);
    } else if (op == "int") {
        got = store->GetIntClamped(key, 7, 0, 10000000);
    } else if (op == "plainint") {
        got = store->GetInt(key, 7);
    } else if (op == "u8") {
        got = store->GetU8Clamped(key, 1, 0, 200);
    } else if (op == "try") {
        std::uint32_t out = 12345;
        // -2 marks a read that reported no value. It cannot collide with a real result, since the
        // output is unsigned.
        got = store->TryGetU32InRange(key, out, 5, 10) ? qint64(out) : -2;
        // A refused read must leave the caller's variable as it was, so the number set above has
        // to survive.
        if (got == -2)
            QCOMPARE(out, 12345u);
    } else if (op == "heat") {
        got = store->GetHeat(7, 500);
    } else if (op == "aegain") {
        std::uint16_t out = 1;
        got = store->GetAeMaxGain(out) ? qint64(out) : -2;
    }
    QCOMPARE(got, expected);
    const auto after = store->tree()->get_optional<std::string>(key);
    // An absent node becomes an empty QString, which is how the rows write "not in the tree".
    QCOMPARE(after ? QString::fromStdString(*after) : QString(), treeAfter);
    // A value read from the registry is read from the tree from then on.
    if (regValue >= 0 && !treeAfter.isEmpty()) {
        // With the registry value gone, the repeated read can only succeed from the tree. The u16
        // row expects 10 again, where a lost copy would give the default 3.
        RegKey::removeValue(RegRoot::CurrentUser, kPath, key);
        if (op == "u16")
            QCOMPARE(qint64(store->GetU16Clamped(key, 3, 0, 10)), expected);
    }
}

// Without a tree: defaults, nothing written, no registry read.
void TstImplcfg::typedAccessWithoutTree()
{
    auto store = makeStore(false, true);
    setRegistry("FrameRate", RegValue::fromDword(5));
    // The registry's 5 is within 0 to 10, so the default 3 shows that it was not read.
    QCOMPARE(store->GetU16Clamped("FrameRate", 3, 0, 10), std::uint16_t(3));
    std::uint32_t out = 8;
    QVERIFY(!store->TryGetU32InRange("FrameRate", out, 0, 10));
    QCOMPARE(out, 8u);
    // Writing to a store without a tree has to be harmless and must not create one.
    store->PutU32("FrameRate", 4);
    QVERIFY(!store->tree());
    auto withTree = makeStore(true, false);
    // The largest 16-bit value, a negative one and a byte above 127 catch a sign or width lost on
    // the way into the text and back.
    withTree->PutU16("a.b", 65535);
    withTree->PutI32("c", -4);
    withTree->PutU8("d", 200);
    QCOMPARE(withTree->tree()->get<std::string>("a.b"), std::string("65535"));
    QCOMPARE(withTree->GetIntClamped("c", 0, -10, 10), -4);
    QCOMPARE(withTree->GetU8Clamped("d", 0, 0, 255), std::uint8_t(200));
}

void TstImplcfg::getByte_data()
{
    QTest::addColumn<bool>("tree");
    QTest::addColumn<QString>("treeText");
    QTest::addColumn<int>("regKind"); // 0 none, 1 dword, 2 string
    QTest::addColumn<int>("expected");
    QTest::newRow("no tree") << false << "" << 1 << 0;
    // GetByte reads the tree entry as one character, not as a number: "1" gives its code 49, and
    // "4" in the next row gives 52.
    QTest::newRow("text 1 reads as its character") << true << "1" << 0 << 49;
    QTest::newRow("tree wins over registry") << true << "4" << 1 << 52;
    // Two characters do not fit into one, so the tree entry is skipped and the low byte of the
    // registry's 0x302 is used, which is 2.
    QTest::newRow("two characters fall to registry") << true << "12" << 1 << 2;
    QTest::newRow("registry low byte") << true << "" << 1 << 2;
    QTest::newRow("registry string ignored") << true << "" << 2 << 0;
    QTest::newRow("nothing") << true << "" << 0 << 0;
}

void TstImplcfg::getByte()
{
    QFETCH(bool, tree);
    QFETCH(QString, treeText);
    QFETCH(int, regKind);
    QFETCH(int, expected);
    auto store = makeStore(tree, true);
    if (!treeText.isEmpty())
        store->tree()->put("StillDemosaic", treeText.toStdString());
    // Kind 1 stores a number wider than a byte on purpose, to show that the upper part is dropped.
    if (regKind == 1)
        setRegistry("StillDemosaic", RegValue::fromDword(0x302));
    else if (regKind == 2)
        setRegistry("StillDemosaic", RegValue::fromString(u"3"));
    QCOMPARE(int(store->GetByte("StillDemosaic")), expected);
}

void TstImplcfg::clampRect_data()
{
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("pixels");
    // Stored coordinates run from 0 to 10000000 across the frame: 4000000 of 1920 pixels is 768,
    // and 6000000 of 1080 lines is 648.
    QTest::newRow("central fifth") << 1920 << 1080 << QList<int>{4000000, 4000000, 6000000, 6000000}
                                   << QList<int>{768, 432, 1152, 648};
    // The full range would give 1920 and 1080, one past the last pixel, so the result is limited
    // to 1919 and 1079.
    QTest::newRow("far edge is W - 1") << 1920 << 1080 << QList<int>{0, 0, 10000000, 10000000}
                                       << QList<int>{0, 0, 1919, 1079};
    // Left comes out as 700 and right as 300, and the two are swapped so that left is not greater
    // than right; top and bottom likewise.
    QTest::newRow("inverted corners exchanged") << 1000 << 500 << QList<int>{7000000, 6000000, 3000000, 2000000}
                                                << QList<int>{300, 100, 700, 300};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    // It also has to scale without overflowing.
    QTest::newRow("negative becomes 0") << 1000 << 500 << QList<int>{-4000000, -1, 5000000, -2147483647 - 1}
                                        << QList<int>{0, 0, 500, 0};
    QTest::newRow("huge clamped") << 1000 << 500 << QList<int>{2147483647, 0, 2147483647, 2147483647}
                                  << QList<int>{999, 0, 999, 499};
    // Half a pixel rounds up: 500000 is 0.5 and gives 1, while 499999 gives 0. 9500000 is 9.5 and
    // rounds to 10, then the edge limits it to 9.
    QTest::newRow("rounding at half a pixel") << 10 << 10 << QList<int>{500000, 499999, 9500000, 0}
                                              << QList<int>{1, 0, 9, 0};
    // There is no last pixel in an empty frame: a limit of W - 1 would be -1, so the corners have
    // to stay at 0.
    QTest::newRow("empty frame") << 0 << 0 << QList<int>{4000000, 4000000, 6000000, 6000000}
                                 << QList<int>{0, 0, 0, 0};
}

void TstImplcfg::clampRect()
{
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, pixels);
    const std::int32_t in[4] = {stored[0], stored[1], stored[2], stored[3]};
    // No row expects -9, so a corner that is left unwritten makes the comparison fail.
    orvikcam::PixelRect r{-9, -9, -9, -9};
    orvikcam::clampStoredRegion(&r, in, W, H);
    QCOMPARE((QList<int>{r.left, r.top, r.right, r.bottom}), pixels);
}

void TstImplcfg::processorClampUsesProcessingSize()
{
    auto proc = std::make_unique<orvikcam::PlProc8>();
    // The clamping methods get no size argument and take it from these two members, so they have
    // to be set first.
    proc->procWidth = 1920;
    proc->procHeight = 1080;
    const std::int32_t in[4] = {4000000, 4000000, 10000000, 6000000};
    orvikcam::PixelRect a{}, b{};
    proc->ClampRectToImage(&a, in);
    proc->ClampRectToImageB(&b, in);
    QCOMPARE(a.left, 768);
    // The stored right edge is the full 10000000 and is cut from 1920 to 1919. The bottom below
    // comes from 6000000 of 1080 lines, which is 648.
    QCOMPARE(a.right, 1919);
    QCOMPARE(b.bottom, 648);
}

void TstImplcfg::preciseAndLevelRange()
{
    auto store = makeStore(true, false);
    // The flag picks the letter in the key, A for true and B for false, and the middle argument is
    // the number after it: this call writes PreciseA3.
    store->PutPrecise(1500, 3, true);
    store->PutPrecise(7, 0, false);
    QCOMPARE(store->tree()->get<std::string>("PreciseA3"), std::string("1500"));
    QCOMPARE(store->tree()->get<std::string>("PreciseB0"), std::string("7"));
    const std::uint8_t low[4] = {1, 2, 3, 4};
    const std::uint8_t high[4] = {0xfe, 0xfd, 0xfc, 0xff};
    store->PutLevelRange(2, low, high);
    // The four bytes are packed with the first one lowest, so 1, 2, 3, 4 become 0x04030201. The
    // high array has its top bit set, which checks that the value stays unsigned.
    QCOMPARE(store->GetU32("LevelRangeLow", 0), 0x04030201u);
    QCOMPARE(store->GetU32("LevelRangeHigh", 0), 0xfffcfdfeu);
    QCOMPARE(store->GetU16Clamped("LevelRange", 0, 0, 65535), std::uint16_t(2));
    // Without both arrays only the mode is written.
    store->PutLevelRange(5, low, nullptr);
    QCOMPARE(store->GetU16Clamped("LevelRange", 0, 0, 65535), std::uint16_t(5));
    // The low limit still shows the first call's bytes: the second call was given the same low
    // array but no high one, so it must leave both limits alone.
    QCOMPARE(store->GetU32("LevelRangeLow", 0), 0x04030201u);
    QCOMPARE(store->GetU32("Absent", 42), 42u);
}

// "registry" alone: the company, the application (DllAppName's or "divu") and the camera.
void TstImplcfg::registryPath()
{
    Implcfg store;
    store.ParseSpec("registry");
    QCOMPARE(store.kind(), 'r');
    QCOMPARE(store.registryPath("Galena"), std::string("Software\\OrvikOptical\\divu\\Galena"));
    // The application name is kept outside the store and is looked up when the path is built, so
    // the existing object returns the new path without parsing again.
    orvikcam::setAppName("app");
    QCOMPARE(store.registryPath("Galena"), std::string("Software\\OrvikOptical\\app\\Galena"));
    orvikcam::setAppName("");
    QCOMPARE(store.registryPath("Galena"), std::string("Software\\OrvikOptical\\divu\\Galena"));
    Implcfg given;
    // A path given after the equals sign is used as it stands: neither the application nor the
    // camera name is added to it.
    given.ParseSpec("registry=Software\\Mine");
    QCOMPARE(given.registryPath("Galena"), std::string("Software\\Mine"));
}

TV_TEST_MAIN(TstImplcfg)
#include "tst_implcfg.moc"
