/* Reads a simulated key's getInfo with libfido2, an independent host stack,
 * through its own I/O functions over the simulated key's data socket.
 *
 * usage: libfido2_getinfo SOCKET
 * Prints one line per field: name=value. */
#include <fido.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

struct sim_handle {
    int fd;
};

static void* sim_open(const char* path) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path)) return NULL;
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return NULL;
    char role = 'D';
    if (connect(fd, (struct sockaddr*)&addr, sizeof(addr)) < 0 || send(fd, &role, 1, 0) != 1) {
        close(fd);
        return NULL;
    }
    struct sim_handle* h = malloc(sizeof(*h));
    if (h == NULL) {
        close(fd);
        return NULL;
    }
    h->fd = fd;
    return h;
}

static void sim_close(void* handle) {
    struct sim_handle* h = handle;
    close(h->fd);
    free(h);
}

/* libfido2 asks for one report of len bytes, waiting at most ms (-1: for ever). */
static int sim_read(void* handle, unsigned char* buf, size_t len, int ms) {
    struct sim_handle* h = handle;
    struct pollfd p = {h->fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    ssize_t n = recv(h->fd, buf, len, 0);
    return n <= 0 ? -1 : (int)n;
}

/* libfido2 writes the report id in front, as to a hidraw node. */
static int sim_write(void* handle, const unsigned char* buf, size_t len) {
    struct sim_handle* h = handle;
    ssize_t n = send(h->fd, buf, len, MSG_NOSIGNAL);
    return n < 0 ? -1 : (int)n;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
        return 2;
    }
    fido_init(0);
    fido_dev_t* dev = fido_dev_new();
    fido_dev_io_t io = {sim_open, sim_close, sim_read, sim_write};
    int r = fido_dev_set_io_functions(dev, &io);
    if (r != FIDO_OK) {
        fprintf(stderr, "set_io_functions: %s\n", fido_strerr(r));
        return 1;
    }
    r = fido_dev_open(dev, argv[1]);
    if (r != FIDO_OK) {
        fprintf(stderr, "open: %s\n", fido_strerr(r));
        return 1;
    }
    printf("is_fido2=%d\n", fido_dev_is_fido2(dev) ? 1 : 0);
    fido_cbor_info_t* info = fido_cbor_info_new();
    r = fido_dev_get_cbor_info(dev, info);
    if (r != FIDO_OK) {
        fprintf(stderr, "get_cbor_info: %s\n", fido_strerr(r));
        return 1;
    }
    char* const* versions = fido_cbor_info_versions_ptr(info);
    printf("versions=");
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
