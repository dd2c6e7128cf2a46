/* The example firmware's main loop: SysTick wakes it every millisecond; it
   advances the live model once per tick that passed and keeps the other
   globals changing ten times a second, sleeping in between. */
#include "demo.h"

#include <stdint.h>

#define BARRIER() __asm__ volatile("" ::: "memory")
#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)

extern volatile uint32_t g_tick_ms;   /* advanced by SysTick */
extern volatile uint32_t g_heartbeat;
extern void fixture_update(uint32_t step);

/* The live block, first in the board's shared RAM. */
__attribute__((section(".live"), used)) struct demo demo;
static struct demo_state s_model;

int main(void)
{
    demo_init(&demo, &s_model);
    uint32_t done = g_tick_ms;
    uint32_t step = 0;
    SYST_RVR = 25000u - 1u; /* 25 MHz core clock: 1 kHz */
    SYST_CVR = 0;
    SYST_CSR = 7u;          /* enable, interrupt, core clock */
    for (;;) {
        while (done != g_tick_ms) {
            demo_tick(&demo, &s_model);
            if (++done % 100u == 0) {
                fixture_update(++step);
                g_heartbeat = step;
            }
        }
        BARRIER();
        __asm__ volatile("wfi");
    }
}
