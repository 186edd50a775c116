/*
 * Builds the static stitching page and runs one stitch at a time. Rows of the list carry the file
 * paths, and their check marks decide what is stitched or removed. A click on Stitch checks the
 * memory, starts StitchImages on the global thread pool and stays in a modal progress dialog; the
 * pool task writes into m_result through a raw pointer and then emits processFinished, whose
 * queued slot closes the dialog, clears m_running and shows the image. Until then m_result must
 * not be replaced. Saving hands out a copy, so the result stays available for showing again.
 */
#include "staticimagestitchdlg.h"

#include "algorithmlibrary.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "edfgraphicsview.h"
#include "memorystatus.h"
#include "progressdialog.h"
#include "stitchrequests.h"
#include "styleditemdelegate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <new>

namespace ORVIK {
namespace PLUGIN {

using GLOBAL::ExMessageBox;

namespace {

// Bytes a stitch may use per pixel of every checked image.
constexpr uint64_t kBytesPerPixelAndImage = 36;

// The library's failure text, GBK-encoded as the log has always shown it.
const char kStitchFailedGbk[] = "\xba\xaf\xca\xfd\xd6\xb4\xd0\xd0\xd3\xd0\xce\xf3\xa3\xac"
                                "resFlag:";

// Gives null when there is no main window; the constructor asks once and keeps the answer.
QWidget *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

StaticImageStitchDlg::StaticImageStitchDlg(QWidget *parent)
    : QWidget(parent)
    , m_algorithm(GENERAL::AlgorithmLibrary::create())
{
    buildForm();
    // A view does not take ownership of its delegate, hence the list as parent.
    m_list->setItemDelegate(new StyledItemDelegate(m_list));
    connect(m_list, &QListWidget::itemClicked, this, &StaticImageStitchDlg::onItemClicked);
    connect(m_selectAll, &QCheckBox::stateChanged, this, &StaticImageStitchDlg::onSelectedAllChecked);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            &StaticImageStitchDlg::onCustomContextMenuRequested);
    m_menu = new QMenu(this);
    auto addAction = [this](const QString &text, void (StaticImageStitchDlg::*slot)()) {
        QAction *action = m_menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
    };
    addAction(tr("Check"), &StaticImageStitchDlg::onCheckClicked);
    addAction(tr("UnCheck"), &StaticImageStitchDlg::onUncheckClicked);
    addAction(tr("Add"), &StaticImageStitchDlg::on_btn_add_clicked);
    addAction(tr("Remove Checked"), &StaticImageStitchDlg::on_btn_remove_clicked);
    // Emitted on a pool thread; the queued connection moves the slot to the thread of this widget,
    // where widgets may be touched.
    connect(this, &StaticImageStitchDlg::processFinished, this, &StaticImageStitchDlg::onProcessFinished,
            Qt::QueuedConnection);
    m_mainWindow = findMainWindow();
}

// The pool task uses m_algorithm and the image behind m_result. Members are destroyed only after
// this body, so the wait has to happen here.
StaticImageStitchDlg::~StaticImageStitchDlg()
{
    // A running stitch writes into this widget: wait for it (bounded).
    // A plug-in unloaded at process exit outlives the application's pool.
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->waitForDone(120000);
}

// Object names are functional here: connectSlotsByName at the end pairs a child called btn_add
// with on_btn_add_clicked, so renaming just one side cuts the button off. It finds only children
// that already exist, so it has to stay last.
void StaticImageStitchDlg::buildForm()
{
    setObjectName(QStringLiteral("StaticImageStitchDlg"));
    resize(884, 649);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(tr("Static Stitch"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *outer = new QVBoxLayout;
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    grid->addLayout(outer, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    outer->addWidget(m_splitter);

    auto *left = new QWidget(m_splitter);
    left->setObjectName(QStringLiteral("layoutWidget"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_list->setMinimumSize(250, 300);
    m_list->setAutoFillBackground(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMovement(QListView::Static);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setSpacing(10);
    m_list->setViewMode(QListView::ListMode);
    m_list->setWordWrap(false);
    m_list->setSelectionRectVisible(true);
    m_list->setIconSize(QSize(50, 50));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    leftLayout->addWidget(m_list);
    auto *listButtons = new QHBoxLayout;
    listButtons->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_selectAll = new QCheckBox(tr("Select All"), left);
    m_selectAll->setObjectName(QStringLiteral("select_all"));
    m_selectAll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *add = new QPushButton(tr("Add"), left);
    add->setObjectName(QStringLiteral("btn_add"));
    add->setMaximumWidth(80);
    auto *remove = new QPushButton(tr("Remove"), left);
    remove->setObjectName(QStringLiteral("btn_remove"));
    remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    remove->setMinimumWidth(80);
    listButtons->addWidget(m_selectAll);
    listButtons->addWidget(add);
    listButtons->addWidget(remove);
    leftLayout->addLayout(listButtons);

    auto *right = new QWidget(m_splitter);
    right->setObjectName(QStringLiteral("layoutWidget1"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new EDFGraphicsView(right);
    m_view->setObjectName(QStringLiteral("graphicsView"));
    m_view->setMinimumSize(200, 200);
    rightLayout->addWidget(m_view);
    auto *actions = new QHBoxLayout;
    actions->setObjectName(QStringLiteral("horizontalLayout"));
    actions->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto makeButton = [&](const char *name, const QString &text) {
        auto *button = new QPushButton(text, right);
        button->setObjectName(QLatin1String(name));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMinimumWidth(84);
        actions->addWidget(button);
        return button;
    };
    makeButton("btn_stitch", tr("Stitch"));
    QPushButton *reset = makeButton("btn_clean", tr("Reset"));
    reset->setMinimumHeight(24);
    reset->setToolTip(tr("Show last result"));
    makeButton("btn_save", tr("Save"));
    rightLayout->addLayout(actions);
    // Spare width is shared 1 to 4 between the list side and the view side.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 4);

    m_tips = new QLabel(tr("TextLabel"), this);
    m_tips->setObjectName(QStringLiteral("label_tips"));
    m_tips->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_tips->setMinimumSize(800, 25);
    m_tips->setMaximumHeight(25);
    m_tips->hide();
    outer->addWidget(m_tips);
    QMetaObject::connectSlotsByName(this);
}

// Adds a row per path without looking for duplicates; on_btn_add_clicked filters them beforehand.
// New rows take the state of Select All, so a ticked box still matches the list afterwards.
void StaticImageStitchDlg::AddImages(const QStringList &paths)
{
    const bool checkNew = m_selectAll->isChecked();
    for (const QString &path : paths) {
        auto *item = new QListWidgetItem(QFileInfo(path).fileName());
        // The row shows just the file name, so the full path travels in a role of its own for
        // CheckedPaths and AllPaths.
        item->setData(kPathRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checkNew ? Qt::Checked : Qt::Unchecked);
        // An unreadable image still gets a row, only without an icon. The icon is built from the
        // full pixmap, and onItemClicked passes that icon to the view.
        const QPixmap pixmap(path);
        if (!pixmap.isNull())
            item->setIcon(QIcon(pixmap));
        m_list->addItem(item);
    }
}

// Paths come in list order, which is also the order in which the request lists them; the first one
// supplies the size for the memory estimate.
QStringList StaticImageStitchDlg::CheckedPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            paths << m_list->item(i)->data(kPathRole).toString();
    }
    return paths;
}

QStringList StaticImageStitchDlg::AllPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_list->count(); ++i)
        paths << m_list->item(i)->data(kPathRole).toString();
    return paths;
}

void StaticImageStitchDlg::on_btn_add_clicked()
{
    const QStringList chosen = UI::DialogSeam::getOpenFileNames(
        nullptr, tr("Open Image"), QStringLiteral("."), tr("Images(*.png *.jpg *.jpeg *.bmp)"));
    if (chosen.isEmpty())
        return;
    // Compared with the rows already listed, case included: a.png and A.png count as two files.
    const QStringList existing = AllPaths();
    QStringList fresh;
    for (const QString &path : chosen) {
        if (!existing.contains(path, Qt::CaseSensitive))
            fresh << path;
    }
    AddImages(fresh);
}

void StaticImageStitchDlg::on_btn_remove_clicked()
{
    // Runs backwards because takeItem moves the later rows up. With rows 1 and 2 checked, an
    // upward loop would remove row 1, find the old row 2 at index 1 and step past it. takeItem
    // also gives up ownership, hence the delete.
    for (int i = m_list->count() - 1; i >= 0; --i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            delete m_list->takeItem(i);
    }
    m_selectAll->setCheckState(Qt::Unchecked);
}

// state is a Qt::CheckState passed as int: 0 clears the rows and 2 ticks them. Changing rows in
// code does not emit itemClicked, so onItemClicked does not run in return.
void StaticImageStitchDlg::onSelectedAllChecked(int state)
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(Qt::CheckState(state));
}

// Works on the highlighted rows; highlighting is separate from the check marks that stitching and
// removing go by.
void StaticImageStitchDlg::onCheckClicked()
{
    for (QListWidgetItem *item : m_list->selectedItems())
        item->setCheckState(Qt::Checked);
}

void StaticImageStitchDlg::onUncheckClicked()
{
    for (QListWidgetItem *item : m_list->selectedItems())
        item->setCheckState(Qt::Unchecked);
}

// The position passed in is relative to the list, while popup needs screen coordinates, hence the
// cursor position.
void StaticImageStitchDlg::onCustomContextMenuRequested(const QPoint &)
{
    m_menu->popup(QCursor::pos());
}

void StaticImageStitchDlg::onItemClicked(QListWidgetItem *item)
{
    if (item)
        m_view->ShowIcon(item->icon(), m_fitPending);
    // Select All follows the rows: it is ticked only when no unchecked row is found, and the loop
    // stops at the first one.
    bool all = true;
    for (int i = 0; i < m_list->count() && all; ++i)
        all = m_list->item(i)->checkState() == Qt::Checked;
    // Signals are blocked so that the box changes without running onSelectedAllChecked. Otherwise,
    // with three rows ticked, unticking one would clear the box, and that would untick the other
    // two as well.
    const bool blocked = m_selectAll->blockSignals(true);
    m_selectAll->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    m_selectAll->blockSignals(blocked);
}

void StaticImageStitchDlg::on_btn_stitch_clicked()
{
    // A second run would replace m_result while the pool task still writes into the old image.
    if (m_running)
        return;
    const QStringList paths = CheckedPaths();
    if (paths.isEmpty()) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("No Images Checked!"));
        return;
    }
    // An unreadable first file gives 0 x 0: the library's answer decides.
    const QSize size = QImageReader(paths.first()).size().isValid() ? QImageReader(paths.first()).size()
                                                                      : QSize(0, 0);
    // Estimates every image at the size of the first. Two checked files with a first one of 4000 x
    // 3000 give 2 * 12,000,000 * 36 = 864,000,000 bytes. The casts matter: ten such files need
    // 4,320,000,000, more than 32 bits hold.
    const uint64_t needed = uint64_t(paths.size()) * uint64_t(size.width()) * uint64_t(size.height())
                            * kBytesPerPixelAndImage;
    MEMORYSTATUSEX status;
    if (!GlobalMemoryStatusEx(&status) || needed >= status.ullAvailPhys) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("Insufficient available memory for Stitch!"));
        return;
    }
    // Replaced only after the checks above, so a refused run keeps the previous result.
    m_result = std::make_unique<QImage>();
    m_progress = new ProgressDialog;
    m_progress->setParent(m_mainWindow, Qt::WindowFlags(0x41));
    m_progress->setWindowTitle(tr("Stitch"));
    m_progress->SetText(tr("Running..."));
    m_progress->SetLocked(true);
    m_running = true;
    // The task gets the bare pointer while m_result keeps ownership; onProcessFinished is the
    // first to touch the image again.
    QImage *result = m_result.get();
    QThreadPool::globalInstance()->start([this, paths, result]() {
        QThread::msleep(20);
        const QStringList own = paths;
        emit processFinished(StitchImages(own, result) ? 1 : 0);
    });
    m_progress->activateWindow();
    // Runs a nested event loop in which the queued onProcessFinished arrives. That slot deletes
    // the dialog, so m_progress must not be used after this call.
    m_progress->exec();
}

// Runs on a pool thread, so it touches no widget and reports only through its return value and
// *result.
bool StaticImageStitchDlg::StitchImages(const QStringList &paths, QImage *result)
{
    OrvikSignal record = stitchFilesRequest(paths);
    const int code =
        m_algorithm ? m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_STITCH_FILES) : 0;
    // Three sizes and a non-null buffer must be present before the lines below index them. Without
    // a library object the code is 0 and the run fails here too.
    if (code != 1 || record.intResults.size() < 3 || record.outputs.empty() || !record.outputs[0]) {
        qDebug() << kStitchFailedGbk << code;
        return false;
    }
    const int h = record.intResults[0], w = record.intResults[1], bpp = record.intResults[2];
    bool ok = false;
    // Format_RGB888 holds three bytes per pixel; another depth counts as a failure but still
    // reaches the completion call.
    if (h > 0 && w > 0 && bpp == 3) {
        try {
            // laid only borrows the library's buffer, with rows packed end to end. The stride has
            // to be given because QImage otherwise expects rows padded to 4 bytes: a width of 101
            // means 303 bytes here, not 304.
            const QImage laid(record.outputs[0], w, h, w * bpp, QImage::Format_RGB888);
            *result = laid.rgbSwapped(); // the library delivers B, G, R
            ok = !result->isNull();
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    // Comes after the copy, since rgbSwapped has by then given *result pixels of its own, and runs
    // even when that copy failed.
    record.completion(ORVIK_ALG_STITCH_FILES);
    if (!ok)
        qDebug() << kStitchFailedGbk << code;
    return ok;
}

// Ends the run on the GUI thread. Accepting the dialog ends the exec() loop in
// on_btn_stitch_clicked, which is still on the stack below this call.
void StaticImageStitchDlg::onProcessFinished(int code)
{
    if (m_progress) {
        m_progress->SetLocked(false);
        m_progress->accept();
        delete m_progress;
        m_progress = nullptr;
    }
    m_running = false;
    if (code == 1 && m_result && !m_result->isNull()) {
        showResult();
        ExMessageBox::informationEx(this, tr("Image Stitch"), tr("Image Stitch successfully."));
    } else {
        // A failed run leaves no result, so Save asks for a stitch first and Reset does nothing.
        m_result.reset();
        ExMessageBox::criticalEx(this, tr("Image Stitch"), tr("Image Stitch failed."));
    }
}

// Dereferences m_result, so callers test it for null first.
void StaticImageStitchDlg::showResult()
{
    m_view->SetPixmap(QPixmap::fromImage(*m_result));
    m_view->FitView();
}

void StaticImageStitchDlg::on_btn_save_clicked()
{
    if (!m_result || m_result->isNull()) {
        ExMessageBox::criticalEx(this, tr("Image Stitch"), tr("Please perform image stitching first."));
        return;
    }
    // A heap copy goes out and no pointer to it is kept here, so m_result stays for Reset and
    // further saves.
    emit AutoSaveEvent(new QImage(*m_result));
}

// Clears nothing: it shows the last result again, for example after a click on a row has put
// another image in the view.
void StaticImageStitchDlg::on_btn_clean_clicked()
{
    if (m_result && !m_result->isNull())
        showResult();
}

} // namespace PLUGIN
} // namespace ORVIK
