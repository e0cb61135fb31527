// What navdata tells the rest of the system: the vehicle's state word and the values
// decoded from the last accepted datagram.
#pragma once

#include <cstdint>

struct navdata_state {
    uint32_t vehicle_state;    // state word of the last accepted datagram
    uint32_t navdata_count;    // accepted since start or since navdata was declared lost
    uint32_t navdata_last_ms;  // now_ms of the last accepted datagram
};
