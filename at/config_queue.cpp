// The configuration queue's ring of fixed slots.
#include "at/config_queue.h"

#include "base/text.h"

static int next_slot(int index) { return (index + 1) % config_queue_slots; }

int config_queue_push(config_queue& q, const char* key, const char* value) {
    int advanced = next_slot(q.tail);
    if (advanced == q.head) return -1;
    // The cleared slot supplies the terminators of texts cut to their room.
    config_entry& slot = q.slots[static_cast<size_t>(q.tail)];
    slot = config_entry{};
    text_copy_bounded(key, slot.key.data(), config_key_max);
    text_copy_bounded(value, slot.value.data(), config_value_max);
    q.tail = advanced;
    return 0;
}

const config_entry* config_queue_head(const config_queue& q) {
    if (q.head == q.tail) return nullptr;
    return &q.slots[static_cast<size_t>(q.head)];
}

int config_queue_pop(config_queue& q) {
    if (q.head != q.tail) q.head = next_slot(q.head);
    return 0;
}
