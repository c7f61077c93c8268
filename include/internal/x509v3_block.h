// The extension code's block of the opener's global area.
#pragma once

struct velnor_stack_st;

struct vnr_x509v3_block {
    // The extension methods added at run time (X509V3_EXT_add), compared by
    // NID and sorted by the first lookup after an addition; null until the
    // first addition and again after X509V3_EXT_cleanup.
    velnor_stack_st *ext_list = nullptr;
};
