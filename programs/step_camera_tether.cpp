// tether has no autopilot: the client's flying camera keys are dropped.
#include "programs/step_client.h"

void step_camera_key(void*, const char*, const char*) {}
