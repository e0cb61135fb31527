// Entry of both programs; which one it is was chosen when it was built
// (programs/program_pilot.cpp, programs/program_tether.cpp).
#include "base/os.h"
#include "programs/startup.h"
#include "programs/state.h"

// The state record is large and lives for the whole process, so it is static.
static program_state state;

static void run_exit_handler() { exit_handler(state); }

int main(int argc, char** argv) {
    return program_main(state, linux_os(), argc, argv, run_exit_handler);
}
