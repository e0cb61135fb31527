// Filling and clearing point records.
#include "geo/point.h"

// Filling goes through clearing, so no altitude or flag from an earlier use survives in the
// record.
void point_fill(point_record& p, const vec2& position) {
    point_clear(p);
    p.position = position;
    p.flags = point_valid_bit;
}

void point_clear(point_record& p) {
    p = point_record{};
}

bool point_is_valid(const point_record& p) {
    return (p.flags & point_valid_bit) != 0;
}
