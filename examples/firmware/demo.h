/* The example firmware's live variables and the model that moves them.
   The firmware calls demo_tick once per millisecond; the example tool runs
   the same model on the build machine to record the example capture, so
   both must lay out `struct demo` alike: only fixed-width fields, a packed
   enumeration, and offsets checked below by either compiler. */
#ifndef KELVARA_EXAMPLE_DEMO_H
#define KELVARA_EXAMPLE_DEMO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEMO_SIGNATURE 0xC0FFEE42u
#define DEMO_TICK_HZ 1000u
/* The set-point the wave starts at, and the range it may take; outside it
   (or not a number) the machine goes to STATE_FAULT and the wave fades. */
#define DEMO_SETPOINT_DEFAULT 1.0f
#define DEMO_SETPOINT_MAX 4.0f

enum __attribute__((packed)) machine_state {
    STATE_FAULT = -1,
    STATE_IDLE = 0,
    STATE_STARTING = 1,
    STATE_RUNNING = 2,
    STATE_STOPPING = 3,
};

struct status_bits {
    uint32_t heartbeat : 1; /* toggles every 500 ms */
    uint32_t pwm : 1;       /* 10 Hz, on for a share of the period that follows the amplitude */
    uint32_t overload : 1;  /* amplitude above 2.0 */
    uint32_t quadrant : 2;  /* quarter of the wave's cycle, 0..3 */
    uint32_t level : 3;     /* amplitude in steps of 0.5, 0..7 */
};

struct sensor {
    float temperature;    /* degrees: a slow drift plus noise */
    uint16_t history[8];  /* the last eight readings in hundredths of a degree, one every 100 ms */
    uint8_t head;         /* index of the newest reading */
};

struct demo {
    uint32_t signature;        /* DEMO_SIGNATURE once the firmware runs */
    uint32_t uptime_ms;        /* milliseconds since start */
    float setpoint;            /* written by the host: the wave's amplitude follows it */
    float amplitude;           /* follows the set-point with a 0.5 s time constant */
    float wave;                /* amplitude x a 1 Hz sine (a 2 Hz square in the second firmware) */
    float slow_sine;           /* 0.2 Hz */
    float fast_sine;           /* 4 Hz */
    float mixed;               /* 7 Hz and 31 Hz sines plus noise */
    enum machine_state state;  /* idle 1 s, starting 0.5 s, running 3 s, stopping 0.5 s */
    struct status_bits status;
    struct sensor sensor;
};

/* What the model keeps between ticks besides the watched block. */
struct demo_state {
    uint32_t wave_phase, slow_phase, fast_phase, mixed_phase_a, mixed_phase_b, drift_phase;
    uint32_t noise_seed;
    uint32_t state_ms;  /* time in the current state */
};

#ifdef __cplusplus
#define DEMO_LAYOUT(expr) static_assert(expr, "struct demo differs between compilers")
#else
#define DEMO_LAYOUT(expr) _Static_assert(expr, "struct demo differs between compilers")
#endif
DEMO_LAYOUT(sizeof(enum machine_state) == 1);
DEMO_LAYOUT(offsetof(struct demo, setpoint) == 8);
DEMO_LAYOUT(offsetof(struct demo, mixed) == 28);
DEMO_LAYOUT(offsetof(struct demo, state) == 32);
DEMO_LAYOUT(offsetof(struct demo, status) == 36);
DEMO_LAYOUT(offsetof(struct demo, sensor) == 40);
DEMO_LAYOUT(offsetof(struct sensor, history) == 4);
DEMO_LAYOUT(offsetof(struct sensor, head) == 20);
DEMO_LAYOUT(sizeof(struct demo) == 64);
#undef DEMO_LAYOUT

/* Starts the model: the block as the firmware shows it right after start. */
void demo_init(struct demo* d, struct demo_state* s);
/* Advances the model by one millisecond. */
void demo_tick(struct demo* d, struct demo_state* s);

#ifdef __cplusplus
}
#endif

#endif
