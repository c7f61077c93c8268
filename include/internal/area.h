// The opener's global area.
//
// Every mutable variable of the library lives in the global area of the
// opener through which it was called: each Open makes a fresh area with the
// initial values, so two openers never share a variable.  The area is built
// from one block per subsystem, each declared beside its subsystem; code
// reaches its block through vnr_g().  The only writable variable outside the
// areas is the thread's pointer to the area it is running in.
#pragma once

#include "internal/frame_block.h"
#include "internal/mem_block.h"
#include "internal/err_block.h"
#include "internal/m68k_block.h"
#include "internal/ui_block.h"
#include "internal/bio_block.h"
#include "internal/net_block.h"
#include "internal/init_block.h"
#include "internal/errtext_block.h"
#include "internal/exdata_block.h"
#include "internal/objects_block.h"
#include "internal/async_block.h"
#include "internal/engine_block.h"
#include "internal/conf_block.h"
#include "internal/context_block.h"
#include "internal/prov_block.h"
#include "internal/bn_block.h"
#include "internal/hash_block.h"
#include "internal/mac_block.h"
#include "internal/asn1_block.h"
#include "internal/cipher_block.h"
#include "internal/pbe_block.h"
#include "internal/rand_block.h"

struct vnr_area {
    vnr_frame_block frame;
    vnr_mem_block mem;
    vnr_err_block err;
    vnr_m68k_block m68k;
    vnr_ui_block ui;
    vnr_bio_block bio;
    vnr_net_block net;
    vnr_init_block init;
    vnr_errtext_block errtext;
    vnr_exdata_block exdata;
    vnr_objects_block objects;
    vnr_async_block async;
    vnr_engine_block engine;
    vnr_conf_block conf;
    vnr_context_block context;
    vnr_prov_block prov;
    vnr_bn_block bn;
    vnr_hash_block hash;
    vnr_mac_block mac;
    vnr_asn1_block asn1;
    vnr_cipher_block cipher;
    vnr_pbe_block pbe;
    vnr_rand_block rand;
};

struct TASK_RECORD;
struct TASK_TABLE;

// The library's one thread-local variable: the area the calling thread runs
// in, set by every main-interface slot for the duration of the call, and
// the calling task's record as the task table last gave it (valid while the
// table's change count is the one seen then), so that the common path
// takes no lock shared by all openers.  The initial-exec model reaches it
// at a fixed offset from the thread pointer, without a call to the resolver
// (the library is loaded by the program's own loader, which reserves room
// for a small static block in every thread).
//
// It also keeps the values of thread-local keys read or set last
// (crypto/threads_dravik.cpp), each valid while its opener's key stamp is
// the one seen then.
struct vnr_tls_memo {
    const void *key = nullptr;
    void *value = nullptr;
    const vnr_area *area = nullptr;
    int opener = 0;  // the opener's identifier (an area may be made again where one was)
    uint32_t stamp = 0;
};
#define VNR_TLS_MEMOS 4

struct vnr_thread_state {
    vnr_area *area = nullptr;
    const TASK_TABLE *task_table = nullptr;
    uint32_t task_changes = 0;
    TASK_RECORD *task = nullptr;
    uint32_t task_number = 0;  // the task's number + 1 (0: not registered)
    vnr_tls_memo tls[VNR_TLS_MEMOS];
};
#define VNR_TLS_MODEL __attribute__((tls_model("initial-exec")))
extern thread_local constinit vnr_thread_state vnr_current VNR_TLS_MODEL;
#define vnr_current_area (vnr_current.area)

inline vnr_area &vnr_g() { return *vnr_current.area; }

// Enters an area for the lifetime of the guard and restores the previous one
// afterwards, so callbacks that re-enter the library through another
// interface return to the caller's area.
class vnr_area_guard {
public:
    explicit vnr_area_guard(void *area) : saved_(vnr_current_area) {
        vnr_current_area = static_cast<vnr_area *>(area);
    }
    ~vnr_area_guard() { vnr_current_area = saved_; }
    vnr_area_guard(const vnr_area_guard &) = delete;
    vnr_area_guard &operator=(const vnr_area_guard &) = delete;

private:
    vnr_area *saved_;
};
