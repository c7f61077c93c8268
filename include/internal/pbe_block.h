// The password-based-encryption block of the opener's global area: the
// rows added to the PBE table at run time and the default pass-phrase
// prompt (both without a lock: set up before other tasks use them).
#pragma once

struct velnor_stack_st;

struct vnr_pbe_block {
    struct velnor_stack_st *added;  // EVP_PBE_ENTRY rows, or NULL before the first addition
    char prompt[80];                // the default prompt, empty at start
};
