/*
 * Plays an image-processing plug-in whose behaviour is read once, at construction, from a JSON
 * file. Setup puts an action into the host's menu that emits doprocess, and Process then inverts
 * the picture into a copy or in place, or just logs the call. Widgets are made on first request
 * and held by QPointer, so the host may delete them before the destructor does.
 */
#include "fakeipp.h"

#include "kxdata.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <dlfcn.h>
#include <vector>

using ORVIK::GENERAL::KxData;

namespace {

// Exists for its address, which dladdr maps back to the library file that contains it.
void libraryAnchor() {}

QString ownLibraryPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

} // namespace

FakeIpp::FakeIpp()
{
    const QFileInfo self(ownLibraryPath());
    // A library named libsecond.so looks for libsecond.json first, so renamed copies in one folder
    // can each have their own settings.
    QString path = self.absolutePath() + QLatin1Char('/') + self.completeBaseName()
                   + QStringLiteral(".json");
    if (!QFile::exists(path))
        path = self.absolutePath() + QStringLiteral("/fakeipp.json");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        m_config = QJsonDocument::fromJson(file.readAll()).object();
    // The current values are passed as fallbacks, so a missing file or key leaves the defaults in
    // place.
    m_name = m_config.value(QStringLiteral("name")).toString(m_name);
    m_mode = m_config.value(QStringLiteral("mode")).toString(m_mode);
}

FakeIpp::~FakeIpp()
{
    delete m_action.data();
    delete m_panel.data();
    delete m_toolBarWidget.data();
}

QString FakeIpp::GetName()
{
    return m_name;
}

KxData *FakeIpp::Process(KxData *image, QList<QRect> rois)
{
    m_calls << QStringLiteral("Process %1 rois=%2")
                   .arg(image ? QStringLiteral("%1x%2").arg(image->m_width).arg(image->m_height)
                              : QStringLiteral("null"))
                   .arg(rois.size());
    if (!image)
        return nullptr;
    const size_t bytes = size_t(image->m_width) * size_t(image->m_height)
                         * size_t(KxData::BytesPerPixel(image->m_type));
    if (m_mode == QLatin1String("new")) {
        auto *result = new KxData(*image);
        unsigned char *data = result->GetData();
        for (size_t i = 0; data && i < bytes; ++i)
            data[i] = static_cast<unsigned char>(255 - data[i]);
        return result;
    }
    // The result stays in the input image, so this mode also ends in the null return below.
    if (m_mode == QLatin1String("inplace") && image->m_data) {
        std::vector<unsigned char> inverted(image->m_data, image->m_data + bytes);
        for (unsigned char &value : inverted)
            value = static_cast<unsigned char>(255 - value);
        image->SetProcessedData(inverted.data(), unsigned(inverted.size()));
    }
    return nullptr;
}

void FakeIpp::Setup(QWidget *host)
{
    m_calls << QStringLiteral("Setup %1").arg(host ? host->metaObject()->className()
                                                   : "null");
    auto *menu = qobject_cast<QMenu *>(host);
    // A null host or one that is not a menu is logged but gets no action.
    if (!menu)
        return;
    m_action = menu->addAction(m_config.value(QStringLiteral("action")).toString(m_name));
    connect(m_action.data(), &QAction::triggered, this, [this] { emit signalAgent.doprocess(this); });
}

QWidget *FakeIpp::GetToolBarWidget()
{
    if (!m_toolBarWidget) {
        auto *button = new QToolButton;
        button->setObjectName(m_name + QStringLiteral(" tool"));
        button->setText(m_name);
        m_toolBarWidget = button;
    }
    return m_toolBarWidget.data();
}

QMap<QString, QWidget *> FakeIpp::GetPanels()
{
    if (!m_panel) {
        m_panel = new QWidget;
        m_panel->setObjectName(m_config.value(QStringLiteral("panel")).toString(QStringLiteral("FakeIppPanel")));
    }
    return {{m_config.value(QStringLiteral("panelTitle")).toString(m_name + QStringLiteral(" Panel")),
             m_panel.data()}};
}

void FakeIpp::requestProcess(bool null)
{
    emit signalAgent.doprocess(null ? nullptr : this);
}
