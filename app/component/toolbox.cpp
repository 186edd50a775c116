/*
 * Stacks foldable pages in a scroll area and finds them again by key or by the widget they hold.
 * The layout sets the order on screen, while m_pages, sorted by key, serves lookups and theme
 * changes. Removing a page only hides it, so adding the same widget again brings it back in its
 * old place.
 */
#include "toolbox.h"

#include "toolpage.h"

#include <QScrollArea>
#include <QVBoxLayout>

ToolBox::ToolBox(QWidget *parent)
    : QWidget(parent)
    , m_scroll(nullptr)
    , m_pageLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("ToolBox"));
    resize(193, 375);
    setWindowTitle(tr("Form"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(3);
    layout->setContentsMargins(20, 0, 20, 10);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll);

    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(2);
    auto *contents = new QWidget;
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    // Pages go into their own nested layout, so its count covers pages only and the stretch after
    // it takes the spare height below the last page.
    contentsLayout->addLayout(m_pageLayout);
    contentsLayout->addStretch(1);
    m_scroll->setWidget(contents);
}

ToolBox::~ToolBox() = default;

void ToolBox::addWidget(int index, const QString &title, QWidget *widget, const QString &key)
{
    for (ToolPage *existing : qAsConst(m_pages)) {
        // Without the null test, a null widget would match an earlier page that has no content.
        if (widget && existing->contentWidget() == widget) {
            existing->show();
            return;
        }
    }
    auto *page = new ToolPage(this);
    page->addWidget(title, widget, key);
    // With two pages, index 2 appends as it stands, while 5 is turned into -1, which the layout
    // also takes as append.
    m_pageLayout->insertWidget(index > m_pageLayout->count() ? -1 : index, page);
    m_pages.insert(key, page);
}

void ToolBox::removeWidget(QWidget *widget)
{
    for (ToolPage *page : qAsConst(m_pages)) {
        if (page->contentWidget() == widget) {
            page->hide();
            return;
        }
    }
}

void ToolBox::expandPage(const QString &key, bool expand)
{
    ToolPage *page = m_pages.value(key);
    if (!page)
        return;
    if (expand)
        page->expand();
    else
        page->collapse();
}

void ToolBox::SetWindowsStyle(int style)
{
    for (ToolPage *page : qAsConst(m_pages))
        page->SetWindowsStyle(style);
}
