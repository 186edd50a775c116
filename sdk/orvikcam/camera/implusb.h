#pragma once

// One USB camera as one allocation: ImplUsb<Model> is the camera object
// (BaseImpl) and the model class, which is its device (family base first)
// and its pipeline (PlUsb<Model>). A model class provides:
//
//   Model(const ModelRecord *, Implcfg *, const char16_t *devicePath);
//   HRESULT StartCamera(std::uint8_t resolution);
//   void StopCamera();
//   void SwitchStill(std::uint8_t resolution, bool still);
//
// and optionally `static std::uint32_t FrameBufferBytes(const ModelRecord &)`
// (else the frame-buffer bytes its pipeline was built with, from the model's
// constants; without those two bytes a pixel of the first resolution, one
// more row, 1024 bytes of margin) and `std::uint8_t GrabBayerOverride() const`
// (the Bayer code of a still grab, 4: the pipeline's own).
// Construction order: camera object, device, pipeline, the
// model's own fields, the links, then FirstOpen; a throw at any step unwinds
// the finished steps in reverse and frees the allocation. Destruction runs
// pipeline, device, camera object.

#include "baseimpl.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "modelregistry.h"
#include "sensorfamilies.h"
#include "usb_device.h"
#include "usb_io.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <typeinfo>
#include <type_traits>

namespace orvikcam {

// Default raw frame buffer of a model: (height + 1) x width x 2 + 1024.
std::uint32_t DefaultFrameBufferBytes(const ModelRecord *record);

template <typename Model, typename = void>
struct HasFrameBufferBytes : std::false_type {
};
template <typename Model>
struct HasFrameBufferBytes<Model, std::void_t<decltype(Model::FrameBufferBytes(std::declval<const ModelRecord &>()))>>
    : std::true_type {
};

template <typename Model>
std::uint32_t ModelFrameBufferBytes(const ModelRecord *record)
{
    if constexpr (HasFrameBufferBytes<Model>::value)
        return record ? Model::FrameBufferBytes(*record) : 0;
    else
        return DefaultFrameBufferBytes(record);
}

template <typename Model, typename = void>
struct HasSwitchStill : std::false_type {
};
template <typename Model>
struct HasSwitchStill<Model, std::void_t<decltype(std::declval<Model &>().SwitchStill(std::uint8_t(), bool()))>>
    : std::true_type {
};

template <typename Model, typename = void>
struct HasGrabBayerOverride : std::false_type {
};
template <typename Model>
struct HasGrabBayerOverride<Model, std::void_t<decltype(std::declval<const Model &>().GrabBayerOverride())>>
    : std::true_type {
};

// The model's I/O-line channel, when it has one.
template <typename Model>
void *ioChannelOf(Model &m)
{
    if constexpr (std::is_base_of_v<CIo, Model>)
        return static_cast<CIo *>(&m);
    else
        return nullptr;
}

template <typename Model>
class ImplUsb final : public BaseImpl, public Model
{
public:
    ImplUsb(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
        : BaseImpl(ModelFrameBufferBytes<Model>(record), record, store)
        , Model((constructionStep(2), record), store, devicePath)
    {
        Model &m = *this;
        PlBase &pipeline = m;
        // The device reads the pipeline's current resolution.
        m.m_resolutionIndex = &pipeline.resolution;
        pipeline.grabAbort = &(this->BaseImpl::m_grabInterrupt);
        if (!HasFrameBufferBytes<Model>::value && pipeline.frameBytes)
            BaseImpl::m_frontBytes = pipeline.frameBytes;
        constructionStep(8);
        BaseImpl::m_device = static_cast<ICam *>(&m);
        BaseImpl::m_usb = static_cast<CUsb *>(&m);
        BaseImpl::m_pipeline = &pipeline;
        BaseImpl::m_io = ioChannelOf(m);
        BaseImpl::m_accessory = nullptr;
        constructionStep(9);
        FirstOpen();
    }

    HRESULT StartCamera(std::uint32_t resolution, HRESULT) override
    {
        // The stream start (bLegacyInit(3) of a legacy revision, such as the
        // 2630 bridge's) follows in startStep.
        return Model::StartCamera(std::uint8_t(resolution));
    }
    void StopCamera() override { Model::StopCamera(); }
    void SwitchStill(std::uint32_t resolution, bool still, std::uint32_t) override
    {
        const ModelRecord *model = BaseImpl::m_model;
        if (model && model->videoResCount <= 1 && model->stillResCount == 0)
            return;
        if constexpr (HasSwitchStill<Model>::value)
            Model::SwitchStill(std::uint8_t(resolution), still);
    }
    // The still grab's read returns once abortEvent is set (not the parked grab thread's signal).
    GrabResult *GrabFrame(GrabResult *result, void *image, void *rawCopy, int outputBits,
                          Win::ManualResetEvent *abortEvent, std::uint32_t resolution) override
    {
        PlBase &pipeline = *this;
        Win::ManualResetEvent *const streaming = pipeline.grabAbort;
        pipeline.grabAbort = abortEvent;
        int bayer = 4;
        if constexpr (HasGrabBayerOverride<Model>::value)
            bayer = Model::GrabBayerOverride();
        Model::PlbGrabFrame(result, image, rawCopy, outputBits, nullptr, std::uint8_t(resolution), bayer);
        pipeline.grabAbort = streaming;
        return result;
    }

    // The factory of the model's registry rows: one allocation; the store
    // is the object's from here on (deleted on a throw).
    static BaseImpl *Create(const char16_t *id, Implcfg *store, const ModelRecord *record)
    {
        return new ImplUsb(record, store, id);
    }

    ~ImplUsb() override = default;
};

// Sets the factory of the registry rows holding any of the product ids;
// answers how many rows it set.
// className names the model class in the open's log line.
int RegisterUsbFactory(ModelFactory factory, std::initializer_list<std::uint16_t> productIds,
                       const char *className = nullptr);

// The model class's name without its namespace ("CIslay"), from the type's mangled name.
std::string ModelClassName(const char *mangled);

template <typename Model>
int RegisterUsbModel(std::initializer_list<std::uint16_t> productIds)
{
    static const std::string name = ModelClassName(typeid(Model).name());
    return RegisterUsbFactory(&ImplUsb<Model>::Create, productIds, name.c_str());
}

// The class name registered with a factory; "ImplUsb" for one registered without.
const char *UsbFactoryClassName(ModelFactory factory);

// The factories of every USB model class built so far; once per process,
// before the first open.
void RegisterUsbModelFactories();

} // namespace orvikcam
