/*
 * Supplies the fallback behaviour of the camera interface, so that a device class overrides just
 * what its hardware supports. A virtual call ends here when the device has no override; it then
 * returns a failure code, a success code for "nothing done" or a neutral value, and leaves
 * hardware and object state alone. Capability queries and their setters are meant to be read
 * together: the query says no and the setter fails. RaiseEvent goes the other way, from the device
 * to whoever installed the callback.
 */
#include "icam.h"

#include "orvikcamlog.h"

namespace orvikcam {

// These pin the project's own result constants to the Win32 error mapping, so a changed definition
// stops the build. For example, ERROR_GEN_FAILURE is 31 and maps to 0x8007001F, the code the event
// callback receives for a lost device.
static_assert(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE) == E_GEN_FAILURE);
static_assert(HRESULT_FROM_WIN32(ERROR_BUSY) == HR_DEVICE_BUSY);
static_assert(HRESULT_FROM_WIN32(ERROR_MORE_DATA) == HR_BUFFER_TOO_SMALL);
static_assert(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) == E_ACCESSDENIED);
// Zero is the special case of the mapping: it stays S_OK instead of gaining the failure bit and
// the Win32 facility.
static_assert(HRESULT_FROM_WIN32(0u) == S_OK);

// Stores the three pointers without checking them. The destructor frees none of them, so what they
// point to must outlive each use by the device. The other fields keep their in-class defaults,
// among them m_hrOpen as E_UNEXPECTED until an open result replaces it.
ICam::ICam(std::uint8_t *resolutionIndex, const ModelRecord *model, Implcfg *settings)
    : m_resolutionIndex(resolutionIndex)
    , m_model(model)
    , m_settings(settings)
{
}

// Runs after the derived destructor, when overrides can no longer be reached, so a device class
// has to stop its own streams and threads before this point.
ICam::~ICam()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "~ICam");
}

// The callback runs on the calling thread and finishes before this returns, so a slow handler
// holds up the device code that raised the event. The test is needed because calling an empty
// std::function throws.
void ICam::RaiseEvent(std::int32_t code) const
{
    if (m_eventCallback)
        m_eventCallback(code);
}

// Defaults: optional operations report E_NOTIMPL or their neutral value.

void ICam::bWriteRoi(const RoiRect * /*list*/, int /*count*/, const RoiRect &/*real*/)
{
}

// Both overloads share one name, so a device class that overrides just one of them hides the other
// from calls made through the derived type; calls through ICam still find both.
void ICam::bWriteRoi(const RoiRect &/*roi*/)
{
}

HRESULT ICam::open(void * /*frameSink*/, void * /*eventSink*/, std::uint32_t /*flags*/)
{
    return E_NOTIMPL;
}

void ICam::close()
{
}

// S_FALSE is a success code: a caller testing with FAILED carries on, and only a comparison with
// S_OK shows that nothing was started.
HRESULT ICam::StartStream(bool /*start*/)
{
    return S_FALSE;
}

HRESULT ICam::SetExpoTime(std::uint32_t /*microseconds*/, std::uint32_t /*flags*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetExpoGain(std::uint16_t /*percent*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetExpoTimeGain(std::uint32_t /*microseconds*/, std::uint16_t /*percent*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetFrameRate(std::uint32_t /*speedLevel*/, std::uint32_t /*flags*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::ReadDefect(std::uint32_t /*length*/, void * /*buffer*/)
{
    return E_NOTIMPL;
}

// As with StartStream, a device that has no first push to make does not stop the caller's start
// sequence.
HRESULT ICam::FirstPush()
{
    return S_FALSE;
}

std::int32_t ICam::GetField()
{
    return 1;
}

void ICam::SetBitDepth(bool /*high*/)
{
}

void ICam::SetPixelFormat(std::uint8_t /*format*/)
{
}

void ICam::ApplyTriggerMode()
{
}

HRESULT ICam::Trigger(std::uint16_t /*frames*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::AlignRoiN(RoiRect * /*list*/, int /*count*/)
{
    return E_NOTIMPL;
}

// The result doubles as a byte count. E_NOTIMPL is 0x80004001, negative as a signed 32-bit number,
// so a caller can tell it from a count by its sign.
std::int32_t ICam::RwcFlash(std::uint32_t /*action*/, std::uint32_t /*address*/, std::uint32_t /*length*/, void * /*buffer*/)
{
    return E_NOTIMPL;
}

// The text buffer stays as the caller left it, so the result has to be checked before the buffer
// is read as a string.
HRESULT ICam::GetProductionDate(char * /*text*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetFpgaVersion(char * /*text*/)
{
    return E_NOTIMPL;
}

void ICam::SetSkip(bool /*skip*/)
{
}

HRESULT ICam::SetHeat(std::uint32_t /*level*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetTec(bool /*on*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetTecTarget(std::int32_t /*target*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetFan(std::uint32_t /*level*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetCg(std::uint32_t /*mode*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetBlackLevel(std::uint32_t /*level*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetTemperature(std::int16_t * /*temperature*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetLowNoise(bool /*on*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetHighFullwell(std::uint32_t /*flags*/, bool /*on*/)
{
    return E_NOTIMPL;
}

// With the default minimum of 1, a maximum of 0 forms an empty range: no value passes a
// minimum-to-maximum check on a device without this control.
std::uint32_t ICam::GetPreciseMax()
{
    return 0;
}

std::uint32_t ICam::GetPreciseMin()
{
    return 1;
}

HRESULT ICam::SetPrecise(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetBandwidth(std::uint32_t /*percent*/, bool /*precise*/)
{
    return E_NOTIMPL;
}

bool ICam::IspOwnsGamma()
{
    return false;
}

bool ICam::HasSharpening()
{
    return false;
}

HRESULT ICam::SetSharpening(std::int32_t /*strength*/, std::int32_t /*radius*/, std::int32_t /*threshold*/)
{
    return E_NOTIMPL;
}

bool ICam::HasDenoise()
{
    return false;
}

HRESULT ICam::SetDenoise(std::int32_t /*level*/)
{
    return E_NOTIMPL;
}

bool ICam::HasReload()
{
    return false;
}

HRESULT ICam::Reload(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

bool ICam::HasSequencer()
{
    return false;
}

bool ICam::QueryFeature(std::uint32_t, std::uint32_t, std::uint32_t)
{
    return false;
}

// The null check comes first, so a missing text is reported as a bad argument even on a device
// that has no update command.
HRESULT ICam::UpdateCommand(const char *text)
{
    return text ? E_NOTIMPL : E_POINTER;
}

bool ICam::HasCapabilityFour()
{
    return false;
}

bool ICam::CanSetExpoBoth()
{
    return false;
}

HRESULT ICam::SetAutoExposurePercent(std::uint32_t /*percent*/)
{
    return E_NOTIMPL;
}

bool ICam::HasAntiShutter()
{
    return false;
}

HRESULT ICam::SetAntiShutter(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

bool ICam::HasExposureDelay()
{
    return false;
}

HRESULT ICam::SetExposurePostDelay(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetExposurePreDelay(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetLinePostDelay(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetLinePreDelay(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

// Value initialisation zeroes the entries, including entry 32 that holds the count, so a loop over
// count() pairs does not run.
IspOffsetRecord ICam::GetIspOffset()
{
    return IspOffsetRecord {};
}

HRESULT ICam::GetGigeStatus(std::uint32_t * /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetGlobalReset(bool /*on*/)
{
    return E_NOTIMPL;
}

bool ICam::HasGlobalReset()
{
    return false;
}

// Leaves *on unwritten; a caller that ignores the result would read its own earlier value.
HRESULT ICam::GetSequencerOnOff(bool * /*on*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetSequencerOnOff(bool /*on*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetSequencerExpoTime(std::uint32_t /*entry*/, std::uint32_t /*microseconds*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetSequencerExpoGain(std::uint32_t /*entry*/, std::uint16_t /*percent*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetHeartbeat(std::uint32_t * /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetHeartbeat(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

// Writes nothing to out, so the four values remain whatever the caller put there. A caller that
// may meet this default has to fill them beforehand.
void ICam::MapLevelRangeRect(const RoiRect &/*rect*/, std::uint16_t /*out*/[4])
{
}

std::int32_t ICam::GetLevelRangeAlign()
{
    return 4;
}

HRESULT ICam::GetGigeStatusB(std::uint32_t * /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetGigeStatusC(std::uint32_t * /*value*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::GetTecVoltage()
{
    return E_NOTIMPL;
}

HRESULT ICam::SetTecVoltageMax(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetLightSource(std::uint32_t /*index*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetName(const char * /*name*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::QueryName(char /*name*/[64])
{
    return E_NOTIMPL;
}

HRESULT ICam::FeedPipe(std::uint8_t /*pipe*/)
{
    return E_NOTIMPL;
}

// Returns at once without looking at abortEvent, so a read loop has to treat the negative result
// as an end, or it would spin.
std::int32_t ICam::ReadPipe(std::uint8_t /*pipe*/, void * /*buffer*/, std::uint32_t /*length*/, void * /*abortEvent*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::WritePipe(std::uint8_t /*pipe*/, const void * /*buffer*/, std::uint32_t /*length*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::WriteUart(const std::uint8_t * /*data*/, std::uint16_t /*length*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::ReadUart(std::uint8_t * /*buffer*/, std::uint16_t /*length*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::ST4PlusGuide(std::uint32_t /*direction*/, std::uint32_t /*milliseconds*/)
{
    return E_NOTIMPL;
}

// Zero reads as "not guiding", so code that polls for the end of a guide pulse finishes
// immediately, in keeping with ST4PlusGuide having refused to start one.
std::int32_t ICam::ST4PlusGuideState()
{
    return 0;
}

HRESULT ICam::SetFocusPos(std::int32_t /*position*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetAfZone(std::uint32_t /*zone*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetFocusPos(std::int32_t * /*position*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetAfZone(std::uint32_t * /*zone*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetAfReserved(std::uint32_t * /*value*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetAfMode(std::uint32_t /*mode*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GetAfMode(std::uint32_t * /*mode*/)
{
    return E_NOTIMPL;
}

std::uint16_t ICam::CheckFocusPos()
{
    return 0;
}

HRESULT ICam::GetDigitalGain(std::uint16_t * /*gain*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetDigitalGain(std::uint16_t /*gain*/)
{
    return E_NOTIMPL;
}

bool ICam::HasHdr()
{
    return false;
}

HRESULT ICam::SetHdrKb(std::uint16_t /*k*/, std::uint16_t /*b*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetHdrThreshold(std::uint16_t /*threshold*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::WriteAdOffset(std::int16_t /*offset*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::GigeWrite(char /*area*/, std::uint32_t /*length*/, const void * /*data*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::GigeRead(char /*area*/, std::uint32_t /*length*/, void * /*buffer*/)
{
    return E_NOTIMPL;
}

std::int32_t ICam::WriteDefect(std::uint32_t /*length*/, const void * /*buffer*/)
{
    return E_NOTIMPL;
}

HRESULT ICam::SetHeartbeatTimeout(std::uint32_t /*value*/)
{
    return E_NOTIMPL;
}

bool ICam::SequencerHostOnly()
{
    return false;
}

HRESULT ICam::SetOverclock(std::uint32_t /*level*/)
{
    return E_NOTIMPL;
}

// Zero leaves no level above the base one to offer, which matches SetOverclock failing.
std::uint32_t ICam::GetOverclockMax()
{
    return 0;
}

HRESULT ICam::GetUpdateVersion(char * /*text*/)
{
    return E_NOTIMPL;
}

} // namespace orvikcam
