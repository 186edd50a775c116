/*
 * Fuses the checked files of a list into one picture, which can then be shown again or saved. The
 * Fusion button sorts the checked paths by creation time, reserves the output buffer and starts a
 * pool task, while a progress dialog runs its own event loop in the GUI thread. The task writes
 * into m_output through a raw pointer and reports through the queued processFinished signal; that
 * slot closes the dialog, swaps the colour order and frees the buffer. m_running bars a second run
 * meanwhile, and m_fused records that a run has succeeded.
 */
#include "staticfusewidget.h"

#include "algorithmlibrary.h"
#include "algorithmrequests.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "edfgraphicsview.h"
#include "memorystatus.h"
#include "progressdialog.h"
#include "styleditemdelegate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace ORVIK {
namespace PLUGIN {

using GLOBAL::ExMessageBox;

namespace {

// Bytes a run may use per pixel of every image: its copies inside the library.
constexpr uint64_t kBytesPerPixelAndImage = 36;

// Returned by reference so that setCreationTimeSource can replace the function for all windows.
// The default falls back to the last change where the file system reports no birth time.
StaticFuseWidget::CreationTime &creationTimeSource()
{
    static StaticFuseWidget::CreationTime source = [](const QString &path) {
        const QFileInfo info(path);
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.lastModified();
    };
    return source;
}

// The first top-level QMainWindow, or null. The constructor asks once and keeps the answer, so a
// main window created later is not found.
QWidget *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

void StaticFuseWidget::setCreationTimeSource(CreationTime source)
{
    creationTimeSource() = std::move(source);
}

StaticFuseWidget::StaticFuseWidget(QWidget *parent)
    : QWidget(parent)
    , m_algorithm(GENERAL::AlgorithmLibrary::create())
{
    // Comes first: the connections and settings below use the widgets it creates.
    buildForm();
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 4);
    m_list->setItemDelegate(new StyledItemDelegate(m_list));
    m_list->setIconSize(QSize(50, 50));
    connect(m_selectAll, &QCheckBox::stateChanged, this, &StaticFuseWidget::onSelectedAllChecked);
    connect(m_list, &QListWidget::itemClicked, this, &StaticFuseWidget::onItemClicked);
    m_menu = new QMenu(this);
    // The four actions have no parent, and QMenu::addAction does not take ownership of them, so
    // the destructor deletes them.
    m_removeAction = new QAction(tr("Remove Checked"));
    m_checkAction = new QAction(tr("Check"));
    m_uncheckAction = new QAction(tr("UnCheck"));
    m_addAction = new QAction(tr("Add"));
    connect(m_removeAction, &QAction::triggered, this, &StaticFuseWidget::on_remove_btn_clicked);
    connect(m_checkAction, &QAction::triggered, this, &StaticFuseWidget::onCheckClicked);
    connect(m_uncheckAction, &QAction::triggered, this, &StaticFuseWidget::onUncheckClicked);
    connect(m_addAction, &QAction::triggered, this, &StaticFuseWidget::on_add_clicked);
    m_menu->addAction(m_checkAction);
    m_menu->addAction(m_uncheckAction);
    m_menu->addAction(m_addAction);
    m_menu->addAction(m_removeAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            &StaticFuseWidget::onCustomContextMenuRequested);
    m_saveAs->hide();
    m_reset->setToolTip(tr("Show last result"));
    // Emitted in a pool thread, while the slot works on widgets: the queued connection runs it in
    // the GUI thread.
    connect(this, &StaticFuseWidget::processFinished, this, &StaticFuseWidget::onProcessFinished,
            Qt::QueuedConnection);
    m_mainWindow = findMainWindow();
    m_fluoBox->hide();
}

StaticFuseWidget::~StaticFuseWidget()
{
    // A run's worker reports into this window: wait for it (bounded by the run).
    // A plug-in unloaded at process exit outlives the application's pool.
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->waitForDone(60000);
    delete m_removeAction;
    delete m_checkAction;
    delete m_uncheckAction;
    delete m_addAction;
}

void StaticFuseWidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("StaticFuseWidget"));
    resize(1064, 684);
    // The form's font as a font, not a style sheet: a sheet set before the
    // children would keep them from the plug-in's day and night sheets.
    setFont(QFont(QStringLiteral("微软雅黑"), 10));
    setWindowTitle(tr("Static Extended Depth of Focus"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    grid->addWidget(m_splitter, 0, 0);

    auto *left = new QWidget(m_splitter);
    left->setObjectName(QStringLiteral("layoutWidget"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setObjectName(QStringLiteral("verticalLayout"));
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("listWidget"));
    QSizePolicy listPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    listPolicy.setHorizontalStretch(2);
    m_list->setSizePolicy(listPolicy);
    m_list->setMinimumSize(250, 300);
    m_list->setAutoFillBackground(true);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMovement(QListView::Static);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setSpacing(10);
    m_list->setViewMode(QListView::ListMode);
    m_list->setWordWrap(false);
    m_list->setSelectionRectVisible(true);
    leftLayout->addWidget(m_list, 9);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    // A margin of -1 keeps the style's default on the left and right.
    buttons->setContentsMargins(-1, 0, -1, 0);
    m_selectAll = new QCheckBox(tr("Select All"), left);
    m_selectAll->setObjectName(QStringLiteral("select_all_check_box"));
    m_selectAll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *add = new QPushButton(tr("Add"), left);
    add->setObjectName(QStringLiteral("add"));
    add->setMaximumWidth(80);
    auto *remove = new QPushButton(tr("Remove"), left);
    remove->setObjectName(QStringLiteral("remove_btn"));
    remove->setMaximumWidth(80);
    buttons->addWidget(m_selectAll);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    leftLayout->addLayout(buttons, 1);

    auto *right = new QWidget(m_splitter);
    right->setObjectName(QStringLiteral("layoutWidget1"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *viewLayout = new QVBoxLayout;
    viewLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_view = new EDFGraphicsView(right);
    m_view->setObjectName(QStringLiteral("graphicsView"));
    QSizePolicy viewPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewPolicy.setHorizontalStretch(10);
    m_view->setSizePolicy(viewPolicy);
    m_view->setMinimumSize(200, 200);
    m_view->setBaseSize(800, 800);
    viewLayout->addWidget(m_view);
    rightLayout->addLayout(viewLayout);
    auto *actions = new QHBoxLayout;
    actions->setObjectName(QStringLiteral("horizontalLayout"));
    actions->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_fluoBox = new QCheckBox(tr("Fluo Image"), right);
    m_fluoBox->setObjectName(QStringLiteral("checkBoxFluoEDF"));
    actions->addWidget(m_fluoBox);
    // Each call appends to the row, so the order of the calls is the order of the buttons; the
    // spacer added before them pushes them to the right.
    auto makeButton = [&](const char *name, const QString &text) {
        auto *button = new QPushButton(text, right);
        button->setObjectName(QLatin1String(name));
        button->setMinimumWidth(85);
        actions->addWidget(button);
        return button;
    };
    makeButton("pushButton_2", tr("Fusion"));
    m_reset = makeButton("btn_clean", tr("Reset"));
    makeButton("pushButton", tr("Save"));
    m_saveAs = makeButton("pushButton_3", tr("Save As"));
    rightLayout->addLayout(actions);
    // Connects slots by name: the clicked signal of "pushButton_2" goes to
    // on_pushButton_2_clicked. The object names above must match the slots, and the children must
    // exist by now; a renamed button would lose its action with no more than a runtime warning.
    QMetaObject::connectSlotsByName(this);
}

QSize StaticFuseWidget::sizeHint() const
{
    return QSize(800, 500);
}

void StaticFuseWidget::on_add_clicked()
{
    const bool checkNew = m_selectAll->isChecked();
    const QStringList chosen = UI::DialogSeam::getOpenFileNames(
        nullptr, tr("Open Image"), QStringLiteral("."), tr("Images(*.png *.jpg *.jpeg *.bmp)"));
    if (chosen.isEmpty())
        return;
    QStringList fresh;
    for (const QString &path : chosen) {
        // Skips paths already listed as well as repeats within this selection, so one path has one
        // row and removeOne is enough on removal.
        if (!m_paths.contains(path) && !fresh.contains(path))
            fresh << path;
    }
    for (const QString &path : qAsConst(fresh)) {
        const QPixmap pixmap(path);
        const QSize size = pixmap.size();
        // The first file sets the size for the list. m_imageSize outlives the removal of rows, so
        // the count is tested too: an emptied list accepts a new size.
        if (m_imageSize.isEmpty() || m_list->count() == 0) {
            m_imageSize = size;
        } else if (size != m_imageSize) {
            ExMessageBox::warningEx(this, tr("Warning"), tr("Images come in different sizes!"));
            // Ends the whole addition, not just this file: of 800x600, 800x600, 640x480 and
            // 800x600 added to an empty list, the first two stay and the last is not looked at.
            break;
        }
        m_paths << path;
        auto *item = new QListWidgetItem(QFileInfo(path).fileName());
        // The row shows just the file name; removal and fusion read the full path from this role.
        item->setData(kPathRole, path);
        item->setCheckState(checkNew ? Qt::Checked : Qt::Unchecked);
        if (!pixmap.isNull())
            item->setIcon(QIcon(pixmap));
        m_list->addItem(item);
    }
}

void StaticFuseWidget::on_remove_btn_clicked()
{
    // Collected before anything is deleted, because each deletion shifts the rows behind it.
    QList<QListWidgetItem *> checked;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            checked << m_list->item(i);
    }
    // The paths go first, while the items that hold them still exist.
    for (QListWidgetItem *item : qAsConst(checked))
        m_paths.removeOne(item->data(kPathRole).toString());
    // A QListWidgetItem takes itself out of its list when it is deleted.
    qDeleteAll(checked);
    // If the box was checked, this also runs onSelectedAllChecked, which changes nothing: the rows
    // left are unchecked already.
    m_selectAll->setCheckState(Qt::Unchecked);
}

void StaticFuseWidget::setChecked(const QList<QListWidgetItem *> &items, Qt::CheckState state)
{
    for (QListWidgetItem *item : items)
        item->setCheckState(state);
}

void StaticFuseWidget::onSelectedAllChecked(int checkState)
{
    QList<QListWidgetItem *> all;
    for (int i = 0; i < m_list->count(); ++i)
        all << m_list->item(i);
    setChecked(all, Qt::CheckState(checkState));
}

void StaticFuseWidget::onCheckClicked()
{
    setChecked(m_list->selectedItems(), Qt::Checked);
}

void StaticFuseWidget::onUncheckClicked()
{
    setChecked(m_list->selectedItems(), Qt::Unchecked);
}

void StaticFuseWidget::onCustomContextMenuRequested(const QPoint &)
{
    // The signal's point is in the list's coordinates, while popup() expects global ones, which
    // the cursor position already is.
    m_menu->popup(QCursor::pos());
}

void StaticFuseWidget::onItemClicked(QListWidgetItem *item)
{
    if (item)
        m_view->ShowIcon(item->icon(), m_fitPending);
    // The box follows the rows: it takes their common state, and a difference makes it unchecked.
    // Checked, checked, unchecked gives unchecked, and a later checked row cannot bring it back.
    Qt::CheckState common = Qt::Checked;
    for (int i = 0; i < m_list->count(); ++i) {
        const Qt::CheckState state = m_list->item(i)->checkState();
        if (i == 0)
            common = state;
        else if (state != common)
            common = Qt::Unchecked;
    }
    // Without the block, the new state would reach onSelectedAllChecked and be written to all
    // rows: unchecking one of three would uncheck the other two.
    const bool blocked = m_selectAll->blockSignals(true);
    m_selectAll->setCheckState(common);
    m_selectAll->blockSignals(blocked);
}

void StaticFuseWidget::on_pushButton_2_clicked()
{
    if (m_running)
        return;
    QStringList paths;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            paths << m_list->item(i)->data(kPathRole).toString();
    }
    if (paths.isEmpty()) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("No Images Checked!"));
        return;
    }
    QVector<QPair<QDateTime, QString>> timed;
    for (const QString &path : qAsConst(paths))
        timed.append({creationTimeSource()(path), path});
    // Stable, so files with equal times keep their order in the list. The times were read once per
    // file beforehand, which spares the comparisons any file access.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    paths.clear();
    for (const auto &entry : qAsConst(timed))
        paths << entry.second;

    // A default QSize is -1 x -1; without the clamp, the conversion to unsigned would turn it into
    // a huge number.
    const uint64_t w = uint64_t(std::max(0, m_imageSize.width()));
    const uint64_t h = uint64_t(std::max(0, m_imageSize.height()));
    // Computed in 64 bits: ten images of 1920 x 1080 need 10 * 2073600 * 36 = 746496000 bytes, and
    // larger sets pass the range of 32 bits.
    const uint64_t needed = uint64_t(paths.size()) * w * h * kBytesPerPixelAndImage;
    MEMORYSTATUSEX status;
    const bool known = GlobalMemoryStatusEx(&status);
    bool allocated = false;
    // An unknown memory state counts as too little: allocated stays false and the warning follows,
    // as it does when the buffer itself cannot be allocated.
    if (known && needed < status.ullAvailPhys) {
        try {
            m_output.assign(size_t(w * h * 3), 0);
            allocated = true;
        } catch (const std::bad_alloc &) {
            m_output.clear();
        }
    }
    if (!allocated) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("Insufficient available memory for EDF!"));
        return;
    }
    // The image wraps m_output without copying, so the buffer must not be resized or freed while
    // m_result refers to it. The row length is given because QImage otherwise expects rows aligned
    // to 4 bytes: at a width of 1001 the rows are 3003 bytes long, not 3004.
    m_result = QImage(m_output.data(), int(w), int(h), int(w * 3), QImage::Format_RGB888);
    m_progress = new ProgressDialog;
    m_progress->setWindowTitle(tr("EDF"));
    m_progress->setParent(m_mainWindow, Qt::WindowFlags(0x41));
    m_progress->SetText(tr("Running..."));
    m_progress->SetLocked(true);
    m_running = true;
    // The task owns its copy of the paths; the size and the output buffer it reads from the
    // widget, so they must stay as they are until processFinished.
    QThreadPool::globalInstance()->start([this, paths]() { RunFusion(this, paths); });
    m_progress->activateWindow();
    // Blocks here in a nested event loop. onProcessFinished is delivered inside it, and its
    // accept() ends it; by then m_progress is null and must not be used below.
    m_progress->exec();
}

// Runs in a pool thread, so it uses plain members and the signal but calls no widget functions.
// Fusion and sharpening share one result: 1 is reported when both succeed, and a failed fusion
// skips the sharpening.
void StaticFuseWidget::RunFusion(StaticFuseWidget *widget, QStringList paths)
{
    QThread::msleep(20);
    const int w = widget->m_imageSize.width();
    const int h = widget->m_imageSize.height();
    unsigned char *out = widget->m_output.data();
    int result = 0;
    // Without a library object each call gives 0, which ends as a failed run.
    auto process = [widget](OrvikSignal *record, OrvikSignalID id) {
        return widget->m_algorithm ? widget->m_algorithm->OrvikAlogrithmLiteProcess(record, id) : 0;
    };
    if (!widget->m_fluorescence) {
        QSettings settings;
        const bool shift = settings.value(QStringLiteral("ganeral/EDF_enable_shift"), true).toBool();
        const int method = settings.value(QStringLiteral("ganeral/EDF_method"), 0).toInt();
        OrvikSignal record = filesFusionRequest(paths, out, w, h, shift, method);
        result = process(&record, ORVIK_ALG_DEPTH_FUSION);
        qDebug() << "resFlag: " << result;
    } else {
        OrvikSignal record = filesFluorescenceRequest(paths, out, w, h);
        result = process(&record, ORVIK_ALG_FLUO_FUSION);
        // Ends the library's run whether the fusion succeeded or not; the return value is dropped
        // so that it does not replace the fusion's result.
        process(&record, ORVIK_ALG_END_FUSION);
    }
    if (result == 1) {
        OrvikSignal sharpen = sharpenBufferRequest(out, w, h, 70);
        result = process(&sharpen, ORVIK_ALG_SHARPEN);
    }
    emit widget->processFinished(result);
}

void StaticFuseWidget::onProcessFinished(int code)
{
    if (m_progress) {
        m_progress->SetLocked(false);
        m_progress->accept();
        // This slot runs inside the dialog's own exec(), so the dialog is deleted later, once that
        // loop has been left.
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    m_running = false;
    if (code == 1) {
        m_fused = true;
        // The swap also makes a copy with its own pixels, which is why m_output can be freed on
        // the next line but not before.
        m_result = m_result.rgbSwapped(); // the library writes B, G, R
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<unsigned char>().swap(m_output);
        showResult();
        ExMessageBox::informationEx(this, tr("EDF"), tr("EDF Successful!"));
    } else {
        std::vector<unsigned char>().swap(m_output);
        // The image still pointed into the freed buffer. A null image also makes Reset and Save As
        // do nothing.
        m_result = QImage();
        ExMessageBox::warningEx(this, tr("EDF"), tr("EDF Failed!"));
    }
}

void StaticFuseWidget::showResult()
{
    m_view->SetPixmap(QPixmap::fromImage(m_result));
    m_view->FitView();
}

void StaticFuseWidget::on_btn_clean_clicked()
{
    // Brings the fused picture back after a click on a row has put that row's icon into the view.
    if (m_fused && !m_result.isNull())
        showResult();
}

void StaticFuseWidget::on_pushButton_clicked()
{
    if (!m_fused) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("Please Fuse First!"));
        return;
    }
    // The picture comes from the view, not from m_result. It is a new heap object handed on by
    // pointer, and this window does not free it.
    emit AutoSaveEvent(new QImage(m_view->GetPixmap().toImage()));
}

void StaticFuseWidget::on_pushButton_3_clicked()
{
    if (!m_fused || m_result.isNull())
        return;
    const QString name = UI::DialogSeam::getSaveFileName(nullptr, tr("Save the Picture"), QString(),
                                                         tr("*.jpg;; *.png;; *.bmp"));
    // An empty name means the dialog was cancelled. QImage::save picks the format from the suffix,
    // so a name without a known one ends in the warning.
    if (!name.isEmpty() && !m_result.save(name))
        ExMessageBox::warningEx(this, tr("Warning"), tr("The picture could not be saved."));
}

void StaticFuseWidget::on_checkBoxFluoEDF_clicked(bool checked)
{
    // Read by RunFusion when the task runs, so it chooses the kind of the next fusion and leaves a
    // finished result alone.
    m_fluorescence = checked;
}

} // namespace PLUGIN
} // namespace ORVIK
