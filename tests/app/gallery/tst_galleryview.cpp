/*
 * Drives a GalleryView over a real folder on disk and checks that tree, disk and settings agree
 * afterwards. QtTest runs init() before each test function and data row, so every run starts from
 * the same folders and the same SettingsManager values. A test then builds its own view, which
 * picks up the gallery path and sub path from those settings, so they must be set before the view
 * exists. Dialog answers are queued before the slot that opens the dialogs is called, and the
 * recorded titles and texts are compared afterwards.
 */
#include "testkit.h"

#include "galleryview.h"
#include "galleyscene.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::GalleryView;

namespace {

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

QTreeWidgetItem *child(QTreeWidget *tree, const QString &name)
{
    // The tree must already hold its root item, because the pointer is used without a check.
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->text(0) == name)
            return root->child(i);
    }
    // Null means that no direct child has this name; the tests use it to show that an entry is
    // absent.
    return nullptr;
}

} // namespace

class TestGalleryView : public QObject
{
    Q_OBJECT

    // The gallery folder inside a temporary folder of its own, so that "../x"
    // is a fresh path of that folder too.
    struct NestedFolder
    {
        // Must stay declared before root: members are initialised in declaration order, and root
        // is built from outer.path().
        QTemporaryDir outer;
        QString root = outer.path() + QStringLiteral("/gallery");
        NestedFolder() { QDir().mkpath(root); }
        QString path() const { return root; }
        QString filePath(const QString &name) const { return root + QLatin1Char('/') + name; }
    };
    // Lives as long as the test object, so the path stays the same for all tests and init() has to
    // empty it.
    NestedFolder m_root;

private slots:
    void init()
    {
        QDir root(m_root.path());
        // Clears what the previous test or data row left behind; the mkpath calls below also
        // recreate the root itself.
        root.removeRecursively();
        // The inner folder gives "a" a second level, which the tree is expected not to show.
        QVERIFY(root.mkpath("a/sub"));
        QVERIFY(root.mkpath("B"));
        QVERIFY(root.mkpath(".hidden"));
        // The unnamed QFile is destroyed at the end of the statement, which closes it and leaves
        // an empty file.
        QVERIFY(QFile(root.filePath("file.jpg")).open(QIODevice::WriteOnly));
        auto settings = SettingsManager::instance();
        settings->gallery_path = m_root.path();
        settings->gallery_sub_path = "B";
        settings->enable_auto_clean_data = false;
    }

    void treeShowsOneLevel()
    {
        GalleryView view;
        QCOMPARE(view.objectName(), QString("GalleryView"));
        QCOMPARE(view.size(), QSize(400, 258));
        QVERIFY(view.findChild<QTreeWidget *>("gallery_tree"));
        QVERIFY(view.findChild<QWidget *>("gallery_view"));
        QVERIFY(view.findChild<QWidget *>("widget_3")->isHidden());
        QTreeWidget *tree = view.tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), m_root.path());
        // The order ignores case, since "B" would otherwise sort before "a". The hidden folder and
        // file.jpg must not appear.
        QCOMPARE(childTexts(root), (QStringList{"a", "B"}));
        QCOMPARE(root->child(0)->childCount(), 0);
        // The root is the current item although the folder shown is B, so tree selection and shown
        // folder can differ after the start.
        QCOMPARE(tree->currentItem(), root);
        // The start keeps the sub path and shows its folder.
        QCOMPARE(SettingsManager::instance()->gallery_sub_path, QString("B"));
        QCOMPARE(view.shownFolder(), m_root.path() + "/B");
        QVERIFY(QDir(m_root.path()).mkdir("c"));
        view.buildFolderTree();
        // The root item is fetched again, so the check does not depend on the old item surviving
        // the rebuild.
        QCOMPARE(childTexts(tree->topLevelItem(0)), (QStringList{"a", "B", "c"}));
        QCOMPARE(view.shownFolder(), m_root.path() + "/B");
    }

    void selectingSetsTheSubPath()
    {
        GalleryView view;
        QTreeWidget *tree = view.tree();
        // The selection signal is delivered directly, so the setting can be read on the next line
        // without running the event loop.
        tree->setCurrentItem(child(tree, "a"));
        QCOMPARE(SettingsManager::instance()->gallery_sub_path, QString("a"));
        QCOMPARE(view.shownFolder(), m_root.path() + "/a");
        QVERIFY(view.findChild<QToolButton *>("remove_button")->isEnabled());
        tree->setCurrentItem(tree->topLevelItem(0));
        QCOMPARE(SettingsManager::instance()->gallery_sub_path, QString());
        // The root has an empty sub path, and joining it to the gallery path leaves the trailing
        // slash.
        QCOMPARE(view.shownFolder(), m_root.path() + "/");
        QVERIFY(!view.findChild<QToolButton *>("remove_button")->isEnabled());
        QVERIFY(view.findChild<QToolButton *>("add_button")->isEnabled());
    }

    void addFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("created");
        QTest::newRow("new") << "new" << "CreateDir" << "Create Dir success!" << true;
        // Titles are compared exactly: an existing or empty name expects "createDir", the other
        // rows "CreateDir".
        QTest::newRow("existing folder") << "a" << "createDir" << "Dir is already existed!" << false;
        QTest::newRow("existing file")
            << "file.jpg" << "createDir" << "Dir is already existed!" << false;
        QTest::newRow("empty") << "" << "createDir" << "Dir is already existed!" << false;
        QTest::newRow("climbing") << "../x" << "CreateDir" << "Create Dir fail" << false;
        QTest::newRow("nested") << "a/b" << "CreateDir" << "Create Dir fail" << false;
        QTest::newRow("backslash") << "a\\b" << "CreateDir" << "Create Dir fail" << false;
    }
    void addFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, created);
        GalleryView view;
        TvTest::ScriptedDialogs dialogs;
        // The first answer fills in the name prompt, the second closes the message box that
        // reports success or failure.
        dialogs.answerText(name).answerButton(QMessageBox::Ok);
        view.onAddNewFolder();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QString("Create gallery folder"));
        QCOMPARE(dialogs.shown().first().text, QString("Please input the folder name:"));
        QCOMPARE(dialogs.shown().last().title, title);
        QCOMPARE(dialogs.shown().last().text, text);
        // "a" is in the tree from init(), so it is found although its row creates nothing. The row
        // for file.jpg expects no tree item, because files are not listed.
        QCOMPARE(child(view.tree(), name) != nullptr, created || name == "a");
        if (created) {
            QVERIFY(QFileInfo(m_root.filePath(name)).isDir());
            QCOMPARE(view.tree()->currentItem()->text(0), name);
            QCOMPARE(SettingsManager::instance()->gallery_sub_path, name);
        }
        // Checked for every row. The path resolves to x beside the gallery folder, inside the
        // private outer folder, so nothing else can have put it there.
        QVERIFY(!QFileInfo::exists(m_root.path() + "/../x"));
        QVERIFY(!QFileInfo::exists(m_root.filePath("a/b")));
    }

    void renameFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("plain") << "z" << true;
        QTest::newRow("climbing") << "../x" << false;
        QTest::newRow("nested") << "a/b" << false;
        QTest::newRow("onto existing folder") << "B" << false;
    }
    void renameFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, renamed);
        // Makes B non-empty, so a rename of "a" onto B that replaced its contents would show in
        // the last check.
        QVERIFY(QFile(m_root.filePath("B/keep.txt")).open(QIODevice::WriteOnly));
        GalleryView view;
        view.tree()->setCurrentItem(child(view.tree(), "a"));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerText(name);
        // A successful rename ends without a message; a refused one opens a box that needs its own
        // answer.
        if (!renamed)
            dialogs.answerButton(QMessageBox::Ok);
        view.onRenameFolder();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QString("Rename gallery folder"));
        QCOMPARE(dialogs.shown().first().value, QString("a"));
        QCOMPARE(view.tree()->currentItem()->text(0), renamed ? name : QString("a"));
        QCOMPARE(QFileInfo(m_root.filePath("a")).isDir(), !renamed);
        QVERIFY(QFileInfo::exists(m_root.filePath("B/keep.txt")));
    }

    void removeFolderLeavesLinkTargets()
    {
        QTemporaryDir outside;
        QVERIFY(QFile(outside.filePath("precious.jpg")).open(QIODevice::WriteOnly));
        // Puts a link to a folder outside the gallery into "a". Removing "a" must delete the link
        // itself and not follow it to precious.jpg.
        QVERIFY(QFile::link(outside.path(), m_root.filePath("a/link")));
        QVERIFY(QFile(m_root.filePath("a/sub/x.jpg")).open(QIODevice::WriteOnly));
        GalleryView view;
        view.tree()->setCurrentItem(child(view.tree(), "a"));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        view.onRemoveFolder();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text,
                 QString("Do you really want to remove this folder and all files in it?"));
        QVERIFY(!QFileInfo::exists(m_root.filePath("a")));
        QVERIFY(QFileInfo::exists(outside.filePath("precious.jpg")));
        QVERIFY(!child(view.tree(), "a"));
    }

    void removeFolderKeepsWhatStayed()
    {
        // The hidden file keeps B from being removed, so a second dialog is expected that names
        // the folder, and B must remain both on disk and in the tree.
        QVERIFY(QFile(m_root.filePath("B/.hidden.jpg")).open(QIODevice::WriteOnly));
        GalleryView view;
        view.tree()->setCurrentItem(child(view.tree(), "B"));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Yes).answerButton(QMessageBox::Ok);
        view.onRemoveFolder();
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(dialogs.shown().last().text.contains(m_root.filePath("B")));
        QVERIFY(QFileInfo(m_root.filePath("B")).isDir());
        QVERIFY(child(view.tree(), "B"));
    }

    void rootIsNotRemoved()
    {
        GalleryView view;
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0));
        TvTest::ScriptedDialogs dialogs;
        // One Ok is enough, because the root is refused with a message instead of a Yes/No
        // question.
        dialogs.answerButton(QMessageBox::Ok);
        view.onRemoveFolder();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QString("Remove Gallery Folder"));
        QCOMPARE(dialogs.shown().first().text, QString("Cannot remove current root gallery!"));
        QVERIFY(QFileInfo(m_root.path()).isDir());
    }

    void windowStyle()
    {
        GalleryView view;
        view.SetWindowStyle(1);
        QCOMPARE(view.scene()->backgroundBrush().color(), QColor(100, 100, 100));
        view.SetWindowStyle(0);
        QCOMPARE(view.scene()->backgroundBrush().color(), QColor(255, 255, 255));
    }
};

TV_TEST_MAIN(TestGalleryView)
#include "tst_galleryview.moc"
