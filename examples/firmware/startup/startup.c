/* Start-up code of both applications: the vector table, and a reset handler
   that copies initialised data from flash to RAM, clears .bss and runs
   main(). The symbols come from each application's linker script. */

#include <stdint.h>

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[], __stack_top[];

int main(void);
void reset_handler(void);
void default_handler(void);

__attribute__((section(".vectors"), used)) void (*const vectors[])(void) = {
    (void (*)(void))__stack_top, /* initial stack pointer */
    reset_handler,               /* Reset */
    default_handler,             /* NMI */
    default_handler,             /* HardFault */
};

void reset_handler(void)
{
    /* volatile keeps GCC from turning the loops into memcpy and memset calls. */
    volatile uint32_t* src = __data_load;
    for (volatile uint32_t* dst = __data_start; dst < __data_end;)
        *dst++ = *src++;
    for (volatile uint32_t* dst = __bss_start; dst < __bss_end;)
        *dst++ = 0;
    main();
    for (;;) {
    }
}

void default_handler(void)
{
    for (;;) {
    }
}
