#pragma once

// Turns a decoded YUV420P/YUVJ420P frame into a q_link picture of one output
// format. Keeps its bilinear scaler context while the picture size stays the
// same. Used by one decoding thread.

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace qlink {

struct Picture;

class PictureConverter {
public:
    explicit PictureConverter(int formatCode);
    ~PictureConverter();
    PictureConverter(const PictureConverter &) = delete;
    PictureConverter &operator=(const PictureConverter &) = delete;

    // A new picture (caller owns it), or null for frames of other pixel
    // formats, bad sizes or when out of memory.
    Picture *convert(const AVFrame *frame, std::int64_t timestamp);

    // Scaler contexts made so far (a new one per size change).
    int scalersMade() const { return m_scalersMade; }

private:
    Picture *copyPlanes(const AVFrame *frame);
    Picture *scale(const AVFrame *frame);

    int m_format;
    SwsContext *m_scaler = nullptr;
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    bool m_scalerFullRange = false;
    int m_scalersMade = 0;
};

} // namespace qlink
