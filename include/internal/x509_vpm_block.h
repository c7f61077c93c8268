// The verification parameters' block of the opener's global area: the
// named sets the application added (X509_VERIFY_PARAM_add0_table), a
// stack of owned records ordered by name and sorted by every lookup; null
// until the first addition and again after X509_VERIFY_PARAM_table_cleanup.
#pragma once

struct velnor_stack_st;

struct vnr_x509_vpm_block {
    velnor_stack_st *param_table = nullptr;
};
