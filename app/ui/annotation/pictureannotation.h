#pragma once

#include "annotationtool.h"
#include "rectangleannotation.h"

#include <QImage>

class QGraphicsRectItem;

// Places an image file in a rectangle drawn with two clicks (type 15). The
// second click asks for the file and commits whatever the dialog answers; a
// double click on a picture asks again and replaces its image.
class PictureAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    PictureAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~PictureAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void appendPoint(QPointF scenePos) override;

    // The image of a file, or a null image when it cannot be read or claims
    // more than 64 megapixels.
    static QImage readPicture(const QString &path);

private:
    // The file dialog; a chosen file becomes the item's image.
    void choosePicture(class PictureQtAnnotation *item);
    void removePreview();

    QGraphicsRectItem *m_previewRect = nullptr;
};

// A picture in the rectangle of its two corners (kept in click order), with
// the eight resize handles of the rectangle. Without an image the rectangle
// is drawn darkened; with one, the image at the picture opacity, stretched
// or, with keep picture aspect, scaled into the rectangle from its top left.
// Hit anywhere in the rectangle and its margin. No label. The image is not
// part of the annotation file.
class PictureQtAnnotation : public RectangleQtAnnotation
{
    Q_OBJECT

public:
    PictureQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                        float coordinateScale = 1.0f);

    QImage image() const;
    void setImage(const QImage &image);

    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    QImage m_image;
};
