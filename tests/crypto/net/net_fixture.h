// A task registered with its own socket library, inside an opener's area.
#pragma once

#include "unit_fixture.h"

#include "dravik/bio_socket.h"
#include "dravik/err.h"
#include "dravik/tasktags.h"
#include "internal/err.h"
#include "internal/sockets.h"

#include <memory>

namespace nettest {

// Gives each socket test its own opened socket library and error number variable, and passes both
// to an opener through tags. The order of the fields matters: the tags use sockbase and err, and
// the opener uses the tags. On the way out the opener is closed first, while the library it was
// given is still open.
struct SocketTask {
    Library *sockbase = sim_exec()->OpenLibrary(sim_exec(), BSDSOCKET_NAME, 4);
    int err = 0;
    TagItem tags[3] = {{TASKTAG_SocketBase, reinterpret_cast<uintptr_t>(sockbase)},
                       {TASKTAG_ErrnoLocation, reinterpret_cast<uintptr_t>(&err)},
                       {TAG_DONE, 0}};
    vnrtest::UnitOpener opener{tags};
    ~SocketTask() {
        opener.close();
        if (sockbase) sim_exec()->CloseLibrary(sim_exec(), sockbase);
    }
};

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        task = std::make_unique<SocketTask>();
        ASSERT_TRUE(task->opener.ok());
        ERR_clear_queue();
    }
    void TearDown() override { task.reset(); }
    std::unique_ptr<SocketTask> task;
};

inline uint32_t bio_code(int reason) { return vnr_err_pack(ERR_LIB_BIO, reason); }

// The port of an address as a number.
inline unsigned port_number(const BIO_ADDR *a) {
    // The port is stored high byte first, so the bytes 0x1F and 0x90 give 31 * 256 + 144 = 8080.
    unsigned short p = BIO_ADDR_port(a);
    const auto *b = reinterpret_cast<const unsigned char *>(&p);
    return static_cast<unsigned>(b[0]) << 8 | b[1];
}

}  // namespace nettest
