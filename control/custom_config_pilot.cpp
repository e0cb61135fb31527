// pilot's record of the custom configuration file tried: the path in quotes.
#include "control/custom_config_variant.h"

#include "log/log.h"

void log_custom_file_tried(log_state& log, int fd, int count, const char* path) {
    log_format(log, "C4BF,%d,%d,'%s'", fd, count, path);
}
