// The null renderer: takes any video sample and discards it.

#include "factories.h"
#include "filterbase.h"

namespace DShowImpl {

namespace {

class NullRenderer : public FilterBase
{
public:
    NullRenderer() : FilterBase(CLSID_NullRenderer), m_input(this) { addPin(&m_input); }
    // Detaches while the pin and the FilterBase part both still exist; after this body the pin is
    // destroyed first, then the base.
    ~NullRenderer() override { m_input.detach(); }

private:
    class InputPin : public PinBase
    {
    public:
        explicit InputPin(FilterBase *f) : PinBase(f, PINDIR_INPUT, u"In") {}
        // The major type alone decides, so a subtype, frame size or format block cannot cause a
        // refusal here.
        bool accepts(const AM_MEDIA_TYPE &type) override { return type.majortype == MEDIATYPE_Video; }
    };
    InputPin m_input;
};

} // namespace

IUnknown *newNullRenderer()
{
    return static_cast<IBaseFilter *>(new NullRenderer);
}

} // namespace DShowImpl
