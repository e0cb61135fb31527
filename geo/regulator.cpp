// The regulator step.
#include "geo/regulator.h"

// Each step leaves its input and the clamped integral in the record for the next one.
void regulator_init(regulator& r) {
    r.kp = 1.0;
    r.ki = 0.001;
    r.kd = 0.0;
    r.previous = 0.0;
    r.integral = 0.0;
    r.integral_min = -1.0;
    r.integral_max = 1.0;
}

double regulator_step(regulator& r, double x) {
    double rate = (x - r.previous) / regulator_dt;
    r.previous = x;
    r.integral = r.integral + x * regulator_dt;
    // Clamped before use, so with the initial gains and bounds the integral term stays within
    // 0.001 of zero.
    if (r.integral > r.integral_max) {
        r.integral = r.integral_max;
    } else if (r.integral < r.integral_min) {
        r.integral = r.integral_min;
    }
    return r.kp * x + r.ki * r.integral + r.kd * rate;
}
