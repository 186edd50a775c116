/*
 * Supplies the report's column titles and unit names: Chinese from the tables for language 0,
 * otherwise the English text, which for titles passes through the translator. The order of
 * kHeaders matters, because ExcelReport::fill picks titles by position.
 */
#include "reportlabels.h"

#include <QCoreApplication>

namespace {

struct Label
{
    const char *english;
    const char *chinese;
};

// QT_TRANSLATE_NOOP only marks the text for extraction; tableHeaders translates it when called, so
// the current translator applies.
const Label kHeaders[] = {
    {QT_TRANSLATE_NOOP("Report", "Name"), "名称"},      {QT_TRANSLATE_NOOP("Report", "Type"), "类型"},
    {QT_TRANSLATE_NOOP("Report", "Perimeter"), "周长"}, {QT_TRANSLATE_NOOP("Report", "Area"), "面积"},
    {QT_TRANSLATE_NOOP("Report", "Radius"), "半径"},    {QT_TRANSLATE_NOOP("Report", "Diameter"), "直径"},
    {QT_TRANSLATE_NOOP("Report", "Height"), "高度"},    {QT_TRANSLATE_NOOP("Report", "Width"), "宽度"},
    {QT_TRANSLATE_NOOP("Report", "Length"), "长度"},    {QT_TRANSLATE_NOOP("Report", "Distance"), "距离"},
    {QT_TRANSLATE_NOOP("Report", "Angle"), "角度"},     {QT_TRANSLATE_NOOP("Report", "pix"), "像素"},
};

const Label kUnits[] = {
    {"pixel", "像素"}, {"cm", "厘米"}, {"mm", "毫米"}, {"micron", "微米"}, {"inch", "英寸"},
};

} // namespace

namespace ReportLabels {

QStringList tableHeaders(int language)
{
    QStringList headers;
    for (const Label &label : kHeaders) {
        headers << (language == 0 ? QString::fromUtf8(label.chinese)
                                  : QCoreApplication::translate("Report", label.english));
    }
    return headers;
}

QString unitName(const QString &unit, int language)
{
    if (language != 0)
        return unit;
    // The match is exact and case-sensitive: "mm" gives "毫米", while "MM" or an unlisted unit comes
    // back unchanged.
    for (const Label &label : kUnits) {
        if (unit == QLatin1String(label.english))
            return QString::fromUtf8(label.chinese);
    }
    return unit;
}

} // namespace ReportLabels
