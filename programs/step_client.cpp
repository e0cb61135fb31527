// The client's step: the client filter acts on the client's commands through the
// owners they go to, and hands the flying camera keys to the program's own handler.
#include "programs/step_client.h"

#include "client/client_filter.h"
#include "programs/state.h"

void client_commands_step(program_state& s) {
    const client_parts parts{s.client, s.at, s.control, s.rc, *s.os, s.log, step_camera_key, &s};
    filter_client_commands(parts, s.net.at_socket.fd, s.frame.now_ms);
}
