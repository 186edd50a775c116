/*
 * Fills the about box once, at construction: the product text as HTML, the version line, and a
 * revision line that is set but hidden. The FFmpeg device types are logged on the way and do not
 * affect what is shown.
 */
#include "aboutdialog.h"

#include "aboutbuildinfo.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTextEdit>

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace ORVIK {
namespace UI {

namespace {

// FFmpeg's iterator takes the previous type and returns the next. AV_HWDEVICE_TYPE_NONE both
// starts the walk and marks its end.
void logHardwareDeviceTypes()
{
    AVHWDeviceType type = AV_HWDEVICE_TYPE_NONE;
    while ((type = av_hwdevice_iterate_types(type)) != AV_HWDEVICE_TYPE_NONE)
        qDebug().noquote() << av_hwdevice_get_type_name(type);
}

QString productText()
{
    // Sized to fit the fixed box without scrolling.
    const QString line = QStringLiteral("<p style=\"margin:0; font-size:%1pt;\">%2</p>");
    // The size replaces %1 first and the text goes in last, so a percent sign in the text is not
    // taken for a placeholder. The text is escaped before the bold tags are added, which keeps the
    // tags working as markup.
    QString html = line.arg(14).arg(QStringLiteral("<b>%1</b>").arg(
        AboutDialog::tr("Microscope Image Analysis Software").toHtmlEscaped()));
    for (const char *text : {TV_MAKER_NAME, TV_MAKER_ADDRESS, TV_MAKER_WEB}) {
        const QString value = QString::fromUtf8(text);
        // An empty maker entry adds no paragraph, so it leaves no blank line.
        if (!value.isEmpty())
            html += line.arg(11).arg(value.toHtmlEscaped());
    }
    return html;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    logHardwareDeviceTypes();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    setObjectName(QStringLiteral("AboutDialog"));
    resize(400, 200);
    setStyleSheet(QStringLiteral("font: 12pt \"\u9ed1\u4f53\";"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(tr("About"));
    setWhatsThis(tr("About This Software"));
    auto *grid = new QGridLayout(this);
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("textEdit"));
    m_text->setStyleSheet(QStringLiteral("font: 75 18pt \"Microsoft YaHei UI\";"));
    // Selection by mouse is the one interaction left on, which also makes the text read-only.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setHtml(productText());
    m_version = new QLineEdit(this);
    m_version->setObjectName(QStringLiteral("lineEdit"));
    m_version->setReadOnly(true);
    m_revision = new QLineEdit(this);
    m_revision->setObjectName(QStringLiteral("lineEdit_Revision"));
    m_revision->setReadOnly(true);
    m_revision->setFixedHeight(m_revision->sizeHint().height());
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    // OK is the sole button, so there is no rejected signal to connect.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(m_text, 0, 0);
    grid->addWidget(m_version, 1, 0);
    grid->addWidget(m_revision, 2, 0);
    grid->addWidget(m_buttons, 3, 0);

    m_version->setText(versionText());
    m_revision->setText(tr("From Revision:") + QStringLiteral(TV_SOURCE_REVISION));
    // Hidden after its text is set, so the revision can still be read from the widget by its
    // object name.
    m_revision->hide();
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::versionText()
{
    // The label is translated; the number is a literal and stays the same in every language.
    return tr("Version: Release ") + QStringLiteral("3.2.1.20240108");
}

} // namespace UI
} // namespace ORVIK
