// pilot's navdata options: the demo, the GPS option (bit 27) and the checksum.
#include "at/startup_config.h"

const char startup_navdata_options[] = "0x0a000001";
