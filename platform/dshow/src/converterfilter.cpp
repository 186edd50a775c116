/*
 * Turns samples arriving on the input pin into bottom-up 24-bit DIBs and passes them on through
 * the output pin. The input's connected media type drives each stage: it yields the one type the
 * output offers, the buffer size and the conversion routine. The input must therefore be connected
 * before the output has a type to offer. All conversions write into one buffer, so the next sample
 * overwrites the data of the one before.
 */
#include "converterfilter.h"

#include "pixelconvert.h"

#include <cstdio>

namespace DShowImpl {

ConverterFilter::ConverterFilter()
    : FilterBase(GUID_NULL), m_input(this), m_output(this)
{
    addPin(&m_input);
    addPin(&m_output);
}

ConverterFilter::~ConverterFilter()
{
    m_input.detach();
    m_output.detach();
}

bool ConverterFilter::canConvert(const AM_MEDIA_TYPE &type)
{
    VideoFormat format;
    if (!readVideoFormat(type, &format))
        return false;
    // YUY2 stores pixels in pairs that share their colour values, so an odd width is refused.
    if (format.subtype == MEDIASUBTYPE_YUY2)
        return format.width % 2 == 0;
    // Bottom-up RGB24 is already the output format; only the top-down kind needs its rows
    // reversed.
    return format.subtype == MEDIASUBTYPE_MJPG || format.subtype == MEDIASUBTYPE_RGB3 ||
           (format.subtype == MEDIASUBTYPE_RGB24 && format.topDown);
}

std::vector<AM_MEDIA_TYPE> ConverterFilter::OutputPin::offeredTypes()
{
    VideoFormat format;
    if (!m_owner->m_input.isConnected() ||
        !readVideoFormat(m_owner->m_input.mediaType(), &format))
        return {};
    // Size and the other fields carry over from the input, so 640x480 YUY2 is offered as 640x480
    // bottom-up RGB24.
    format.subtype = MEDIASUBTYPE_RGB24;
    format.topDown = false;
    AM_MEDIA_TYPE type;
    if (FAILED(makeMediaType(format, &type)))
        return {};
    return {type};
}

HRESULT ConverterFilter::onRun()
{
    VideoFormat format;
    if (m_input.isConnected() && readVideoFormat(m_input.mediaType(), &format))
        m_buffer.resize(DShowPixels::dibBytes(format.width, format.height));
    // Lets each run report its first failure again.
    m_loggedFailure = false;
    return S_OK;
}

void ConverterFilter::convert(const Sample &sample)
{
    VideoFormat format;
    if (!readVideoFormat(m_input.mediaType(), &format))
        return;
    const size_t bytes = DShowPixels::dibBytes(format.width, format.height);
    // Covers a size that differs from the one onRun prepared for.
    if (m_buffer.size() != bytes)
        m_buffer.resize(bytes);
    bool ok = false;
    std::string error;
    if (format.subtype == MEDIASUBTYPE_YUY2)
        ok = DShowPixels::yuyvToBgrDib(sample.data, sample.bytes, format.width, format.height,
                                       m_buffer.data());
    else if (format.subtype == MEDIASUBTYPE_RGB3)
        ok = DShowPixels::rgbToBgrDib(sample.data, sample.bytes, format.width, format.height,
                                      m_buffer.data());
    else if (format.subtype == MEDIASUBTYPE_RGB24)
        ok = DShowPixels::bgrToBgrDib(sample.data, sample.bytes, format.width, format.height,
                                      m_buffer.data());
    else if (format.subtype == MEDIASUBTYPE_MJPG)
        ok = DShowPixels::mjpegToBgrDib(sample.data, sample.bytes, format.width, format.height,
                                        m_buffer.data(), &error);
    if (!ok) {
        // exchange returns the previous value, so one line is logged per run instead of one per
        // bad frame. The sample is dropped either way.
        if (!m_loggedFailure.exchange(true))
            std::fprintf(stderr, "dshow: dropping %s samples of %zu bytes at %dx%d%s%s\n",
                         subtypeName(format.subtype), sample.bytes, format.width, format.height,
                         error.empty() ? "" : ": ", error.c_str());
        return;
    }
    Sample out;
    out.data = m_buffer.data();
    out.bytes = m_buffer.size();
    out.time = sample.time;
    m_output.deliver(out);
}

} // namespace DShowImpl
