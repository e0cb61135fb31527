// The regulator: a proportional-integral-derivative step with a clamped integral and a
// fixed time step of 1/15 s (one piloting-command pass). Owned and reset by its user.
#pragma once

struct regulator {
    double kp;            // proportional gain, 1.0 after regulator_init
    double ki;            // integral gain, 0.001
    double kd;            // derivative gain, 0.0
    double previous;      // input of the previous step, 0.0
    double integral;      // integral of the input over time, 0.0
    double integral_min;  // lower bound of integral, -1.0
    double integral_max;  // upper bound of integral, 1.0
};

inline constexpr double regulator_dt = 0.06666666666666667;  // 1/15 s

void regulator_init(regulator& r);

// rate = (x - previous) / dt; previous = x; integral += x * dt, clamped to its bounds;
// returns kp * x + ki * integral + kd * rate.
double regulator_step(regulator& r, double x);
