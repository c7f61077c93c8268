// Library-wide initialisation and shutdown of an opener.

#include "internal/bio_net.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init.h"

// The initialisation steps join here as they arrive; the steps asked for
// so far (the base step, the error texts) have nothing to do yet.
int vnr_init_crypto(uint64_t) { return 1; }

// Until the thread-stop registry exists, a handler is kept once per
// function in the error layer's block and run for whichever task stops.
int vnr_thread_add_stop_handler(void *index, void *argument, vnr_thread_stop_fn function) {
    vnr_err_block &b = vnr_g().err;
    for (int i = 0; i < b.stop_handler_count; ++i)
        if (b.stop_handlers[i].function == function && b.stop_handlers[i].argument == argument) return 1;
    if (b.stop_handler_count >= VNR_STOP_SEAM_HANDLERS) return 0;
    b.stop_handlers[b.stop_handler_count++] = {index, argument, function};
    return 1;
}

namespace {

void run_stop_handlers() {
    vnr_err_block &b = vnr_g().err;
    for (int i = b.stop_handler_count; i-- > 0;) vnr_call(b.stop_handlers[i].function, b.stop_handlers[i].argument);
}

}  // namespace

// Releases, at the opener's last Close, what the opener's initialisation
// steps made.  The subsystems' own release steps join here as they arrive.
extern "C" void VELNOR_shutdown(void) {
    run_stop_handlers();
    // The transport layer's socket part: the lookup lock.
    vnr_bio_addr_cleanup();
    vnr_err_cleanup();
}

// A task unregisters: its thread-stop handlers run here.
void vnr_frame_task_stopping(void) { run_stop_handlers(); }
