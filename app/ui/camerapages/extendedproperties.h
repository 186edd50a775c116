#pragma once

#include <QWidget>

class QPushButton;

// The "Extended Properties" page of the camera control dock: opens the open
// camera plug-in's own property dialog.
class ExtendedProperties : public QWidget
{
    Q_OBJECT

public:
    explicit ExtendedProperties(QWidget *parent = nullptr);
    ~ExtendedProperties() override;

    // Enables the page when true; false leaves it as it is.
    void EnableOnPlay(bool enable);

public slots:
    void OnShowProperty();

private:
    QPushButton *m_propertyButton = nullptr;
};
