// What the full validation of an Edwards public key finds (NIST SP 800-186,
// public-key validation for the Edwards curves): the encoding decodes to a
// point of the curve, the point is not the neutral element, and n Q is the
// neutral element for the prime order n of the base point.  A point of
// small order (a multiple of the neutral by the cofactor) or one with a
// small-order component fails the last test.
#pragma once

enum class vnr_ed_point_verdict {
    valid,
    not_on_curve,  // no point of the curve has this encoding
    neutral,       // the neutral element (0, 1)
    wrong_order,   // n Q is not the neutral element
};
