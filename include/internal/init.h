// Internal side of the initialisation, the thread-stop handlers and the
// version and processor queries.
#pragma once

#include <stdint.h>

// Default locations.
const char *vnr_default_config_dir(void);
const char *vnr_default_engines_dir(void);
const char *vnr_default_modules_dir(void);
const char *vnr_default_install_context(void);

// The processor capability word of the opener (set by the base step).
uint32_t vnr_cpu_caps(void);
// Makes the information texts once per opener.
void vnr_info_init(void);

// The base initialisation step's routine.
void vnr_init_base_once(void);

// Thread-stop handlers: function(argument) runs when the task stops using
// the library; index names the owner.
typedef void (*vnr_thread_stop_fn)(void *argument);
int vnr_thread_keys_init(void);
int vnr_thread_add_stop_handler(void *index, void *argument, vnr_thread_stop_fn function);
void vnr_thread_stop_for_argument(void *argument);
void vnr_thread_deregister(void *index);
void vnr_thread_cleanup(void);
