/* Another library's same-named exports (as the USB3 SDK has), loaded first. */
#include <uchar.h>

/* The return type and the lack of parameters match the header's declaration, so a caller that
   binds to this copy runs normally and prints "impostor". */
__attribute__((visibility("default"))) const char16_t *Orvikcam_Version(void)
{
    return u"impostor";
}

__attribute__((visibility("default"))) void Orvikcam_deBayerV2(unsigned fourCC, int width, int height,
                                                               const void *input, void *output, unsigned char bits,
                                                               unsigned char outputBits)
{
    (void)fourCC;
    (void)input;
    (void)bits;
    (void)outputBits;
    /* One byte of 0xEE is enough as a mark: the first printed value of the converted pixel reads
       ee if this copy was reached. */
    if (width > 0 && height > 0)
        ((unsigned char *)output)[0] = 0xEE;
}
