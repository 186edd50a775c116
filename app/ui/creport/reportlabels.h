#pragma once

#include <QString>
#include <QStringList>

// Texts the fillers write into a report beside the template's own labels, in
// the report's language: language 0 fills the Chinese template, so its texts
// are Chinese; any other language gets the "Report" context's translations
// (English by default).
namespace ReportLabels {

// The twelve column headers of the Word table: "Name", "Type", "Perimeter",
// "Area", "Radius", "Diameter", "Height", "Width", "Length", "Distance",
// "Angle", "pix". The Excel table uses the second to the eleventh.
QStringList tableHeaders(int language);

// The unit name handed to the dialog ("pixel", "cm", "mm", "micron", "inch")
// in the report's language; other names stay as they are.
QString unitName(const QString &unit, int language);

} // namespace ReportLabels
