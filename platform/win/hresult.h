#ifndef TV_PLATFORM_WIN_HRESULT_H
#define TV_PLATFORM_WIN_HRESULT_H

/* COM status codes with their Windows values. Plain C, so the SDKs' public
 * headers can include it. */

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

/* Win32 error codes of the device layers. */
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_GEN_FAILURE 31u /* the device stopped answering */
#define ERROR_SEM_TIMEOUT 121u
#define ERROR_BUSY 170u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_PENDING 997u
#define ERROR_NOACCESS 998u
#define ERROR_MORE_DATA 234u

/* A Win32 error as an HRESULT (facility 7); 0 stays S_OK. */
#define HRESULT_FROM_WIN32(x)                                                                      \
    ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((uint32_t)(x) & 0xFFFFu) | 0x80070000u))

/* Device layer results. */
#define E_GEN_FAILURE ((HRESULT)0x8007001Fu) /* the device stopped answering: HRESULT_FROM_WIN32(ERROR_GEN_FAILURE) */
#define HR_DEVICE_BUSY ((HRESULT)0x800700AAu) /* HRESULT_FROM_WIN32(ERROR_BUSY) */
#define HR_BUFFER_TOO_SMALL ((HRESULT)0x800700EAu) /* HRESULT_FROM_WIN32(ERROR_MORE_DATA) */
#define RPC_E_TIMEOUT ((HRESULT)0x8001011Fu) /* a waited command got no answer */

#endif
