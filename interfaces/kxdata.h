#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>

class QImage;
class QRect;

namespace ORVIK {
namespace GENERAL {

// Pixel format of a frame's raw buffer. Values other than those named are
// legal (a plug-in may use its own); they allocate nothing at construction.
enum image_type : int32_t {
    IMAGE_JPEG = 0,   // compressed bytes; the creator fills m_data, m_len, m_capacity
    IMAGE_RGB24 = 1,  // R, G, B bytes
    IMAGE_RGBA32 = 2, // R, G, B, A bytes
    IMAGE_GRAY8 = 3,  // one gray byte
    IMAGE_GRAY16 = 4, // one 16-bit little-endian sample
    IMAGE_RGB48 = 5,  // R, G, B 16-bit samples
};

// The frame and image object of the whole system.
//
// Conventions:
// - Rows are tightly packed: row y starts at byte y * m_width * bytes per pixel.
// - Pixel coordinates are integer pixel indices, (0, 0) the top-left pixel.
// - The frame owns m_data, m_processedData, m_displayData (all new[]'d byte
//   arrays) and every frame in m_children.
// - m_capacity is the allocated size of m_data in bytes. Code that installs its
//   own m_data sets m_capacity with it; m_len never exceeds it.
// - No locking: whoever shares a frame across threads guards it with its own
//   mutex. A live frame belongs to the plug-in that delivers it; a still to
//   whoever it is handed to.
//
// The layout is shared by the program and every plug-in; fields stay in this
// order and m_capacity stays last.
class KxData
{
public:
    KxData(int width, int height, image_type type);
    KxData(const KxData &other);
    KxData &operator=(const KxData &) = delete;
    ~KxData();

    // Raw buffer; marks the display buffer dirty since the caller may write.
    unsigned char *GetData()
    {
        m_dirty = true;
        return m_data;
    }

    // RGB24 display buffer (width * height * 3), rebuilt when missing or dirty;
    // null for IMAGE_RGBA32 and unknown types.
    unsigned char *GetDisplayData();
    // Display builder of IMAGE_RGB24 frames.
    unsigned char *BuildDisplayData();

    void GetLevels(int *min, int *max, double *gamma) const;
    void SetLevels(int min, int max, double gamma);
    void SetLightType(int lightType);

    // Histograms over rect (empty = whole image; clipped to the image).
    // 256 bins for types 1-4, 65536 for IMAGE_RGB48; other types leave the
    // vectors untouched.
    void GetHistogram(QVector<double> &red, QVector<double> &green, QVector<double> &blue,
                      QVector<double> &gray, const QRect &rect) const;

    // New IMAGE_RGB24 copy owned by the caller (levels 0..255), or null for
    // IMAGE_JPEG, IMAGE_RGB48 and unknown types.
    KxData *ToRGB24() const;
    // The raw buffer as an image; with copy false it shares the buffer and is
    // valid only while the frame keeps it. Null for RGB48, JPEG and unknown types.
    QImage ToQImage(bool copy) const;

    int GetBitDepth() const;
    // Logical resize over the existing buffer (after cropping into its front).
    // Refuses, changing nothing, when the new size needs more than m_capacity.
    bool Resize(int width, int height);

    // Copies len bytes into the processed buffer and marks the frame processed.
    // len is refused when it exceeds the raw buffer's capacity.
    void SetProcessedData(const void *src, unsigned len);
    void ClearProcessedData();
    bool IsProcessed() const { return m_processed; }
    void ClearProcessedFlag() { m_processed = false; }

    void SetObjective(float objective) { m_objective = objective; }
    void SetOffset(int h, int v)
    {
        m_offsetH = h;
        m_offsetV = v;
    }
    void SetBrightness(int brightness) { m_brightness = brightness; }
    void SetGamma(int gamma) { m_cameraGamma = gamma; }
    void SetStagePosition(int64_t x, int64_t y, int64_t z)
    {
        m_stageX = x;
        m_stageY = y;
        m_stageZ = z;
    }
    int64_t GetStageX() const { return m_stageX; }
    int64_t GetStageY() const { return m_stageY; }
    int64_t GetStageZ() const { return m_stageZ; }

    // Bytes per pixel of a type's raw buffer: 3, 4, 1, 2, 6 for types 1-5,
    // 1 for type 6, 0 for IMAGE_JPEG and unknown types.
    static int BytesPerPixel(image_type type);

    uint32_t m_reserved;
    int m_width;
    int m_height;
    uint64_t m_len;
    image_type m_type;
    uint32_t m_lightType;
    unsigned char *m_data;
    unsigned char *m_processedData;
    unsigned char *m_displayData;
    uint32_t m_levelMin;
    uint32_t m_levelMax;
    double m_gamma;
    bool m_dirty;
    double m_factor;
    float m_objective;
    int m_offsetH;
    int m_offsetV;
    QList<KxData *> m_children;
    int m_brightness;
    int m_reserved2;
    int m_cameraGamma;
    bool m_processed;
    int64_t m_stageX;
    int64_t m_stageY;
    int64_t m_stageZ;
    QString m_text;
    bool m_flag;
    bool m_fluoVisible;
    QDateTime m_captureTime;
    uint64_t m_capacity;
};

} // namespace GENERAL
} // namespace ORVIK
