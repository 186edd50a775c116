/*
 * Derives a picture format code from JSON text, starting from the separate-plane YUV420P default
 * and replacing it only when a known name is found.
 */
#include "decoderoptions.h"

#include "qlinkpicture.h"

#include <cjson/cJSON.h>

#include <strings.h>

namespace qlink {

namespace {

struct FormatName {
    const char *name;
    int code;
};

constexpr FormatName kFormatNames[] = {
    {"ARGB8888", kPictureArgb8888}, {"RGB888", kPictureRgb888},     {"YUV420P_SEPARATE", kPictureYuv420pSeparate},
    {"ABGR8888", kPictureAbgr8888}, {"BGR888", kPictureBgr888},     {"RGBA8888", kPictureRgba8888},
    {"BGRA8888", kPictureBgra8888},
};

// Spaces and control characters skipped before the text is parsed.
constexpr int kLeadingSkipMax = 32;

} // namespace

int pictureFormatFromOptions(const char *options)
{
    if (!options)
        return kPictureYuv420pSeparate;
    // The unsigned cast keeps bytes from 0x80 up from looking negative and being skipped as
    // control characters.
    for (int i = 0; i < kLeadingSkipMax && *options && static_cast<unsigned char>(*options) <= 0x20; ++i)
        ++options;
    cJSON *root = cJSON_Parse(options);
    if (!root)
        return kPictureYuv420pSeparate;
    int code = kPictureYuv420pSeparate;
    // An array also has child items, so the type is checked before walking members.
    if (cJSON_IsObject(root)) {
        for (const cJSON *member = root->child; member; member = member->next) {
            if (!member->string || strcasecmp(member->string, "pix_fmt") != 0)
                continue;
            if (cJSON_IsString(member) && member->valuestring) {
                for (const FormatName &format : kFormatNames) {
                    if (strcasecmp(member->valuestring, format.name) == 0) {
                        code = format.code;
                        break;
                    }
                }
            }
            // The first match decides even when its value is unknown:
            // {"pix_fmt":"x","PIX_FMT":"RGB888"} still gives the default.
            break;
        }
    }
    // Frees the member strings too; code is a plain number and stays valid.
    cJSON_Delete(root);
    return code;
}

} // namespace qlink
