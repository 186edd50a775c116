/*
 * Shows the gallery's folder tree beside a picture view and lets the user add, rename, remove and
 * fill folders. The tree is the model: the root item's text is the full gallery path and each
 * other item holds one folder name, so folderPath() and relativePath() rebuild paths by walking up
 * the parents. Disk operations come first and the tree follows only on success. A selection change
 * passes through onTreeSelectChange(), which stores the relative path in the settings and reloads
 * the scene. Buttons and context menu share the same slots, which act on the tree's current item.
 */
#include "galleryview.h"

#include "component/dialogseam.h"
#include "galleryfiles.h"
#include "galleyscene.h"
#include "pictureview.h"
#include "settingsmanager.h"
#include "stillfilename.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSpacerItem>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using ORVIK::GLOBAL::SettingsManager;

namespace ORVIK {
namespace UI {

namespace {

const char kFolderIcon[] = ":/new/tree_icons/resource/hi_dpi/tree_icon/folder.png";

QToolButton *toolButton(QWidget *parent, const char *name, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(32, 32);
    button->setToolTip(tip);
    return button;
}

} // namespace

GalleryView::GalleryView(QWidget *parent)
    : QWidget(parent)
{
    // The order matters: setupForm() creates the view and tree used below, and SetWindowStyle()
    // does nothing until m_scene exists.
    setupForm();
    auto settings = SettingsManager::instance();
    m_scene = new GalleyScene;
    SetWindowStyle(settings->windows_style);
    m_view->setScene(m_scene);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    qDebug() << "List all folder in gallery:" << settings->gallery_path;
    // The stored sub path is relative to the gallery; when it is empty the gallery folder itself
    // is shown.
    QString folder = settings->gallery_path;
    if (!settings->gallery_sub_path.isEmpty())
        folder = StillFileName::joinFolder(folder, QLatin1Char('/') + settings->gallery_sub_path);
    buildFolderTree();
    m_scene->showFolder(folder);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            &GalleryView::onTreeMenuPopup);
}

// The scene is created without a parent, so it is deleted here. It is detached first because the
// view, a child widget, lives on until the QWidget destructor runs.
GalleryView::~GalleryView()
{
    m_view->setScene(nullptr);
    delete m_scene;
}

void GalleryView::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GalleryView"));
    resize(400, 258);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QStringLiteral("Form"));
    setMinimumHeight(40);

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setFrameShadow(QFrame::Sunken);
    layout->addWidget(m_splitter);

    auto *treePane = new QWidget(m_splitter);
    treePane->setObjectName(QStringLiteral("widget"));
    auto *treeLayout = new QHBoxLayout(treePane);
    treeLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    treeLayout->setContentsMargins(5, 5, 5, 5);
    m_tree = new QTreeWidget(treePane);
    m_tree->setObjectName(QStringLiteral("gallery_tree"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabel(tr("Gallery List"));
    m_tree->header()->setVisible(false);
    m_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DropOnly);
    treeLayout->addWidget(m_tree);

    m_buttons = new QWidget(treePane);
    m_buttons->setObjectName(QStringLiteral("widget_3"));
    auto *buttonLayout = new QVBoxLayout(m_buttons);
    buttonLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Zero margins on three sides; the bottom keeps the style's own value.
    buttonLayout->setContentsMargins(0, 0, 0, buttonLayout->contentsMargins().bottom());
    m_hideButton = new QToolButton(m_buttons);
    m_hideButton->setObjectName(QStringLiteral("hide_button"));
    m_hideButton->setCheckable(true);
    m_hideButton->setText(QStringLiteral("<"));
    m_hideButton->setToolTip(tr("Hide"));
    m_addButton = toolButton(m_buttons, "add_button", tr("Add New Type"));
    m_addButton->setIconSize(QSize(16, 16));
    m_renameButton = toolButton(m_buttons, "rename_button", tr("Rename"));
    m_removeButton = toolButton(m_buttons, "remove_button", tr("Remove"));
    m_defaultButton = toolButton(m_buttons, "default_button", tr("Set default path"));
    for (QToolButton *button :
         {m_hideButton, m_addButton, m_renameButton, m_removeButton, m_defaultButton})
        buttonLayout->addWidget(button);
    buttonLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    treeLayout->addWidget(m_buttons);

    auto *viewPane = new QWidget(m_splitter);
    viewPane->setObjectName(QStringLiteral("widget_2"));
    auto *viewLayout = new QVBoxLayout(viewPane);
    viewLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    viewLayout->setContentsMargins(5, 5, 5, 5);
    m_view = new PictureView(viewPane);
    m_view->setObjectName(QStringLiteral("gallery_view"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_view->setDragMode(QGraphicsView::NoDrag);
    m_view->setCacheMode(QGraphicsView::CacheBackground);
    viewLayout->addWidget(m_view);

    // Extra width goes 1 to 15 in favour of the picture pane.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 15);
    // The button column starts hidden. Its add, rename, remove and default actions are also in the
    // context menu, and onTreeSelectChange() keeps the buttons' enabled state up to date
    // regardless.
    m_buttons->hide();

    connect(m_hideButton, &QToolButton::clicked, this, &GalleryView::onShowTree);
    connect(m_addButton, &QToolButton::clicked, this, &GalleryView::onAddNewFolder);
    connect(m_tree, &QTreeWidget::itemClicked, this, &GalleryView::onFolderClick);
    connect(m_renameButton, &QToolButton::clicked, this, &GalleryView::onRenameFolder);
    connect(m_removeButton, &QToolButton::clicked, this, &GalleryView::onRemoveFolder);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &GalleryView::onTreeSelectChange);
    connect(m_defaultButton, &QToolButton::clicked, this, &GalleryView::onDefault);
}

void GalleryView::showFolder(const QString &folder)
{
    if (m_scene)
        m_scene->showFolder(folder);
}

QString GalleryView::shownFolder() const
{
    return m_scene ? m_scene->currentFolder() : QString();
}

// Style 0 gives a white background, any other value dark gray. Only the scene's brush changes.
void GalleryView::SetWindowStyle(int style)
{
    if (m_scene)
        m_scene->setBackgroundBrush(style != 0 ? QColor(100, 100, 100) : QColor(255, 255, 255));
}

void GalleryView::buildFolderTree()
{
    const QString gallery = SettingsManager::instance()->gallery_path;
    // Selecting the root would otherwise run onTreeSelectChange(), which would overwrite
    // gallery_sub_path with an empty path and reload the scene. The previous blocking state is put
    // back at the end, so a caller's own block survives.
    const bool blocked = m_tree->blockSignals(true);
    m_tree->clear();
    // The root carries the whole gallery path as its text; folderPath() relies on this, and
    // relativePath() leaves the root out for the same reason.
    auto *root = new QTreeWidgetItem(m_tree, QStringList(gallery));
    root->setIcon(0, QIcon(QLatin1String(kFolderIcon)));
    root->setExpanded(true);
    ListFolder(gallery, root);
    m_tree->setCurrentItem(root);
    m_tree->blockSignals(blocked);
}

// Lists one level only, without descending into the folders found. Files are logged but get no
// item. The default filter includes "." and "..", so they are skipped by hand; a link to a folder
// counts as a folder here.
void GalleryView::ListFolder(QString path, QTreeWidgetItem *parent)
{
    const QDir dir(path, QString(), QDir::Name | QDir::IgnoreCase);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(".") || entry.fileName() == QLatin1String(".."))
            continue;
        if (!entry.isDir()) {
            qDebug() << "File :" << entry.fileName();
            continue;
        }
        qDebug() << "Entry Dir" << entry.absoluteFilePath();
        auto *item = new QTreeWidgetItem(parent, QStringList(entry.fileName()));
        item->setIcon(0, QIcon(QLatin1String(kFolderIcon)));
    }
}

// Starts with the item's own name and puts each parent's text in front until the root is reached.
// For "a" below the root "/g" it joins "/g" and "/a". A null item gives an empty path.
QString GalleryView::folderPath(const QTreeWidgetItem *item)
{
    if (!item)
        return QString();
    QString path = item->text(0);
    for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent())
        path = StillFileName::joinFolder(up->text(0), QLatin1Char('/') + path);
    return path;
}

// Stops before the root, so item "b" in "a" gives "a/b", while the root or a null item gives an
// empty string. The constructor reads such an empty value as the gallery itself.
QString GalleryView::relativePath(const QTreeWidgetItem *item)
{
    QStringList names;
    for (; item && item->parent(); item = item->parent())
        names.prepend(item->text(0));
    return names.join(QLatin1Char('/'));
}

int GalleryView::message(const QString &title, const QString &text, int icon)
{
    return GalleryFiles::message(title, text, icon);
}

// The checked state arrives from the hide button. When set, the tree pane is asked to take 10
// pixels and the view the rest; otherwise the sizes act as weights, so a width of 900 splits into
// roughly 100 and 800, within the panes' minimum sizes.
void GalleryView::onShowTree(bool set)
{
    if (set)
        m_splitter->setSizes({10, width() - 10});
    else
        m_splitter->setSizes({1, 8});
}

void GalleryView::onAddNewFolder()
{
    bool ok = false;
    const QString name = DialogSeam::getText(this, tr("Create gallery folder"),
                                             tr("Please input the folder name:"),
                                             QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    QTreeWidgetItem *current = m_tree->currentItem();
    if (!current)
        return;
    const QString path = folderPath(current);
    qDebug() << "current path:" << path;
    const QString newPath = StillFileName::joinFolder(path, QLatin1Char('/') + name);
    // exists() follows links and is false for a broken one, so the link test is needed to find
    // that the name is taken. An empty name is turned away here as well.
    if (name.isEmpty() || QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        message(tr("createDir"), tr("Dir is already existed!"), 2);
        return;
    }
    // The name is checked before mkdir() runs, so a name with a separator or ".." creates nothing.
    // mkdir() makes a single level, and the parent must already exist.
    const bool created = GalleryFiles::isSafeName(name) && QDir().mkdir(newPath);
    message(tr("CreateDir"), created ? tr("Create Dir success!") : tr("Create Dir fail"), 2);
    if (!created)
        return;
    auto *item = new QTreeWidgetItem(current, QStringList(name));
    item->setIcon(0, QIcon(QLatin1String(kFolderIcon)));
    item->setExpanded(true);
    // Moves the selection to the new item, which runs onTreeSelectChange().
    m_tree->setCurrentItem(item);
}

// Only logs. The scene is reloaded by the selection change, not by the click.
void GalleryView::onFolderClick(QTreeWidgetItem *item, int)
{
    if (item)
        qDebug() << item->text(0);
}

void GalleryView::onRenameFolder()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    // The root is refused: its text is the gallery path from the settings, not a folder name that
    // could be replaced.
    if (!item || !item->parent())
        return;
    const QString oldPath = folderPath(item);
    bool ok = false;
    const QString name = DialogSeam::getText(nullptr, tr("Rename gallery folder"),
                                             tr("Please input new name:"), QLineEdit::Normal,
                                             item->text(0), &ok);
    if (!ok)
        return;
    const QString newPath =
        StillFileName::joinFolder(folderPath(item->parent()), QLatin1Char('/') + name);
    // The tests run left to right, so rename() is not reached with an empty or unsafe name.
    if (name.isEmpty() || !GalleryFiles::isSafeName(name) || !QDir().rename(oldPath, newPath)) {
        message(tr("Rename Gallery Folder"), tr("Rename folder failed!"), 2);
        return;
    }
    // Changed only after the rename on disk succeeded, because later paths are built from this
    // text.
    item->setText(0, name);
}

// Removes the contents depth first, then the folder, and goes on after a failure so that as much
// as possible is removed. Failed paths are appended innermost first: if "/g/a/b/x" cannot be
// removed, the list holds x, then b, then a, as the parents are not empty. A folder that does not
// exist counts as removed; failed may be null.
bool GalleryView::DeleteFolder(const QString &path, QStringList *failed)
{
    // An empty path must stop here, since QDir takes it as the current directory.
    if (path.isEmpty())
        return false;
    const QFileInfo folder(path);
    // Tested before exists(), which follows the link and would report a broken one as absent,
    // leaving it on disk.
    if (folder.isSymLink()) {
        // A link goes as a link; its target stays.
        if (QFile::remove(path))
            return true;
        if (failed)
            failed->append(path);
        return false;
    }
    if (!folder.exists())
        return true;
    // NoDotAndDotDot is essential: with ".." in the list the recursion would climb into the parent
    // folder. System adds entries such as broken links on Unix.
    const QDir dir(path, QString(), QDir::Name | QDir::IgnoreCase,
                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        // isDir() is also true for a link to a folder, so links are kept out of the recursion and
        // removed as single files. The nested result is not needed, because anything left behind
        // makes rmdir() fail below.
        if (entry.isDir() && !entry.isSymLink()) {
            DeleteFolder(entry.filePath(), failed);
        } else if (!QFile::remove(entry.filePath()) && failed) {
            failed->append(entry.filePath());
        }
    }
    if (QDir().rmdir(path))
        return true;
    if (failed)
        failed->append(path);
    return false;
}

void GalleryView::onRemoveFolder()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return;
    // The root stands for the whole gallery and is never deleted from here.
    if (!item->parent()) {
        message(tr("Remove Gallery Folder"), tr("Cannot remove current root gallery!"), 2);
        return;
    }
    // Anything but Yes leaves the folder alone, including the 0 returned when there is no message
    // box.
    if (message(tr("Remove Gallery Folder"),
                tr("Do you really want to remove this folder and all files in it?"), 4)
        != QMessageBox::Yes)
        return;
    const QString path = folderPath(item);
    QStringList failed;
    const bool removed = DeleteFolder(path, &failed);
    qDebug() << "remove folder:" << path;
    // The item goes only when the folder is gone, so after a partial removal it stays and can be
    // tried again.
    if (removed) {
        delete item;
    }
    if (!failed.isEmpty())
        message(tr("Remove Gallery Folder"),
                tr("These could not be removed:") + QLatin1Char('\n')
                    + failed.join(QLatin1Char('\n')),
                2);
}

// Copies into the tree's current folder, while the reload afterwards concerns the folder the scene
// shows. Each failed file gets its own message, so three failures bring up three boxes in turn.
void GalleryView::onPaste()
{
    const int failed = GalleryFiles::pasteInto(folderPath(m_tree->currentItem()));
    for (int i = 0; i < failed; ++i)
        message(tr("Error"), tr("Copy file failed"), 2);
    m_scene->showFolder(m_scene->currentFolder());
}

void GalleryView::onTreeSelectChange()
{
    QTreeWidgetItem *current = m_tree->currentItem();
    // Adding works in the root too; removing, renaming and setting the default need a sub-folder.
    // With no current item all four buttons are off.
    const bool isRoot = current && !current->parent();
    m_addButton->setEnabled(current != nullptr);
    for (QToolButton *button : {m_removeButton, m_renameButton, m_defaultButton})
        button->setEnabled(current && !isRoot);
    // Selecting a folder is enough to make it the default. The sub path is stored before
    // captureFolder() is asked for the folder to show.
    onDefault();
    m_scene->showFolder(GalleyScene::captureFolder());
}

void GalleryView::onTreeMenuPopup(const QPoint &pos)
{
    QMenu menu;
    QAction *add = menu.addAction(tr("Add"));
    QAction *remove = menu.addAction(tr("Remove"));
    QAction *rename = menu.addAction(tr("Rename"));
    QAction *paste = menu.addAction(tr("Paste"));
    QAction *setDefault = menu.addAction(tr("Set As Default Gallery"));
    // The position decides whether the menu appears and which entries are off; the slots
    // themselves work on the tree's current item. A click on empty space opens no menu.
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    if (!item)
        return;
    if (item == m_tree->topLevelItem(0)) {
        remove->setEnabled(false);
        rename->setEnabled(false);
    }
    connect(add, &QAction::triggered, this, &GalleryView::onAddNewFolder);
    connect(remove, &QAction::triggered, this, &GalleryView::onRemoveFolder);
    connect(rename, &QAction::triggered, this, &GalleryView::onRenameFolder);
    connect(paste, &QAction::triggered, this, &GalleryView::onPaste);
    connect(setDefault, &QAction::triggered, this, &GalleryView::onDefault);
    // The position is in viewport coordinates, hence the viewport's mapping. exec() blocks until
    // the menu closes, so the menu can live on the stack.
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

void GalleryView::onDefault()
{
    // Stored relative to the gallery root; choosing the root stores an empty path. The constructor
    // reads this value to pick the first folder shown.
    SettingsManager::instance()->gallery_sub_path = relativePath(m_tree->currentItem());
}

} // namespace UI
} // namespace ORVIK
