// tether's navdata options: the demo and the checksum, no GPS option.
#include "at/startup_config.h"

const char startup_navdata_options[] = "0x02000001";
