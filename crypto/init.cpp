// Library-wide initialisation and shutdown of an opener.

#include "internal/frame.h"

// Releases, at the opener's last Close, what the opener's initialisation
// steps made.  The subsystems' own release steps join here as they arrive.
extern "C" void VELNOR_shutdown(void) {}

// A task unregisters: its thread-stop handlers run here.
void vnr_frame_task_stopping(void) {}
