#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class QAction;
class QWidget;

namespace ORVIK {
namespace INTERFACES {

// The user-interface side of a processing plug-in. GUI thread.
class IUI
{
public:
    virtual ~IUI() = default;
    // 0 day, 1 night; other values are ignored.
    virtual void SetWindowStyle(int style) = 0;
    // The entries of the plug-in's menu, in menu order; owned by the plug-in.
    virtual QVector<QAction *> GetActions() { return {}; }
    virtual QString GetTitle() { return QString(); }
    virtual void SetParentWidget(QWidget *mainWindow) { Q_UNUSED(mainWindow); }
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_UI_INTERFACE_IID "Orvik.Plugin.UIInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IUI, ORVIK_UI_INTERFACE_IID)
