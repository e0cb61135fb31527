// What the two programs' custom configuration files differ in: the record of the file
// tried (control/custom_config_pilot.cpp, control/custom_config_tether.cpp).
#pragma once

struct log_state;

// C4BF: the descriptor (or -1), the bytes read and the path tried.
void log_custom_file_tried(log_state& log, int fd, int count, const char* path);
