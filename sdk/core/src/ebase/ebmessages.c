#include "ebase.h"

/* GBK bytes; each escape run is closed with "" so that no following text is
 * read as a further hex digit. */
#define EB_GBK_SHOULD_BE "\xd3\xa6\xb5\xb1"           /* should be */
#define EB_GBK_GREATER_THAN "\xb4\xf3\xd3\xda"        /* greater than */

const char kEbMsgTargetLuma[] = "ISPAE:iTargetLuma " EB_GBK_SHOULD_BE EB_GBK_GREATER_THAN "" " 0 %s %d";
const char kEbMsgSkipFrameNum[] = "ISPAE:iSkipFrameNum " EB_GBK_SHOULD_BE EB_GBK_GREATER_THAN "" " 0 %s %d";
const char kEbMsgMaxExpTime[] = "ISPAE:iMaxExpTime " EB_GBK_SHOULD_BE "" "[0.012, 100] %s %d";
const char kEbMsgMaxGain[] = "ISPAE:iMaxGain " EB_GBK_SHOULD_BE "" "[1, 16] %s %d";
const char kEbMsgMaxIntegrationTime[] = "ISPAE:MaxIntegrationTime " EB_GBK_SHOULD_BE "" "\xc8\xa1\xd6\xb5" "" "[0.012,100] %s %d";
/* simplified mode / complex mode */
const char kEbMsgSimplifiedMode[] = "AEC \xbc\xf2\xbb\xaf\xc4\xa3\xca\xbd";
const char kEbMsgComplexMode[] = "AEC \xb8\xb4\xd4\xd3\xc4\xa3\xca\xbd";
/* outside the convergence range, computing */
const char kEbMsgOutsideTolerance[] = "TLV619:\xb2\xbb\xd4\xda\xca\xd5\xc1\xb2\xb7\xb6\xce\xa7\xc4\xda\xa3\xac\xbd\xf8\xd0\xd0\xbc\xc6\xcb\xe3";
/* new exposure value, new exposure time, new exposure gain */
const char kEbMsgNewExposure[] = "TLV619:\xd0\xc2\xb5\xc4\xc6\xd8\xb9\xe2\xd6\xb5" "" "=%f "
                                 "\xd0\xc2\xc6\xd8\xb9\xe2\xca\xb1\xbc\xe4" "" "=%f,"
                                 "\xd0\xc2\xc6\xd8\xb9\xe2\xd4\xf6\xd2\xe6" "" "=%f";
