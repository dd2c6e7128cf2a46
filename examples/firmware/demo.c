/* The model behind the example firmware's live variables: phase
   accumulators (a full turn is 2^32) turned into sines by a polynomial, a
   first-order lag from the set-point to the amplitude, a small state
   machine and a noise generator. Single-precision arithmetic only, no
   library calls: the firmware and the build machine compute the same bits. */
#include "demo.h"

/* Phase advance per millisecond for a frequency in hertz: round(f * 2^32 / 1000). */
#define STEP(hz) ((uint32_t)((hz) * 4294967.296 + 0.5))

enum {
    IDLE_MS = 1000,
    STARTING_MS = 500,
    RUNNING_MS = 3000,
    STOPPING_MS = 500,
    HISTORY_EVERY_MS = 100,
    PWM_PERIOD_MS = 100,
};

/* The sine of a phase (2^32 = one turn), within about 4e-6. */
static float sine_of(uint32_t phase)
{
    const uint32_t quadrant = phase >> 30;
    uint32_t within = phase & 0x3FFFFFFFu;
    if (quadrant & 1u) within = 0x40000000u - within;
    /* within >> 6 is at most 2^24: exact as a float. */
    const float x = (float)(within >> 6) * (1.57079633f / 16777216.0f);
    const float x2 = x * x;
    const float s =
        x * (1.0f + x2 * (-1.66666667e-1f + x2 * (8.33333333e-3f + x2 * (-1.98412698e-4f + x2 * 2.75573192e-6f))));
    return (quadrant & 2u) ? -s : s;
}

/* The wave's shape: a 1 Hz sine, or, in the second example firmware
   (kelvara_example_square.elf, built with DEMO_SQUARE_WAVE), a 2 Hz square,
   so that programming one over the other shows on a plot at once. */
#ifdef DEMO_SQUARE_WAVE
#define WAVE_HZ 2.0
static float wave_of(uint32_t phase) { return (phase >> 31) ? -1.0f : 1.0f; }
#else
#define WAVE_HZ 1.0
static float wave_of(uint32_t phase) { return sine_of(phase); }
#endif

/* A uniform number in [0, 1) from a linear congruential generator. */
static float uniform(uint32_t* seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    return (float)(*seed >> 8) * (1.0f / 16777216.0f);
}

/* Roughly normal noise with standard deviation 1 (a sum of four uniforms). */
static float noise(uint32_t* seed)
{
    /* One call per statement: the order of calls within an expression is
       up to the compiler, and the sum's rounding depends on it. */
    float sum = uniform(seed);
    sum += uniform(seed);
    sum += uniform(seed);
    sum += uniform(seed);
    return (sum - 2.0f) * 1.7320508f;
}

static int setpoint_valid(float setpoint)
{
    /* Also false for a NaN. */
    return setpoint >= 0.0f && setpoint <= DEMO_SETPOINT_MAX;
}

static void step_state(struct demo* d, struct demo_state* s, int valid)
{
    enum machine_state next = d->state;
    ++s->state_ms;
    if (!valid) {
        next = STATE_FAULT;
    } else {
        switch (d->state) {
        case STATE_FAULT: next = STATE_IDLE; break;
        case STATE_IDLE: if (s->state_ms >= IDLE_MS) next = STATE_STARTING; break;
        case STATE_STARTING: if (s->state_ms >= STARTING_MS) next = STATE_RUNNING; break;
        case STATE_RUNNING: if (s->state_ms >= RUNNING_MS) next = STATE_STOPPING; break;
        case STATE_STOPPING: if (s->state_ms >= STOPPING_MS) next = STATE_IDLE; break;
        }
    }
    if (next != d->state) {
        d->state = next;
        s->state_ms = 0;
    }
}

void demo_init(struct demo* d, struct demo_state* s)
{
    /* Field by field: a bare-metal build has no memset for a struct copy. */
    d->signature = DEMO_SIGNATURE;
    d->uptime_ms = 0;
    d->setpoint = DEMO_SETPOINT_DEFAULT;
    d->amplitude = 0.0f;
    d->wave = d->slow_sine = d->fast_sine = d->mixed = 0.0f;
    d->state = STATE_IDLE;
    d->status.heartbeat = d->status.pwm = d->status.overload = 0;
    d->status.quadrant = 0;
    d->status.level = 0;
    d->sensor.temperature = 25.0f;
    for (unsigned i = 0; i < 8u; ++i) d->sensor.history[i] = 2500u;
    d->sensor.head = 0;
    s->wave_phase = s->slow_phase = s->fast_phase = 0;
    s->mixed_phase_a = s->mixed_phase_b = s->drift_phase = 0;
    s->noise_seed = 0x2545F491u;
    s->state_ms = 0;
}

void demo_tick(struct demo* d, struct demo_state* s)
{
    const uint32_t t = ++d->uptime_ms;
    const float setpoint = d->setpoint;
    const int valid = setpoint_valid(setpoint);
    step_state(d, s, valid);

    const float target = valid ? setpoint : 0.0f;
    d->amplitude += (target - d->amplitude) * (1.0f / 500.0f);

    s->wave_phase += STEP(WAVE_HZ);
    s->slow_phase += STEP(0.2);
    s->fast_phase += STEP(4.0);
    s->mixed_phase_a += STEP(7.0);
    s->mixed_phase_b += STEP(31.0);
    s->drift_phase += STEP(0.05);
    d->wave = d->amplitude * wave_of(s->wave_phase);
    d->slow_sine = sine_of(s->slow_phase);
    d->fast_sine = 0.5f * sine_of(s->fast_phase);
    d->mixed = 0.8f * sine_of(s->mixed_phase_a) + 0.4f * sine_of(s->mixed_phase_b) + 0.1f * noise(&s->noise_seed);
    d->sensor.temperature = 25.0f + 3.0f * sine_of(s->drift_phase) + 0.3f * noise(&s->noise_seed);

    float level = d->amplitude * 2.0f;
    if (level > 7.0f) level = 7.0f;
    if (level < 0.0f) level = 0.0f;
    d->status.heartbeat = (t / 500u) & 1u;
    d->status.pwm = (float)(t % PWM_PERIOD_MS) < d->amplitude * (PWM_PERIOD_MS / DEMO_SETPOINT_MAX);
    d->status.overload = d->amplitude > 2.0f;
    d->status.quadrant = s->wave_phase >> 30;
    d->status.level = (uint32_t)level;

    if (t % HISTORY_EVERY_MS == 0) {
        d->sensor.head = (uint8_t)((d->sensor.head + 1u) % 8u);
        d->sensor.history[d->sensor.head] = (uint16_t)(d->sensor.temperature * 100.0f);
    }
}
