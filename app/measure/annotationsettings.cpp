/*
 * Holds the start values and the single settings object, which is built on first use and shared by
 * reference.
 */
#include "annotationsettings.h"

AnnotationSettings::AnnotationSettings()
    : labelFont(QStringLiteral("Arial"), 10)
    , textColor(Qt::white)
    , lineColor(Qt::red)
    , lineWidth(3.0)
    , lineStyle(Qt::SolidLine)
    , decimals(2)
    , showLabels(true)
    , pictureOpacity(255)
    , keepPictureAspect(false)
    , selectionSensitivity(10.0f)
    , handleSize(3.0)
    , loadedAnnotationScale(-1.0)
{
}

AnnotationSettings &annotationSettings()
{
    static AnnotationSettings settings;
    return settings;
}

void resetAnnotationSettings()
{
    // Assigns into the same object, so references handed out earlier stay valid.
    annotationSettings() = AnnotationSettings();
}
