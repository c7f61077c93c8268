// A low-level digest core (init, update, final over its own state record)
// as a digest under test for check_every_split.
#pragma once

#include "digest_check.h"

#include <cstring>

namespace vnrtest {

template <class Ctx, class Data = void>
struct core_digest {
    int (*init)(Ctx *);
    int (*update)(Ctx *, const Data *, size_t);
    int (*final)(unsigned char *, Ctx *);
    size_t size;

    byte_vec operator()(const piece_list &pieces) const {
        Ctx c;
        std::memset(&c, 0xa5, sizeof c);  // Init sets every field it needs
        EXPECT_EQ(1, init(&c));
        for (auto p : pieces) EXPECT_EQ(1, update(&c, reinterpret_cast<const Data *>(p.data()), p.size()));
        byte_vec out(size);
        EXPECT_EQ(1, final(out.data(), &c));
        return out;
    }
};

}  // namespace vnrtest
