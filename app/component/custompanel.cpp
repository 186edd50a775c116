/*
 * Offers the button commands as items to double-click or drag. Clicking a group refills the
 * right-hand list from kGroups through createCommandItem, which packs what is needed to add a
 * button into the item's data roles. A double-click unpacks those roles into SignalAddAction; the
 * panel itself changes no tool bar. The window can be closed and shown again, and showOverOwner
 * positions it only the first time.
 */
#include "custompanel.h"

#include "exlistwidget.h"
#include "toolbaractiontable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace ORVIK {
namespace GLOBAL {

namespace {

struct CommandGroup
{
    // Kept untranslated; panelText translates it where it is shown or compared.
    const char *type;
    QList<int> ids;
};

const CommandGroup kGroups[] = {
    {QT_TRANSLATE_NOOP("CustomPanel", "camera"), {2, 3, 4, 5, 19, kBroadcastCommand}},
    {QT_TRANSLATE_NOOP("CustomPanel", "view"), {6, 7, 8, 9, 10, 11, 12, 13, 18}},
    {QT_TRANSLATE_NOOP("CustomPanel", "file"), {14}},
    {QT_TRANSLATE_NOOP("CustomPanel", "layout"), {15, 16, 17}},
};

// The panel's texts are translated in the context "CustomPanel".
QString panelText(const char *text)
{
    return QCoreApplication::translate("CustomPanel", text);
}

} // namespace

CustomPanel::CustomPanel(QWidget *parent)
    : QWidget(parent)
    , m_types(nullptr)
    , m_commands(nullptr)
    , m_hint(nullptr)
    , m_hint2(nullptr)
{
    setObjectName(QStringLiteral("CustomPanel"));
    resize(541, 390);
    setStyleSheet(QStringLiteral("font: 12pt \"微软雅黑\";"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setContentsMargins(11, 11, 11, 11);

    auto *lists = new QWidget(this);
    lists->setObjectName(QStringLiteral("widget"));
    auto *columns = new QHBoxLayout(lists);
    columns->setObjectName(QStringLiteral("horizontalLayout"));
    columns->setContentsMargins(0, 0, 0, 0);

    auto *typeColumn = new QWidget(lists);
    typeColumn->setObjectName(QStringLiteral("widget_type"));
    auto *typeLayout = new QVBoxLayout(typeColumn);
    typeLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *typeLabel = new QLabel(typeColumn);
    typeLabel->setObjectName(QStringLiteral("label_type"));
    m_types = new QListWidget(typeColumn);
    m_types->setObjectName(QStringLiteral("listWidget_type"));
    typeLayout->addWidget(typeLabel);
    typeLayout->addWidget(m_types);

    auto *commandColumn = new QWidget(lists);
    commandColumn->setObjectName(QStringLiteral("widget_command"));
    auto *commandLayout = new QVBoxLayout(commandColumn);
    commandLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *commandLabel = new QLabel(commandColumn);
    commandLabel->setObjectName(QStringLiteral("label_command"));
    m_commands = new ExListWidget(commandColumn);
    m_commands->setObjectName(QStringLiteral("listWidget_command"));
    commandLayout->addWidget(commandLabel);
    commandLayout->addWidget(m_commands);

    columns->addWidget(typeColumn);
    columns->addWidget(commandColumn);
    layout->addWidget(lists);

    auto *hints = new QWidget(this);
    hints->setObjectName(QStringLiteral("widget_2"));
    hints->setMinimumHeight(100);
    auto *hintLayout = new QVBoxLayout(hints);
    hintLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    m_hint = new QLabel(hints);
    m_hint->setObjectName(QStringLiteral("label"));
    m_hint->setMinimumSize(0, 0);
    m_hint2 = new QLabel(hints);
    m_hint2->setObjectName(QStringLiteral("label_2"));
    m_hint2->setMinimumSize(0, 0);
    hintLayout->addWidget(m_hint);
    hintLayout->addWidget(m_hint2);
    layout->addWidget(hints);
    // The preferred size policy lets this spacer shrink, so it gives up height when the panel is
    // small.
    layout->addItem(new QSpacerItem(20, 101, QSizePolicy::Minimum, QSizePolicy::Preferred));

    setWindowTitle(panelText("Custom"));
    typeLabel->setText(panelText("Type"));
    commandLabel->setText(panelText("Command"));

    connect(m_types, &QListWidget::itemClicked, this, &CustomPanel::onListTypeItemClicked);
    connect(m_commands, &QListWidget::itemDoubleClicked, this,
            &CustomPanel::onCommandTypeItemDoubleClicked);
    m_hint->setText(panelText("Drag the command to the toolbar or doubleClick the command to add the button"));
    m_hint2->setText(panelText("Please drag the button outside the toolbar to delete the button"));
    for (const CommandGroup &group : kGroups)
        m_types->addItem(panelText(group.type));
    // No group has been clicked yet, so the right side starts with the commands of the first one.
    for (int id : kGroups[0].ids)
        m_commands->addItem(createCommandItem(id));
}

CustomPanel::~CustomPanel() = default;

void CustomPanel::showOverOwner()
{
    if (!m_placed) {
        // Laid out first: the panel's size is known only then.
        ensurePolished();
        // Width and height are taken separately: each keeps its current value unless the size hint
        // asks for more.
        resize(size().expandedTo(sizeHint()));
        if (QWidget *owner = parentWidget()) {
            const QRect frame = owner->window()->frameGeometry();
            // For a 541 x 390 panel this is 270 pixels left of and 195 above the centre of the
            // owner's frame.
            move(frame.center() - QPoint(width() / 2, height() / 2));
        }
        m_placed = true;
    }
    // show() alone would not bring forward a panel that is already open behind another window.
    show();
    raise();
    activateWindow();
}

void CustomPanel::keyPressEvent(QKeyEvent *event)
{
    // The exact modifier test leaves combinations such as Shift+Escape to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The constructor sets no delete-on-close attribute, so closing hides the panel and
        // showOverOwner can show it again.
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The new item belongs to no list yet: the caller owns it until addItem hands it to a list.
QListWidgetItem *CustomPanel::createCommandItem(int id)
{
    const QString icon = toolbarIconPath(id);
    const QString text = toolbarCommandText(id);
    auto *item = new QListWidgetItem(QIcon(icon), text);
    item->setData(Qt::UserRole, icon);
    item->setData(Qt::UserRole + 1, text);
    item->setData(Qt::UserRole + 2, id);
    // The range test has to come before the table lookup; an id outside the table counts as not
    // checkable.
    item->setData(Qt::UserRole + 3,
                  id >= 0 && id < kToolbarCommandCount && ToolbarActionTable[size_t(id)].checkable);
    return item;
}

QList<int> CustomPanel::groupCommands(const QString &type)
{
    for (const CommandGroup &group : kGroups) {
        if (type == QLatin1String(group.type))
            return group.ids;
    }
    return {};
}

void CustomPanel::onListTypeItemClicked(QListWidgetItem *item)
{
    // clear() deletes the old items, so a pointer to one must not be kept past a click on a group.
    m_commands->clear();
    if (!item)
        return;
    for (const CommandGroup &group : kGroups) {
        // Group items hold only their translated text, so the group is found by translating each
        // name again.
        if (item->text() == panelText(group.type)) {
            for (int id : group.ids)
                m_commands->addItem(createCommandItem(id));
            return;
        }
    }
}

void CustomPanel::onCommandTypeItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // The role offsets must match those written in createCommandItem.
    emit SignalAddAction(item->data(Qt::UserRole + 2).toInt(),
                         item->data(Qt::UserRole).toString(),
                         item->data(Qt::UserRole + 1).toString(),
                         item->data(Qt::UserRole + 3).toBool());
}

} // namespace GLOBAL
} // namespace ORVIK
