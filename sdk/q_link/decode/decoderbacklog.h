#pragma once

// Backlog control of a decoder's two queues, so latency stays bounded when
// the consumer falls behind. Callers hold both queue locks (pictures first).

#include <deque>

namespace qlink {

struct MediaRecord;
struct Picture;

constexpr int kTrimBacklog = 30;
constexpr int kResetBacklog = 60;
constexpr int kMediaKeptOnReset = 10;

// With 60 or more queued items: media records without the key-frame flag are
// released, then the oldest until at most 10 remain, the oldest picture goes
// when more than one waits, and waitForKeyFrame is set. With 30 or more only
// the oldest picture goes (when more than one waits). Dropped records lose one
// reference; dropped pictures are freed.
void controlBacklog(std::deque<MediaRecord *> &media, std::deque<Picture *> &pictures, bool &waitForKeyFrame);

bool isKeyFrame(const MediaRecord *record);

} // namespace qlink
