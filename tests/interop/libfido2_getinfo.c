/* Reads a simulated key's getInfo with libfido2, an independent host stack,
 * through its own I/O functions over the simulated key's data socket.
 *
 * usage: libfido2_getinfo SOCKET
 * Prints one line per field: name=value. */
#include <fido.h>
#include <stdio.h>

#include "libfido2_sim_io.h"

int main(int argc, char** argv) {
    /* Exactly one argument, the socket, is accepted; a NULL device means usage or open errors were
       already printed, and the exit status is 2. */
    fido_dev_t* dev = sim_device_from_args(argc, argv, argc == 2, "SOCKET");
    if (dev == NULL) return 2;
    printf("is_fido2=%d\n", fido_dev_is_fido2(dev) ? 1 : 0);
    fido_cbor_info_t* info = fido_cbor_info_new();
    int r = fido_dev_get_cbor_info(dev, info);
    /* Exit status 1 separates a failed getInfo from the status 2 of bad arguments or a failed
       open. */
    if (r != FIDO_OK) {
        fprintf(stderr, "get_cbor_info: %s\n", fido_strerr(r));
        return 1;
    }
    char* const* versions = fido_cbor_info_versions_ptr(info);
    printf("versions=");
    /* Versions are joined by commas, as in "FIDO_2_0,FIDO_2_1_PRE". */
    for (size_t i = 0; i < fido_cbor_info_versions_len(info); i++)
        printf("%s%s", i ? "," : "", versions[i]);
    printf("\naaguid=");
    const unsigned char* aaguid = fido_cbor_info_aaguid_ptr(info);
    for (size_t i = 0; i < fido_cbor_info_aaguid_len(info); i++) printf("%02x", aaguid[i]);
    printf("\noptions=");
    char* const* names = fido_cbor_info_options_name_ptr(info);
    const bool* values = fido_cbor_info_options_value_ptr(info);
    for (size_t i = 0; i < fido_cbor_info_options_len(info); i++)
        printf("%s%s:%d", i ? "," : "", names[i], values[i] ? 1 : 0);
    /* Numeric fields are widened to unsigned long long so that a single format prints them. */
    printf("\nmax_msg_size=%llu\n", (unsigned long long)fido_cbor_info_maxmsgsiz(info));
    printf("pin_uv_protocols=");
    const uint8_t* protocols = fido_cbor_info_protocols_ptr(info);
    for (size_t i = 0; i < fido_cbor_info_protocols_len(info); i++)
        printf("%s%u", i ? "," : "", protocols[i]);
    printf("\nmin_pin_length=%llu\n", (unsigned long long)fido_cbor_info_minpinlen(info));
    printf("firmware_version=%llu\n", (unsigned long long)fido_cbor_info_fwversion(info));
    fido_cbor_info_free(&info);
    fido_dev_close(dev);
    fido_dev_free(&dev);
    return 0;
}
