// The transport layer's block of the opener's global area.
#pragma once

struct vnr_bio_block {
    // The dynamic type counter and its run-once control.
    int type_index = 0;
    int type_index_once = 0;
    int type_index_ok = 0;
};
