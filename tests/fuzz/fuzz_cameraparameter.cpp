// Camera parameter files: reading sorts every file into one content kind,
// holds an object only for Object, and writes nothing; a rewrite after
// foreign text keeps the old bytes as ".bak" first.

#include "fuzzkit.h"

#include "cameraparameterfile.h"

#include <QJsonDocument>
#include <QJsonObject>

void writeSeeds(const QDir &seeds)
{
    // Whole numbers, a fraction, a boolean and non-ASCII text give the fuzzer each of these value
    // forms to mutate.
    const QJsonObject gen{{"expose", 120}, {"gain", 3}, {"gamma", 50}, {"auto_expose", true},
                          {"wb_r", 1.25}, {"name", QString::fromUtf8("白平衡")}};
    CameraParameterFile file(seeds.filePath(QStringLiteral("cameraparameter")));
    TV_FUZZ_CHECK(CameraParameterFile::isWritten(file.write(QJsonObject{{"gen", gen}, {"mine", gen}})));
    CameraParameterFile fluo(seeds.filePath(QStringLiteral("fluo_cameraparameter")));
    TV_FUZZ_CHECK(CameraParameterFile::isWritten(fluo.write(QJsonObject{{"fluo", QJsonObject{{"expose", 5}}}})));
    // Valid JSON whose top level is an array, to reach the case of text that parses but is not an
    // object.
    TvFuzz::writeSeed(seeds, QStringLiteral("array"), QByteArray("[{\"expose\": 1}]"));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    // The rewrite at the end can leave a ".bak" behind, which would fail the next input's check of
    // the folder's files.
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput(QStringLiteral("cameraparameter"), data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    CameraParameterFile file(path);
    const CameraParameterFile::Content content = file.read();
    switch (content) {
    case CameraParameterFile::Content::Empty:
        // Empty is accepted only for zero bytes; a file of blanks alone must get another kind.
        TV_FUZZ_CHECK(size == 0 && file.root().isEmpty());
        break;
    case CameraParameterFile::Content::Object:
        TV_FUZZ_CHECK(QJsonDocument::fromJson(before).isObject());
        break;
    case CameraParameterFile::Content::ParseError:
    case CameraParameterFile::Content::NotObject:
        TV_FUZZ_CHECK(file.hasForeignText() && file.root().isEmpty());
        break;
    case CameraParameterFile::Content::Unreadable:
        // The file was written and read back just above, so failing to open it counts as an error.
        TV_FUZZ_CHECK(false);
        break;
    }
    // These two checks must come before the write below, which changes the file and may add a
    // backup.
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QStringLiteral("cameraparameter")});

    // Rewriting keeps foreign text whole.
    const CameraParameterFile::WriteResult written = file.write(QJsonObject{{"gen", QJsonObject{{"expose", 1}}}});
    TV_FUZZ_CHECK(CameraParameterFile::isWritten(written));
    // An input of [1] is NotObject, so after the write the backup must hold exactly those three
    // bytes. Empty and Object contents carry no such demand.
    if (content == CameraParameterFile::Content::ParseError || content == CameraParameterFile::Content::NotObject)
        TV_FUZZ_CHECK(TvFuzz::readBytes(file.backupPath()) == before);
}

TV_FUZZ_TARGET
