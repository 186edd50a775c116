#pragma once

#include "repository.h"

// The annotation file: one JSON object {"Groups": [...], "Scale": number,
// "Shapes": [...]}, keys sorted, indented, UTF-8, numbers in their shortest
// exact form. Group entries: "Color" ("#rrggbb"), "Name", "PartOfGroup" (the
// parent's name or "None"). Annotation entries: "Color", "Coordinates" (x0,
// y0, x1, y1, ... times the factors), "Name", "PartOfGroup", "Type",
// "TypeString", and "Variant" (the typed text, a string) for the text and
// arrow-with-text annotations (types 13 and 39) only. "Scale" is
// the calibration (micrometres per pixel) at the time of writing.
//
// The file is untrusted: wrong JSON types read as defaults, a file that
// exists but does not load fails the load and is kept as "<file>.bak" before
// a save replaces it.
class JsonRepository : public Repository
{
public:
    // Larger files are refused as damaged.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    explicit JsonRepository(std::shared_ptr<AnnotationList> list);
    ~JsonRepository() override;

    // Atomic: the old file stays unless the whole new one is written. An
    // existing file that does not load is first kept as path + ".bak" (see
    // backupPath); when that copy fails nothing is written. false without a
    // list or when the file cannot be written.
    bool save(double sx, double sy) override;
    void toJson(QJsonObject &out, double sx, double sy) const override;
    // A missing file loads as an empty set (true, loaded scale -1). A file
    // that exists but cannot be read, is too large, does not parse, is not an
    // object or is rejected by load(object) fails with an empty list.
    bool read() override;

    using Repository::load;
    // Replaces the list's content by the object's, points scaled by sx and sy,
    // and sets the loaded annotation scale ("Scale" when it is a positive
    // number, else -1). An annotation naming a group that "Groups" does not
    // define fails the whole load with an empty list; a group naming a parent
    // that does not exist, or one that would make a cycle, stays at top level.
    bool load(const QJsonObject &object, double sx, double sy);

    // The annotation file beside an image: its folder, "/", its complete base
    // name and ".json" (a.b.png -> a.b.json). Images that differ only in their
    // extension share one file.
    static QString fileForImage(const QString &imagePath);
};
