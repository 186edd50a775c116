#pragma once

#include "iprocess.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;

// A test image-processing plug-in (IProcess), configured by
// <library base name>.json beside it (else fakeipp.json; see README.md): a
// panel, a tool-bar widget and an action in the host's "Image" menu that
// emits doprocess(this). Process returns a new image, works in place or
// returns null, by "mode"; calls are logged.
class FakeIpp : public QObject, public ORVIK::INTERFACES::IProcess
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.IPPInterface")
    Q_INTERFACES(ORVIK::INTERFACES::IProcess)

public:
    FakeIpp();
    ~FakeIpp() override;

    QString GetName() override;
    ORVIK::GENERAL::KxData *Process(ORVIK::GENERAL::KxData *image, QList<QRect> rois) override;
    void Setup(QWidget *host) override;
    QWidget *GetToolBarWidget() override;
    QMap<QString, QWidget *> GetPanels() override;

    Q_INVOKABLE QStringList calls() const { return m_calls; }
    // As the "Image" action does; null asks with a null object.
    Q_INVOKABLE void requestProcess(bool null);
    Q_INVOKABLE void setMode(const QString &mode) { m_mode = mode; }

private:
    QJsonObject m_config;
    QString m_name = QStringLiteral("Fake IPP");
    QString m_mode = QStringLiteral("new");
    QStringList m_calls;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_toolBarWidget;
    QPointer<QAction> m_action;
};
