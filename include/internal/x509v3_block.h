// The extension code's block of the opener's global area.
#pragma once

struct velnor_stack_st;

// The attribute types a certificate request keeps its requested extensions
// in, at first: extensionRequest (RFC 2985 section 5.4.2, NID 172) and
// Microsoft's older extension request (NID 171), 0-terminated.
inline constexpr int vnr_x509_req_default_ext_nids[] = {172, 171, 0};

struct vnr_x509v3_block {
    // The extension methods added at run time (X509V3_EXT_add), compared by
    // NID and sorted by the first lookup after an addition; null until the
    // first addition and again after X509V3_EXT_cleanup.
    velnor_stack_st *ext_list = nullptr;
    // The opener's extension-request attribute types
    // (X509_REQ_set_extension_nids): the caller's array, or the default.
    const int *req_ext_nids = vnr_x509_req_default_ext_nids;
};
