/*
 * Builds the nosepiece dialog in code and moves the hole table between the microscope, m_table and
 * the two lists. The constructor fills the objective list from the settings, while the hole list
 * stays empty until setConfig() is given a table. A save edits a copy of m_table, sends it, reads
 * the table again and passes that to setConfig(), so the dialog ends up showing what was read back
 * and not what was sent. setId() has to come before either exchange, because both return at once
 * while the id is 0.
 */
#include "propertyexdlg.h"

#include "accessorymessage.h"
#include "airlinkrequest.h"
#include "component/dialogseam.h"
#include "q_link.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace ORVIK {
namespace PLUGIN {

namespace {

const char kObjectiveListKey[] = "measure/objective_list_new";

} // namespace

// The item data of these lists carries the working values: the hole number in obj_hole_num_comb,
// the magnification in obj_configtype_comb. The widgets belong to their Qt parent; the pointers
// here are only borrowed.
struct propertyexdlg::Form
{
    QComboBox *obj_hole_num_comb = nullptr;
    QComboBox *obj_configtype_comb = nullptr;
};

propertyexdlg::propertyexdlg(QWidget *parent) : QDialog(parent), m_form(new Form)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Hides QObject::tr, which would look texts up under the namespace-qualified class name; here
    // the context is the bare "propertyexdlg".
    const auto tr = [](const char *text) { return QCoreApplication::translate("propertyexdlg", text); };
    setObjectName(QStringLiteral("propertyexdlg"));
    resize(400, 300);
    setModal(true);
    setWindowTitle(tr("extend config"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    grid->addWidget(frame, 0, 0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 1, 0);

    // The frame has no layout: its children sit at fixed pixel positions, so a longer translation
    // gets no extra room.
    auto *holeLabel = new QLabel(tr("cur_type:"), frame);
    holeLabel->setObjectName(QStringLiteral("obj_hole_num_lable"));
    holeLabel->setGeometry(20, 19, 111, 31);
    m_form->obj_hole_num_comb = new QComboBox(frame);
    m_form->obj_hole_num_comb->setObjectName(QStringLiteral("obj_hole_num_comb"));
    m_form->obj_hole_num_comb->setFrame(false);
    m_form->obj_hole_num_comb->setGeometry(130, 20, 72, 28);
    auto *typeLabel = new QLabel(tr("select_type:"), frame);
    typeLabel->setObjectName(QStringLiteral("obj_configtype_lable"));
    typeLabel->setGeometry(20, 70, 91, 41);
    m_form->obj_configtype_comb = new QComboBox(frame);
    m_form->obj_configtype_comb->setObjectName(QStringLiteral("obj_configtype_comb"));
    m_form->obj_configtype_comb->setEditable(false);
    m_form->obj_configtype_comb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_form->obj_configtype_comb->setGeometry(130, 80, 72, 28);
    auto *save = new QPushButton(tr("save"), frame);
    save->setObjectName(QStringLiteral("btn_configtype"));
    save->setGeometry(240, 80, 101, 28);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected before the list is filled, so the slot already runs inside the constructor when
    // the first added item becomes current.
    connect(m_form->obj_configtype_comb, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &propertyexdlg::onChangeObjectiveType);
    connect(save, &QPushButton::clicked, this, &propertyexdlg::onClickSetupObjective);

    // The settings hold UTF-8 text.
    const QByteArray list = QSettings()
                                .value(QLatin1String(kObjectiveListKey),
                                       QString::fromUtf8(AccessoryMessage::defaultObjectives()))
                                .toString()
                                .toUtf8();
    m_form->obj_configtype_comb->clear();
    // The magnification travels as item data, so a save takes the number from there and never
    // parses the displayed name.
    for (const QPair<QString, double> &objective : AccessoryMessage::objectives(list))
        m_form->obj_configtype_comb->addItem(objective.first, objective.second);
}

propertyexdlg::~propertyexdlg()
{
    // Frees only the struct; the widgets go with the dialog as its children.
    delete m_form;
}

void propertyexdlg::setId(int id)
{
    m_id = id;
}

// Appends to table and never clears it, so a caller wanting just the current holes passes an empty
// array. On id 0, a failed exchange or a reply without a usable length, table stays as it was.
void propertyexdlg::GetObjectiveHole(QJsonArray &table)
{
    if (m_id == 0)
        return;
    QByteArray reply;
    if (AirlinkRequest::exchange(m_id, AccessoryMessage::carrier(AccessoryMessage::tableInquiry()), &reply)
        != Q_LINK_OK)
        return;
    const QJsonObject member = AirlinkRequest::replyMember(reply, QStringLiteral("comdmicx"));
    // A missing or non-numeric msg_len becomes 0 and is treated as "no table" below.
    const int length = member.value(QStringLiteral("msg_len")).toInt(0);
    if (length <= 0)
        return;
    for (const QJsonValue &hole : AccessoryMessage::readTable(member.value(QStringLiteral("msg_str")).toString(), length))
        table.append(hole);
}

void propertyexdlg::SetObjectiveHole(QJsonArray table)
{
    if (m_id == 0)
        return;
    QString message;
    QString why;
    // The whole message is built before anything is sent, so a refused table leaves the microscope
    // untouched and why holds the text for both the log and the message box.
    if (!AccessoryMessage::tableWrite(table, &message, &why)) {
        qWarning("propertyexdlg: the nosepiece table is not written: %s", qPrintable(why));
        ORVIK::UI::DialogSeam::messageBox(this, QMessageBox::Warning, windowTitle(), why);
        return;
    }
    qDebug() << "SetObjectiveHole" << message;
    AirlinkRequest::exchange(m_id, AccessoryMessage::carrier(message));
}

// Replaces m_table and rebuilds the hole list from it, one item per entry. An empty table
// therefore empties the list too.
void propertyexdlg::setConfig(const QJsonArray &table)
{
    m_form->obj_hole_num_comb->clear();
    m_table = table;
    qDebug() << "setConfig:" << QJsonDocument(m_table).toJson(QJsonDocument::Compact);
    for (const QJsonValue &entry : m_table) {
        const QJsonObject hole = entry.toObject();
        const int index = hole.value(QStringLiteral("hole")).toInt();
        const double magnification = hole.value(QStringLiteral("magnification")).toDouble();
        qDebug() << "propertyexdlg setConfig:" << index << magnification;
        // The text shows the magnification in up to six significant digits (4.0 appears as "4");
        // the hole number is kept as item data, so two holes with equal magnifications stay
        // distinguishable.
        m_form->obj_hole_num_comb->addItem(QString::number(magnification, 'g', 6), index);
    }
}

void propertyexdlg::onChangeObjectiveType(int) {}

void propertyexdlg::onClickSetupObjective()
{
    const double magnification = m_form->obj_configtype_comb->currentData().toDouble();
    const int hole = m_form->obj_hole_num_comb->currentData().toInt();
    qDebug() << "onClickSetupObjective1" << QJsonDocument(m_table).toJson(QJsonDocument::Compact);
    // Edits a copy: m_table changes only through setConfig() once the table has been read back.
    QJsonArray table = m_table;
    for (int i = 0; i < table.size(); ++i) {
        // at() yields a value, not a reference into the array, so the changed entry has to be put
        // back with replace(). With hole 2 and 40 chosen, {hole 2, magnification 10} becomes {hole
        // 2, magnification 40} and the other entries stay as they are.
        QJsonObject entry = table.at(i).toObject();
        if (entry.value(QStringLiteral("hole")).toInt() == hole) {
            entry.insert(QStringLiteral("magnification"), magnification);
            table.replace(i, entry);
            break;
        }
    }
    qDebug() << "onClickSetupObjective" << magnification << "," << hole
             << QJsonDocument(table).toJson(QJsonDocument::Compact);
    SetObjectiveHole(table);
    // Starts empty because GetObjectiveHole() appends. If the read fails it stays empty, and
    // setConfig() then clears the hole list and m_table.
    QJsonArray readBack;
    GetObjectiveHole(readBack);
    setConfig(readBack);
}

} // namespace PLUGIN
} // namespace ORVIK
