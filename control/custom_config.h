// Custom configuration files: when the client selects an application, profile or
// session, the matching file on the vehicle's storage is read and its entries are
// written into the stored configuration text. The files are only ever read.
#pragma once

struct control_state;
struct log_state;
struct os_api;

// key_rest is the client's key after "custom:" ("application_id", "profile_id",
// "session_id"), value the identifier it selects. Logs the file it tried (C4BF).
void load_custom_config_file(control_state& control, os_api& os, log_state& log, const char* key_rest,
                             const char* value);
