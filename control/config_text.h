// The stored configuration text: putting the flight firmware's answer into its
// stored form, and keeping one "key = value" line per setting in step with the
// client's settings.
#pragma once

struct control_state;

// Rewrites the counted answer in place as LF-separated lines ended by one NUL: TABs
// become spaces, CR LF and a lone CR become LF, other control bytes go. An empty
// result leaves the count at 0.
void normalise_config_text(control_state& control);

// Replaces the first line whose key is exactly key by "key = value", or appends that
// line. A change that does not fit leaves the text as it was. The client's "-all"
// session (a request to forget sessions, not a setting) is never stored.
void update_config_text(control_state& control, const char* key, const char* value);
