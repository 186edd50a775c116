#ifndef ZRCAMERA_UNSUPPORTED_H
#define ZRCAMERA_UNSUPPORTED_H

/* The exports that answer 65534, by their arguments: P1 one pointer, P2 two
 * pointers, PU a pointer and a u32, P3 two pointers and a u32. */
#define ZR_UNSUPPORTED_EXPORTS(P1, P2, PU, P3) \
    P1(ZR_CC_ClearImageBuffer) \
    P1(ZR_CC_GetOptimalPacketSize) \
    P1(ZR_CC_InvalidateNodes) \
    P1(ZR_CC_StopRecord) \
    P1(ZR_CC_UnloadGenTLLibrary) \
    P2(ZR_CC_EnumDevicesByGenTL) \
    P2(ZR_CC_EnumInterfacesByGenTL) \
    P2(ZR_CC_CreateHandleByGenTL) \
    P2(ZR_CC_FeatureLoad) \
    P2(ZR_CC_FeatureSave) \
    P2(ZR_CC_FileAccessRead) \
    P2(ZR_CC_FileAccessWrite) \
    P2(ZR_CC_GetFileAccessProgress) \
    P2(ZR_CC_FlipImage) \
    P2(ZR_CC_RotateImage) \
    P2(ZR_CC_FreeImageBuffer) \
    P2(ZR_CC_HB_Decode) \
    P2(ZR_CC_InputOneFrame) \
    P2(ZR_CC_StartRecord) \
    P2(ZR_GIGE_GetGvcpTimeout) \
    P2(ZR_GIGE_GetGvspTimeout) \
    P2(ZR_GIGE_GetMulticastStatus) \
    P2(ZR_GIGE_GetNetTransInfo) \
    P2(ZR_GIGE_GetResendMaxRetryTimes) \
    P2(ZR_GIGE_GetResendTimeInterval) \
    P2(ZR_GIGE_GetRetryGvcpTimes) \
    P2(ZR_GIGE_IssueActionCommand) \
    P2(ZR_GIGE_SetTransmissionType) \
    PU(ZR_CC_SetBayerCvtQuality) \
    PU(ZR_CC_SetOutputQueueSize) \
    PU(ZR_GIGE_SetGvcpTimeout) \
    PU(ZR_GIGE_SetGvspTimeout) \
    PU(ZR_GIGE_SetIpConfig) \
    PU(ZR_GIGE_SetNetTransMode) \
    PU(ZR_GIGE_SetResendMaxRetryTimes) \
    PU(ZR_GIGE_SetResendTimeInterval) \
    PU(ZR_GIGE_SetRetryGvcpTimes) \
    P3(ZR_CC_GetImageBuffer)

#endif
