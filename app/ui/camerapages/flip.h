#pragma once

#include <QWidget>

class QCheckBox;

// The "Flip" page of the camera control dock: vertical flip ("Vertical") and
// horizontal mirror ("Horizontal") of the open camera. The two stored states
// survive stopping the live view and are re-applied at every start.
class Flip : public QWidget
{
    Q_OBJECT

public:
    explicit Flip(QWidget *parent = nullptr);
    ~Flip() override;

    // true: enables the page and re-applies both states to the boxes and the
    // camera; false: disables the page.
    void SetPlaying(bool playing);
    // Store the state and check the box when non-zero; no camera call, no
    // signal.
    void SetFlipChecked(int value);
    void SetMirrorChecked(int value);
    int GetFlip() const;
    int GetMirror() const;
    // Both boxes unchecked, both states 0; no camera call, no signal.
    void ResetDefault();

signals:
    void cameraParameterChange();

public slots:
    void OnFlip(bool checked);
    void OnMirror(bool checked);

private:
    QCheckBox *m_flipBox = nullptr;
    QCheckBox *m_mirrorBox = nullptr;
    int m_flip = 0;
    int m_mirror = 0;
};
