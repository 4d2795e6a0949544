/* APP2, for the high flash region: walks a pattern through RAM, for ever. */

#include <stdint.h>

static const uint8_t pattern[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
static const char name[] = "velmora example APP2";

volatile uint8_t window[16] = {0x5a};

int main(void)
{
    for (unsigned i = 0, j = 0;; ++i, ++j) {
        if (name[j] == '\0')
            j = 0;
        window[i % 16] = (uint8_t)(pattern[(i * 7) % 16] ^ (uint8_t)name[j]);
    }
}
