/* APP1: sums a table into a counter in RAM, for ever. */

#include <stdint.h>

static const uint16_t steps[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
static const char name[] = "velmora example APP1";

volatile uint32_t counter = 0x12345678u;
uint32_t history[8];

int main(void)
{
    for (unsigned round = 0;; ++round) {
        uint32_t sum = counter;
        for (unsigned i = 0; i < sizeof steps / sizeof steps[0]; ++i)
            sum = sum * 31u + steps[i] + (uint8_t)name[i];
        history[round % 8] = sum;
        counter = sum;
    }
}
