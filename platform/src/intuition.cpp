// Simulated intuition.library.

#include "sim_internal.h"

namespace sim {

IntuitionIFace *intuition_iface() {
    static IntuitionIFace *n = [] {
        auto *i = new IntuitionIFace{};
        i->Data.Version = 1;
        i->Obtain = [](IntuitionIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](IntuitionIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        make_builtin_library("intuition.library", 53, reinterpret_cast<Interface *>(i), 2);
        return i;
    }();
    return n;
}

}  // namespace sim
