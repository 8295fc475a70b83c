/* A host of the installed C library: its version and the CRC-32 of "123456789". */
#include <stdio.h>

#include <RURirivuda/RURirivudaC.h>

int main(void) {
    uint32_t crc = 0;
    if (rrv_crc32("123456789", 9, &crc) != RRV_OK) {
        fprintf(stderr, "%s: %s\n", rrv_last_error_type(), rrv_last_error_message());
        return 1;
    }
    printf("%s\n%lu\n", rrv_version(), (unsigned long)crc);
    return 0;
}
