/*
 * Shows a content widget under a flat title button, folds it away on a click and stores the state
 * per key. addWidget() takes the title, content and key, reads the stored state and then goes
 * through expand() or collapse(), the same two methods a click uses. Each of them shows or hides
 * the content, queues a write and changes the arrow. Reads run at once on the calling thread,
 * while writes run one by one on a shared background thread.
 */
#include "toolpage.h"

#include "customconfig.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRunnable>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("camera_basic");
const QString kDayDir = QStringLiteral(":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/");
const QString kNightDir = QStringLiteral(":/new/icon_files/resource/hi_dpi/night_a_toolbar_icon/");
constexpr int kIndicatorSize = 20;

// One thread, first in first out: the fold writes reach the file in order.
// Never deleted: pages wait for it in their destructors.
QThreadPool &stateWriter()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

int storedTheme()
{
    // Comes from the application's default QSettings, not from the custom config that holds the
    // fold states. A missing or non-numeric value gives 0, the day theme.
    return QSettings().value(QStringLiteral("ganeral/windows_style"), 0).toInt();
}

} // namespace

ToolPage::ToolPage(QWidget *parent)
    : QWidget(parent)
    , m_indicator(nullptr)
    , m_fold(nullptr)
    , m_contentArea(nullptr)
    , m_contentLayout(nullptr)
{
    setObjectName(QStringLiteral("ToolPage"));
    resize(237, 278);
    // The fixed vertical policy holds the page to its size hint, so hiding the content shrinks it
    // to the title row.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWindowTitle(tr("Form"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 10, 0, 0);

    m_fold = new QPushButton(this);
    m_fold->setObjectName(QStringLiteral("pushButtonFold"));
    m_fold->setMinimumHeight(24);
    m_fold->setCheckable(false);
    m_fold->setFlat(true);
    m_fold->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding-left:30px;}"));
    layout->addWidget(m_fold);

    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("widgetContent"));
    auto *areaLayout = new QVBoxLayout(m_contentArea);
    areaLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setObjectName(QStringLiteral("verticalLayoutContent"));
    areaLayout->addLayout(m_contentLayout);
    layout->addWidget(m_contentArea);

    m_contentArea->setStyleSheet(contentStyleSheet(storedTheme()));
    m_contentArea->setAttribute(Qt::WA_StyledBackground);

    m_indicator = new QLabel(this);
    m_indicator->setAttribute(Qt::WA_TranslucentBackground);
    m_indicator->setFixedSize(kIndicatorSize, kIndicatorSize);
    // Replaced by showArrow() below: setting a pixmap, even a null one, drops the label's text.
    m_indicator->setText(QStringLiteral("fff"));
    auto *buttonLayout = new QHBoxLayout(m_fold);
    buttonLayout->setContentsMargins(0, 0, 5, 0);
    buttonLayout->addStretch();
    buttonLayout->addWidget(m_indicator);
    showArrow(true);

    connect(m_fold, &QPushButton::clicked, this, &ToolPage::onPushButtonFoldClicked);
}

// The pool is shared, so this waits for the queued writes of other pages too, not just this one's.
ToolPage::~ToolPage()
{
    waitForWrites();
}

QString ToolPage::contentStyleSheet(int style)
{
    return style != 0
               ? QStringLiteral("QWidget{background-color:rgb(68,68,68);}QPushButton:hover{"
                                "background-color:#385ED5;color:#FFFFFF;}")
               : QStringLiteral("QWidget{background-color:#E6E6E6;}QPushButton:hover{"
                                "background-color:#385ED5;color:#FFFFFF;}");
}

QString ToolPage::arrowImage(int style, bool unfolded)
{
    // For example, style 1 and folded give the night folder plus left-arrow.png.
    return (style != 0 ? kNightDir : kDayDir)
           + (unfolded ? QStringLiteral("down-arrow.png") : QStringLiteral("left-arrow.png"));
}

// A key that was never stored reads as false, so a new page starts folded. A write still in the
// queue may not be seen; call waitForWrites() first where the latest state matters.
bool ToolPage::ReadIni(const QString &key)
{
    const bool value =
        ORVIK::GLOBAL::openCustomConfig()->value(kGroup + QLatin1Char('/') + key, false).toBool();
    qDebug() << "ReadIni " << value;
    return value;
}

void ToolPage::WriteIni(const QString &key, bool value)
{
    // The task holds copies of key and value and never touches the page. It opens its own store on
    // the worker thread, and destroying that store at the end of the task writes out the change.
    stateWriter().start([key, value] {
        std::unique_ptr<QSettings> store = ORVIK::GLOBAL::openCustomConfig();
        store->beginGroup(kGroup);
        store->setValue(key, value);
        store->endGroup();
    });
}

void ToolPage::waitForWrites()
{
    stateWriter().waitForDone();
}

void ToolPage::SetWindowsStyle(int style)
{
    m_contentArea->setStyleSheet(contentStyleSheet(style));
}

void ToolPage::addWidget(const QString &title, QWidget *widget, const QString &data)
{
    m_fold->setText(title);
    // The layout makes widget a child of m_contentArea, so the page owns it from here on.
    if (widget)
        m_contentLayout->addWidget(widget);
    // Content and key must be set before expand() or collapse(), which use both. Those calls also
    // write the state back, so a key that was missing is stored as false.
    m_content = widget;
    m_key = data;
    if (ReadIni(m_key))
        expand();
    else
        collapse();
}

void ToolPage::expand()
{
    if (m_content)
        m_content->show();
    m_unfolded = true;
    WriteIni(m_key, true);
    showArrow(true);
}

void ToolPage::collapse()
{
    if (m_content)
        m_content->hide();
    m_unfolded = false;
    WriteIni(m_key, false);
    showArrow(false);
}

void ToolPage::onPushButtonFoldClicked()
{
    if (m_unfolded)
        collapse();
    else
        expand();
}

void ToolPage::setIcon(const QIcon &icon)
{
    m_fold->setIcon(icon);
}

void ToolPage::showArrow(bool unfolded)
{
    // The theme is read from the settings at each call, so the arrow follows the stored theme and
    // not the style last given to SetWindowsStyle().
    m_indicatorImage = arrowImage(storedTheme(), unfolded);
    const QPixmap image(m_indicatorImage);
    // A picture that could not be loaded is passed on unscaled, since scaling a null pixmap only
    // logs a warning; the label is then empty.
    m_indicator->setPixmap(image.isNull() ? image
                                          : image.scaled(m_indicator->size(), Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
}
