#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QDialog;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace ORVIK {
namespace UI {

// The "Measure" page of the left dock. It holds the optical state that turns
// image pixels into lengths (the objective and zoom-lens buttons, built from
// the calibration file, and the measuring scale derived from them, in
// micrometres per image pixel, kept by SettingsManager) and the palette of
// the 25 measuring tools, which select a SHAPE_TYPE on the current viewer
// through UIManager. GUI thread only.
class MeasurePanel : public QWidget
{
    Q_OBJECT

public:
    explicit MeasurePanel(QWidget *parent = nullptr);
    ~MeasurePanel() override;

    // Makes the calibration table dialog for one modal run (no parent); the
    // panel deletes it afterwards. Unset, or answering null, the table
    // button does nothing.
    using CalibrationTableFactory = std::function<QDialog *()>;
    static void setCalibrationTableFactory(CalibrationTableFactory factory);

    // Test hook: told the type of every tool selection the panel sends to
    // UIManager, in order.
    static void setToolObserver(std::function<void(int type)> observer);

    // Shows or hides the objective row and emits signal_setObjenble.
    void setObjectiveVisible(bool visible);
    // Rebuilds the zoom-lens buttons (the objective buttons stay).
    void initObjectives();
    // Chooses the calibration record for the checked objective and zoom lens
    // and sets the scale; pushes names and scale into the current viewer.
    void updateCalibration();
    // Enables every button of the selector and clicks the one named name.
    void ResetObjective(const QString &name);
    void ResetLensName(const QString &name);
    // Back to the select tool.
    void setShapeDrag();

    // State for the tab logic and tests.
    QToolButton *currentToolButton() const { return m_currentToolButton; }
    int currentToolType() const { return m_currentToolType; }
    QButtonGroup *objectiveGroup() const { return m_objectiveGroup; }
    QButtonGroup *zoomLensGroup() const { return m_zoomLensGroup; }
    QGridLayout *toolGrid() const { return m_toolGrid; }

signals:
    void signal_setObjenble(bool enable);

public slots:
    // Rebuilds both selectors: zoom lenses first, then objectives.
    void onLoadObjecRbtn();
    void onUpdateZoomLens();
    // Takes the checked objective and zoom lens into the settings, then
    // updateCalibration. The id is not used.
    void onChangeObjective(int id);
    // Checks and clicks the button named name and disables the others; false,
    // with every button unchecked and disabled, when none has that name.
    bool onObjectiveChanged(QString name);
    bool onLensNameChanged(QString name);
    // Clicks the objective button named after the camera's magnification.
    void OnGetMagnification(QString magnification);
    // After a shape was finished: select, then the current tool again.
    void onSetShapeType2Select();

    void onClickSelectButton(bool checked);
    void onClickLineButton(bool checked);
    void onClickAutoLineButton(bool checked);
    void onClickRectangleButton(bool checked);
    void onClickParallelGroupLineButton(bool checked);
    void onClickParallelLineButton(bool checked);
    void onClickThreePointCircle(bool checked);
    void onClickAngleButton(bool checked);
    void onClickCircleButton(bool checked);
    void onClickEllipseButton(bool checked);
    void onClickBrokenLineButton(bool checked);
    void onClickFreeLineButton(bool checked);
    void onClickNoPolygonButton(bool checked);
    void onClickBezierButton(bool checked);
    void onClickPolygonButton(bool checked);
    void onClickPenButton(bool checked);
    void onClickPicture(bool checked);
    void onClickFlagButton(bool checked);
    void onClickTextButton(bool checked);
    void on_centerDistance_button_clicked(bool checked);
    void on_concentriccircle_button_clicked(bool checked);
    void on_three_point_concentric_circle_clicked(bool checked);
    void on_three_cd_button_clicked(bool checked);
    void on_arrow_text_button_clicked(bool checked);
    void on_delete_button_clicked(bool checked);

    void onClickCalibration(bool checked);
    void onClickShowCalbrationButton(bool checked);
    void onClickCalbrationTable();
    void onObjectiveChanged1(QString name);

private:
    void buildForm();
    QToolButton *toolButton(const char *name) const;
    void chooseTool(const char *name, int type, bool checked);
    void selectTool(int type);
    static QPushButton *makeSelectorButton(const QString &text);
    static void clearSelector(QButtonGroup *group);
    bool selectByName(QButtonGroup *group, const QString &name);
    void removeAutoLineTool();
    // The name of the calibration in force next to "Calibration".
    void showCurrentCalibration();

    QToolButton *m_currentToolButton = nullptr;
    int m_currentToolType = 0;
    QGridLayout *m_objectiveLayout = nullptr;
    QButtonGroup *m_objectiveGroup = nullptr;
    QGridLayout *m_zoomLensLayout = nullptr;
    QButtonGroup *m_zoomLensGroup = nullptr;
    bool m_selectionRestored = false;
    QLabel *m_noObjectiveHint = nullptr;
    QLabel *m_currentCalibration = nullptr;

    QWidget *m_objectiveBox = nullptr;
    QWidget *m_zoomLensBox = nullptr;
    QLabel *m_zoomLensLabel = nullptr;
    QLabel *m_tableLabel = nullptr;
    QLabel *m_calibrationLabel = nullptr;
    QToolButton *m_tableButton = nullptr;
    QToolButton *m_calibrationButton = nullptr;
    QToolButton *m_addCalibrationButton = nullptr;
    QGridLayout *m_toolGrid = nullptr;
};

} // namespace UI
} // namespace ORVIK
