#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLCDNumber;
class QLabel;
class QTimer;
class QToolButton;
struct CameraDockHost;

// The "Capture and Record" page of the camera control dock: still capture,
// recording of the live view with a running time, and the open camera's
// preview and still resolution lists. Items read "%dX%d" (width X height);
// a text that does not split at "X" into two parts reads as 0 x 0 (a
// missing part reads 0). Disabled until a camera plays. GUI thread only.
class CaptureAndRecord : public QWidget
{
    Q_OBJECT

public:
    explicit CaptureAndRecord(QWidget *parent = nullptr);
    ~CaptureAndRecord() override;

    // Recording goes through host; without one nothing records.
    void setHost(std::shared_ptr<const CameraDockHost> host);

    // true: enables the page and fills both lists from the open camera,
    // selecting its current sizes without setting anything on it. false does
    // nothing.
    void UpdateResolutionLists(bool enable);
    // First preview and first still size, then cameraParameterChange.
    void ResetResolutions();

    // Parts of the current item texts.
    int previewWidth() const;
    int previewHeight() const;
    int captureWidth() const;
    int captureHeight() const;
    // Store one number of the remembered sizes, nothing else.
    void setPreviewWidth(int value) { m_previewSize.setWidth(value); }
    void setPreviewHeight(int value) { m_previewSize.setHeight(value); }
    void setCaptureWidth(int value) { m_captureSize.setWidth(value); }
    void setCaptureHeight(int value) { m_captureSize.setHeight(value); }
    // The sizes the camera last accepted (or the setters stored).
    QSize previewSize() const { return m_previewSize; }
    QSize captureSize() const { return m_captureSize; }

    bool isRecordChecked() const;
    void setRecordChecked(bool checked);
    bool isRecording() const { return m_recordTimer != nullptr; }
    int recordSeconds() const { return m_recordSeconds; }
    // The time display while this page does not record: text ("hh:mm:ss")
    // of a recording started elsewhere (F10) shows; empty hides it.
    void showOtherRecording(const QString &text);

    static QString sizeText(const QSize &size);
    static QSize parseSizeText(const QString &text);
    // The record button's style sheet of a window style (0 day, else night).
    static QString recordStyleSheet(int windowsStyle);
    // The record button while recording: blinkPhase 0 or 1.
    static QString recordBlinkStyleSheet(int windowsStyle, int blinkPhase);
    // The capture button's style sheet of a window style.
    static QString captureStyleSheet(int windowsStyle);

signals:
    void cameraParameterChange();

public slots:
    void OnResolutionChanged(QString text);
    void OnCaptureSizeChanged(QString text);
    void timerUpDate();
    void on_tb_capture_clicked();
    bool on_tb_record_clicked(bool checked);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildForm();
    void fillList(QComboBox *combo, const QList<QSize> &sizes, const QSize &current);
    void connectPreview(bool connectIt);
    void connectCapture(bool connectIt);
    void selectItem(QComboBox *combo, const QSize &size);
    static int windowsStyle();
    // Both buttons' normal looks; a picture that cannot be read leaves the
    // button's tool tip as its text.
    void applyButtonLooks(int windowsStyle);

    QToolButton *m_capture = nullptr;
    QToolButton *m_record = nullptr;
    QLCDNumber *m_lcd = nullptr;
    QLabel *m_previewLabel = nullptr;
    QComboBox *m_previewList = nullptr;
    QLabel *m_captureLabel = nullptr;
    QComboBox *m_captureList = nullptr;

    QSize m_previewSize = QSize(0, 0);
    QSize m_captureSize = QSize(0, 0);
    QTimer *m_recordTimer = nullptr;
    int m_blinkPhase = 0;
    int m_recordSeconds = 0;
    bool m_initialised = false;
    std::shared_ptr<const CameraDockHost> m_host;
};
