// TEMPORARY: the MAC function numbers until the MAC front end's land in
// dravik/core.h (the same values).
#pragma once

#include "dravik/core.h"

#ifndef VNR_FUNC_MAC_NEWCTX
#define VNR_FUNC_MAC_NEWCTX 1
#define VNR_FUNC_MAC_DUPCTX 2
#define VNR_FUNC_MAC_FREECTX 3
#define VNR_FUNC_MAC_INIT 4
#define VNR_FUNC_MAC_UPDATE 5
#define VNR_FUNC_MAC_FINAL 6
#define VNR_FUNC_MAC_GET_PARAMS 7
#define VNR_FUNC_MAC_GET_CTX_PARAMS 8
#define VNR_FUNC_MAC_SET_CTX_PARAMS 9
#define VNR_FUNC_MAC_GETTABLE_PARAMS 10
#define VNR_FUNC_MAC_GETTABLE_CTX_PARAMS 11
#define VNR_FUNC_MAC_SETTABLE_CTX_PARAMS 12
#endif
