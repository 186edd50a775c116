/*
 * Sheds queued work in two stages chosen by the combined length of both queues: 20 records and 15
 * pictures make 35, which costs one picture at most, while 60 triggers the reset.
 */
#include "decoderbacklog.h"

#include "mediarecord.h"
#include "qlinkpicture.h"

#include <algorithm>

namespace qlink {

bool isKeyFrame(const MediaRecord *record)
{
    return record->mediaHeader[3] == 1;
}

static void dropOldestPicture(std::deque<Picture *> &pictures)
{
    if (pictures.size() > 1) {
        freePicture(pictures.front());
        pictures.pop_front();
    }
}

void controlBacklog(std::deque<MediaRecord *> &media, std::deque<Picture *> &pictures, bool &waitForKeyFrame)
{
    const std::size_t backlog = media.size() + pictures.size();
    if (backlog >= std::size_t(kResetBacklog)) {
        // The stable partition keeps the key frames in arrival order, so the front is still the
        // oldest when the loop below trims them.
        const auto firstDropped = std::stable_partition(media.begin(), media.end(), isKeyFrame);
        std::for_each(firstDropped, media.end(), releaseMediaRecord);
        media.erase(firstDropped, media.end());
        while (media.size() > std::size_t(kMediaKeptOnReset)) {
            releaseMediaRecord(media.front());
            media.pop_front();
        }
        dropOldestPicture(pictures);
        // Later frames may depend on records just released, so decoding has to resume at a key
        // frame.
        waitForKeyFrame = true;
    } else if (backlog >= std::size_t(kTrimBacklog)) {
        dropOldestPicture(pictures);
    }
}

} // namespace qlink
