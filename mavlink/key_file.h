// Loading the link's signing key from its file.
#pragma once

struct program_state;

// Reads the key into the link's state, or leaves the link without one (every command is
// then denied); logs MKEY with the outcome, never with key bytes.
void load_signing_key(program_state& s);
