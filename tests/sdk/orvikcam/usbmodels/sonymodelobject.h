#pragma once

// One Sony CMOS model object by product id, for tests and the request
// trace tool: the device and pipeline parts of the model's class and its
// camera-object steps, whatever the class.

#include "colonsay.h"
#include "islay.h"
#include "jura.h"
#include "kerrera.h"
#include "tiree.h"
#include "tireev2.h"
#include "whimbrel.h"

#include <cstring>
#include <functional>
#include <memory>

struct SonyModelObject {
    std::shared_ptr<void> owner;
    orvikcam::CSonyCmosModel *device = nullptr;
    orvikcam::PlBase *pipeline = nullptr;
    std::function<HRESULT(std::uint8_t)> start;
    std::function<void()> stop;
    std::function<void(std::uint8_t, bool)> switchStill;

    explicit operator bool() const { return device != nullptr; }
    HRESULT open() { return pipeline->EnsureOpen(nullptr, nullptr); }
};

template <typename Model>
SonyModelObject makeSonyModel(const orvikcam::ModelRecord *record, Implcfg *store, const char16_t *path)
{
    auto m = std::make_shared<Model>(record, store, path);
    SonyModelObject o;
    o.owner = m;
    o.device = m.get();
    o.pipeline = m.get();
    Model *p = m.get();
    o.start = [p](std::uint8_t r) { return p->StartCamera(r); };
    o.stop = [p]() { p->StopCamera(); };
    o.switchStill = [p](std::uint8_t r, bool still) { p->SwitchStill(r, still); };
    return o;
}

// The object of the model that owns productId; empty for other ids.
inline SonyModelObject makeSonyModelObject(std::uint16_t productId, const orvikcam::ModelRecord *record,
                                           Implcfg *store, const char16_t *path)
{
    using namespace orvikcam;
    const SonyCmosConstants *c = FindSonyCmos(productId);
    if (!c)
        return {};
    const std::string name = c->name;
    if (name == "CIslay")
        return makeSonyModel<CIslay>(record, store, path);
    if (name == "CJura")
        return makeSonyModel<CJura>(record, store, path);
    if (name == "CTiree")
        return makeSonyModel<CTiree>(record, store, path);
    if (name == "CTireeV2")
        return makeSonyModel<CTireeV2>(record, store, path);
    if (name == "CColonsay")
        return makeSonyModel<CColonsay>(record, store, path);
    if (name == "CWhimbrel")
        return makeSonyModel<CWhimbrel>(record, store, path);
    if (name == "CKerrera")
        return makeSonyModel<CKerrera>(record, store, path);
    return {};
}
