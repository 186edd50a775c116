#pragma once

#include "ibackend.h"

#include <QMap>
#include <QString>

class QWidget;

// An in-process processing back end that answers every call with its
// neutral value: no viewer, no still kept, mouse events passed on, no
// widgets. Tests derive from it and override what they watch.
class StubBackEnd : public ORVIK::INTERFACES::IBackEnd
{
public:
    explicit StubBackEnd(const QString &name = QStringLiteral("Stub"))
        : m_name(name)
    {
    }
    QString GetName() override { return m_name; }
    bool NeedPluginViewer() override { return false; }
    void InputData(int, ORVIK::GENERAL::KxData *) override {}
    bool InputCapture(ORVIK::GENERAL::KxData *) override { return false; }
    bool MousePressEvent(ORVIK::INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseMoveEvent(ORVIK::INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseReleaseEvent(ORVIK::INTERFACES::IOverlayerManager *, int, int) override
    {
        return true;
    }
    void SetOverlayerManager(ORVIK::INTERFACES::IOverlayerManager *) override {}
    void OnOverlayerChanged(QString) override {}
    int Reserved10() override { return 0; }
    QWidget *GetToolBarWidget() override { return nullptr; }
    QMap<QString, QWidget *> GetParameters() override { return {}; }
    int Reserved13() override { return 0; }

private:
    QString m_name;
};
