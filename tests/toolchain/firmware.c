/* A small Cortex-M application: a vector table, code, constant data,
   initialised data linked to RAM with its copy in flash, and .bss. The reset
   handler copies .data and clears .bss as a real start-up does. */

#include <stdint.h>

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[], __stack_top[];

void reset_handler(void);
void default_handler(void);

__attribute__((section(".vectors"), used)) void (*const vectors[])(void) = {
    (void (*)(void))__stack_top, /* initial stack pointer */
    reset_handler,               /* Reset */
    default_handler,             /* NMI */
    default_handler,             /* HardFault */
};

static const char greeting[] = "velmora toolchain fixture";
static const uint16_t steps[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};

uint32_t counter = 0x12345678u;
uint8_t pattern[13] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9};
uint32_t scratch[16];

static uint32_t work(void)
{
    uint32_t sum = counter;
    for (unsigned i = 0; i < sizeof steps / sizeof steps[0]; ++i)
        sum = sum * 31u + steps[i] + (uint8_t)greeting[i];
    for (unsigned i = 0; i < sizeof pattern; ++i)
        scratch[i] = sum ^ pattern[i];
    return sum;
}

void reset_handler(void)
{
    /* volatile keeps GCC from turning the loops into memcpy and memset calls. */
    volatile uint32_t* src = __data_load;
    for (volatile uint32_t* dst = __data_start; dst < __data_end;)
        *dst++ = *src++;
    for (volatile uint32_t* dst = __bss_start; dst < __bss_end;)
        *dst++ = 0;
    for (;;)
        counter = work();
}

void default_handler(void)
{
    for (;;) {
    }
}
