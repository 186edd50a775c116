#pragma once

#include "filterbase.h"

#include <atomic>
#include <vector>

namespace DShowImpl {

// Converts YUY2, MJPG, RGB3 and top-down RGB24 samples into bottom-up RGB24
// DIBs of the same size. Samples that do not convert (short, corrupt) are
// dropped, the first of a stream with a log line.
class ConverterFilter : public FilterBase
{
public:
    ConverterFilter();
    ~ConverterFilter() override;

    static bool canConvert(const AM_MEDIA_TYPE &type);
    PinBase *input() { return &m_input; }
    PinBase *output() { return &m_output; }

private:
    class InputPin : public PinBase
    {
    public:
        explicit InputPin(ConverterFilter *f) : PinBase(f, PINDIR_INPUT, u"Input"), m_owner(f) {}
        bool accepts(const AM_MEDIA_TYPE &type) override { return canConvert(type); }
        void receive(const Sample &sample) override { m_owner->convert(sample); }
        ConverterFilter *m_owner;
    };
    class OutputPin : public PinBase
    {
    public:
        explicit OutputPin(ConverterFilter *f) : PinBase(f, PINDIR_OUTPUT, u"Output"), m_owner(f) {}
        std::vector<AM_MEDIA_TYPE> offeredTypes() override;
        ConverterFilter *m_owner;
    };

    HRESULT onRun() override;
    void convert(const Sample &sample);

    InputPin m_input;
    OutputPin m_output;
    std::vector<uint8_t> m_buffer;
    std::atomic<bool> m_loggedFailure{false};
};

} // namespace DShowImpl
