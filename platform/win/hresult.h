#ifndef TV_PLATFORM_WIN_HRESULT_H
#define TV_PLATFORM_WIN_HRESULT_H

/* COM status codes with their Windows values and the GUID record. Plain C, so
 * the SDKs' public headers can include it. */

#include <stdint.h>

typedef int32_t HRESULT;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_PENDING ((HRESULT)0x8000000Au)
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010Eu)
/* A failed USB transfer (ERROR_GEN_FAILURE as an HRESULT). */
#define E_GEN_FAILURE ((HRESULT)0x8007001Fu)

/* In memory and on the wire the Windows byte order: Data1, Data2 and Data3
 * little-endian, Data4 as written. */
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

#ifdef __cplusplus
inline bool operator==(const GUID &a, const GUID &b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }
#endif

#endif
