// The task's socket interface: the three registration forms, the error-number
// location and break mask it is told, and a task without one.

#include "unit_fixture.h"

#include "dravik/tasktags.h"
#include "internal/sockets.h"

using namespace vnrtest;

namespace {

// Members are initialised in declaration order, so base is set before iface needs it, and a failed
// open leaves both null. The destructor goes the other way, dropping the interface before closing
// its library.
struct SocketBase {
    Library *base = sim_exec()->OpenLibrary(sim_exec(), BSDSOCKET_NAME, 4);
    Interface *iface = base ? sim_exec()->GetInterface(sim_exec(), base, "main", 1, nullptr) : nullptr;
    ~SocketBase() {
        if (iface) sim_exec()->DropInterface(sim_exec(), iface);
        if (base) sim_exec()->CloseLibrary(sim_exec(), base);
    }
};

TEST(TaskSockets, EachRegistrationFormReachesTheSocketLibrary) {
    SocketBase lib;
    ASSERT_NE(nullptr, lib.iface);
    for (int form = 0; form < 3; ++form) {
        int err = 0;
        Interface *variable = nullptr;
        // The second tag is a placeholder that each form replaces with its own way of naming the
        // socket library; the error-number location is the same for all three.
        TagItem tags[] = {{TASKTAG_ErrnoLocation, reinterpret_cast<uintptr_t>(&err)},
                          {TAG_IGNORE, 0},
                          {TAG_DONE, 0}};
        if (form == 0) tags[1] = {TASKTAG_SocketBase, reinterpret_cast<uintptr_t>(lib.base)};
        if (form == 1) tags[1] = {TASKTAG_SocketInterface, reinterpret_cast<uintptr_t>(lib.iface)};
        if (form == 2) tags[1] = {TASKTAG_SocketInterfaceLocation, reinterpret_cast<uintptr_t>(&variable)};
        // Read before the opener exists, so that a reference taken during registration shows up as
        // one more.
        uint32 refs = lib.iface->Data.RefCount;
        UnitOpener o(tags);
        ASSERT_TRUE(o.ok());
        if (form == 0) {
            EXPECT_EQ(refs + 1, lib.iface->Data.RefCount);  // obtained by the library
        }
        if (form == 2) {
            // The caller may fill its variable after registering.
            EXPECT_EQ(-1, frame_socket(BSD_AF_INET, BSD_SOCK_STREAM, 0));
            EXPECT_EQ(0, err);
            variable = lib.iface;
        }
        // This call is refused, which sets err. It must also precede the next two checks: in form
        // 2 nothing earlier could have told the interface its error location and break mask.
        EXPECT_EQ(-1, frame_socket(10, BSD_SOCK_STREAM, 0));
        EXPECT_EQ(&err, sim_bsdsocket_errno_location(lib.iface)) << form;
        EXPECT_EQ(0x1000u, sim_bsdsocket_break_mask(lib.iface));
        EXPECT_EQ(BSD_EAFNOSUPPORT, err);
        EXPECT_EQ(BSD_EAFNOSUPPORT, frame_get_errno());
        int32 s = frame_socket(BSD_AF_INET, BSD_SOCK_DGRAM, 0);
        EXPECT_GE(s, 0);
        EXPECT_EQ(0, frame_closesocket(s));
        o.close();
        if (form == 0) {
            EXPECT_EQ(refs, lib.iface->Data.RefCount);  // dropped at unregistration
        }
    }
}

TEST(TaskSockets, WithoutAnInterfaceEveryCallFailsAndLeavesTheErrorNumber) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    // 77 is a marker: the calls below must fail with -1 or null and leave it in place.
    frame_set_errno(77);
    char c;
    EXPECT_EQ(-1, frame_socket(BSD_AF_INET, BSD_SOCK_STREAM, 0));
    EXPECT_EQ(-1, frame_recv(0, &c, 1, 0));
    EXPECT_EQ(-1, frame_select(1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, frame_gethostbyname("localhost"));
    EXPECT_EQ(nullptr, frame_getservbyname("https", "tcp"));
    EXPECT_EQ(nullptr, frame_inet_ntoa(0));
    EXPECT_EQ(77, frame_get_errno());
}

}  // namespace
