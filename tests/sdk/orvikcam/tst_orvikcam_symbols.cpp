// The library's dynamic symbols against the export table (exports.txt), the
// version script and the header, and where the exports bind when another
// library with same-named functions is loaded first.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// tableHasEveryNameOnce holds exports.txt to exactly this many names, so adding or removing a line
// there means changing this number as well.
constexpr int kExportCount = 219;
const QString kVersionNode = QStringLiteral("ORVIKCAM_1");

// A file that can't be opened gives an empty list, the same as no content. The callers' tests
// catch that through their counts: the table has to reach kExportCount, and the script's names
// have to match the built ones in number.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n');
}

// The names of exports.txt in their order ('#' lines and blanks skipped).
QStringList exportTable()
{
    QStringList names;
    for (const QString &line : readLines(EXPORTS_TXT)) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith('#'))
            names << name;
    }
    return names;
}

// The global names of the version script.
QSet<QString> mapNames()
{
    QSet<QString> names;
    // Only names between "global:" and "local:" count, and each label must stand alone on its line
    // to switch the section. A wildcard line such as "*;" under "local:" is therefore not taken
    // for an export.
    bool global = false;
    for (const QString &line : readLines(ORVIKCAM_MAP)) {
        const QString t = line.trimmed();
        if (t == "global:")
            global = true;
        else if (t == "local:")
            global = false;
        else if (global && t.endsWith(';'))
            names.insert(t.chopped(1).trimmed());
    }
    return names;
}

// Collects the function names declared with ORVIKCAM_EXPORT at the start of a line; an unreadable
// header gives an empty set.
QSet<QString> headerNames()
{
    QFile file(ORVIKCAM_HEADER);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QSet<QString> names;
    // The name is the last word before the first parenthesis: "ORVIKCAM_EXPORT int Foo(int a)"
    // yields Foo. The class [^;(] also matches line breaks, so the return type and the name may
    // stand on different lines.
    static const QRegularExpression declaration(R"(^ORVIKCAM_EXPORT\s[^;(]*?(\w+)\s*\()",
                                                 QRegularExpression::MultilineOption);
    for (auto it = declaration.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

struct Symbol {
    QString address;
    QString type;
    QString name; // with its version, as nm prints it
};

// Runs nm on the built library. A missing tool, a timeout or a failing exit code all give an empty
// list, which symbolsAreTheBuiltExports rejects before it compares anything.
QList<Symbol> definedSymbols()
{
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", ORVIKCAM_LIB});
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
        return {};
    QList<Symbol> symbols;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        // Only lines of the form address, type, name are kept, because the fields are used by
        // position.
        if (parts.size() == 3)
            symbols.append({parts[0], parts[1], parts[2]});
    }
    return symbols;
}

} // namespace

class TestOrvikcamSymbols : public QObject
{
    Q_OBJECT

private slots:
    void tableHasEveryNameOnce()
    {
        const QStringList names = exportTable();
        QCOMPARE(names.size(), kExportCount);
        // The set drops duplicates, so an equal size proves that no name is listed twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), kExportCount);
        static const QRegularExpression form(R"(^(Orvikcam_|Dll|HandleST4)\w+$)");
        for (const QString &name : names)
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
    }

    // Every defined symbol is a listed export of the version node, nothing
    // mangled; the version script and the header name exactly the built ones.
    void symbolsAreTheBuiltExports()
    {
        const QStringList table = exportTable();
        const QSet<QString> listed(table.begin(), table.end());
        const QList<Symbol> symbols = definedSymbols();
        QVERIFY(!symbols.isEmpty());
        QSet<QString> built;
        for (const Symbol &s : symbols) {
            // "_Z" begins a mangled C++ name, which would mean a function exported without C
            // linkage.
            QVERIFY2(!s.name.contains("_Z"), qPrintable(s.name));
            if (s.type == "A" && s.name == kVersionNode)
                continue; // the node itself, as older linkers list it
            // nm marks the default version of a symbol with "@@" and other versions with a single
            // "@", so a non-default version fails here too. "DllReplug@@ORVIKCAM_1" loses 12
            // characters and leaves "DllReplug".
            const QString suffix = "@@" + kVersionNode;
            QVERIFY2(s.name.endsWith(suffix), qPrintable(s.name + " has no version " + kVersionNode));
            const QString name = s.name.chopped(suffix.size());
            // "T" is a global function in the code section; exported data and weak symbols carry
            // other letters.
            QVERIFY2(s.type == "T", qPrintable(name + " is not a function"));
            QVERIFY2(listed.contains(name), qPrintable(name + " is missing from exports.txt"));
            built.insert(name);
        }
        for (const QString &name : mapNames())
            QVERIFY2(built.contains(name), qPrintable(name + " is in orvikcam.map but not defined"));
        // All names of the script were just found among the built ones, so equal sizes make the
        // two sets equal.
        QCOMPARE(mapNames().size(), built.size());
        for (const QString &name : headerNames())
            QVERIFY2(built.contains(name), qPrintable(name + " is declared in orvikcam.h but not exported"));
        for (const QString &name : built)
            QVERIFY2(headerNames().contains(name), qPrintable(name + " is exported but not declared in orvikcam.h"));
        // A name listed in exports.txt but not yet built is no failure; this line only reports how
        // many are there.
        qInfo("%d of %d exports built", int(built.size()), kExportCount);
    }

    // The three pairs of names share one body.
    void pairsShareBodies_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("camera name") << "DllCamName" << "DllMmgrName";
        QTest::newRow("replug") << "DllReplug" << "Orvikcam_Replug";
        QTest::newRow("put name") << "DllputName" << "Orvikcam_put_Name";
    }

    void pairsShareBodies()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QMap<QString, QString> address;
        // Cuts the version off, so that the lookup works with the plain names of the data rows.
        for (const Symbol &s : definedSymbols())
            address.insert(s.name.section('@', 0, 0), s.address);
        // Both names of a pair must be defined or neither. Only the second case is skipped.
        QCOMPARE(address.contains(first), address.contains(second));
        if (!address.contains(first))
            QSKIP("not built yet");
        QCOMPARE(address.value(first), address.value(second));
    }

    // Calls between the library's exports stay inside it, and a program
    // linked with it reaches its versioned definitions, whatever another
    // library loaded first defines under the same names.
    void bindsInsideTheLibrary_data()
    {
        QTest::addColumn<QString>("preload");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        // The rows without a preload set the result that the rows with one have to repeat
        // unchanged.
        QTest::newRow("alone: conversion") << QString() << "debayer" << "40 40 40";
        QTest::newRow("alone: version") << QString() << "version" << "54.22876.20230702";
        QTest::newRow("unversioned library first: conversion") << IMPOSTOR_PLAIN << "debayer" << "40 40 40";
        QTest::newRow("versioned library first: conversion") << IMPOSTOR_VERSIONED << "debayer" << "40 40 40";
        QTest::newRow("versioned library first: version") << IMPOSTOR_VERSIONED << "version" << "54.22876.20230702";
    }

    void bindsInsideTheLibrary()
    {
        QFETCH(QString, preload);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!preload.isEmpty()) {
            // The dynamic loader puts a preloaded library ahead of the program's own ones in
            // symbol lookup, so an unprotected call would land in it.
            env.insert("LD_PRELOAD", preload);
            // The address sanitizer's runtime stops the program when another library is loaded
            // before it. The option turns that check off and is appended, so options already in
            // the environment stay in force.
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        }
        p.setProcessEnvironment(env);
        p.start(ORVIKCAM_BIND, {command});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected);
    }
};

QTEST_GUILESS_MAIN(TestOrvikcamSymbols)
#include "tst_orvikcam_symbols.moc"
