#pragma once

#include <QPointF>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTreeWidget;

// The annotation panel of one viewer tab: the tree of groups and annotations
// and the measurement area with the "Intensity" table (grey-level statistics
// under a rectangle) and the "Geometry" table (values of the selected
// annotation). It computes nothing: the manager picks a table mode and writes
// the value texts. GUI thread only.
class AnnotationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AnnotationWidget(QWidget *parent = nullptr);
    ~AnnotationWidget() override;

    QTreeWidget *treeWidget() const;
    QTableWidget *intensityTable() const;
    QTableWidget *geometryTable() const;
    // The measurement area below the tree.
    QWidget *measurementArea() const;

    // Table modes: each empties "Geometry" (its row count stays) and writes
    // its row labels; only the rectangle mode shows "Intensity".
    void showLengthTable();
    void showPolygonTable();
    void showCircleTable();
    void showEllipseTable();
    void showRectangleTable();
    void showAngleTable();
    // Both columns are the caller's.
    void showValueTable();
    void hideValueTable();
    void showPanel();
    // Empties "Geometry" and the values of "Intensity".
    void resetValueTable();

    // Value column of "Geometry": row 0; rows 0 and 1.
    void setAngleValue(const QString &value);
    void setLengthValue(const QString &first, const QString &second);
    // One row per text labelled "Length n", at least 5 rows.
    void setLengthValues(const QStringList &values);
    // Row 0 the centre "(x,y)" with "ganeral/decimal_digits" decimals, rows 1-4
    // the texts.
    void setCircleValues(const QPointF &center, const QString &first, const QString &second,
                         const QString &third, const QString &fourth);
    void setRectangleValues(const QString &width, const QString &height,
                            const QString &perimeter, const QString &area);
    // "Intensity": average, minimum, maximum, standard deviation.
    void setRegionValues(const QString &average, const QString &minimum,
                         const QString &maximum, const QString &deviation);

signals:
    void clearAnnotationsClicked();
    void loadAnnotationsClicked();
    void addGroupClicked();
    void saveAnnotationsClicked();
    void optionClicked();

private:
    void setIntensityShown(bool shown);
    void setGeometryShown(bool shown);
    void setGeometryLabels(const QStringList &labels);
    void setValue(QTableWidget *table, int row, const QString &text);

    QTreeWidget *m_tree;
    QWidget *m_area;
    QLabel *m_intensityLabel;
    QTableWidget *m_intensity;
    QLabel *m_geometryLabel;
    QTableWidget *m_geometry;
};
