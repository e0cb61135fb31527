// The configuration queue: order, wrap-around, the full ring and cut texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "at/config_queue.h"

namespace {

// 31 entries fill the ring. Head equal to tail means empty, so a full ring must keep one slot
// free. Each round starts 31 slots further on, which takes the later rounds across the wrap.
TEST(ConfigQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    auto q = std::make_unique<config_queue>();
    *q = config_queue{};
    EXPECT_EQ(config_queue_head(*q), nullptr);
    EXPECT_EQ(config_queue_pop(*q), 0);  // popping an empty queue changes nothing
    EXPECT_EQ(q->head, 0);

    int pushed = 0;
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 31; i++)
            EXPECT_EQ(config_queue_push(*q, "key", std::to_string(pushed + i).c_str()), 0) << round << i;
        // A refused push must leave no trace: the loop below still finds the 31 earlier values,
        // and the head after them is null.
        EXPECT_EQ(config_queue_push(*q, "key", "refused"), -1) << round;
        for (int i = 0; i < 31; i++) {
            const config_entry* e = config_queue_head(*q);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(e->value.data()), std::to_string(pushed + i)) << round;
            config_queue_pop(*q);
        }
        EXPECT_EQ(config_queue_head(*q), nullptr);
        // The values run on, 0 to 30, 31 to 61, 62 to 92, so an entry left from an earlier round
        // cannot pass for a new one.
        pushed += 31;
    }
}

TEST(ConfigQueue, CutsKeysTo31AndValuesTo39Bytes) {
    auto q = std::make_unique<config_queue>();
    *q = config_queue{};
    const std::string key(40, 'k'), value(50, 'v');
    config_queue_push(*q, key.c_str(), value.c_str());
    config_queue_push(*q, "control:outdoor", "TRUE");
    const config_entry* e = config_queue_head(*q);
    ASSERT_NE(e, nullptr);
    // Built from a bare pointer, the string ends at the first NUL, so equality also shows that the
    // cut key is terminated after its 31 bytes.
    EXPECT_EQ(std::string(e->key.data()), key.substr(0, 31));
    EXPECT_EQ(std::string(e->value.data()), value.substr(0, 39));
    config_queue_pop(*q);
    EXPECT_EQ(std::string(config_queue_head(*q)->key.data()), "control:outdoor");
    EXPECT_EQ(std::string(config_queue_head(*q)->value.data()), "TRUE");
}

}  // namespace
