/* libfido2's I/O functions over a simulated key's HID socket: the harnesses
 * reach the key through fido_dev_set_io_functions, as libfido2 has no
 * transport of its own for it. */
#include "libfido2_sim_io.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

int sim_open_device(fido_dev_t* dev, const char* socket_path) {
    fido_dev_io_t io = {sim_open, sim_close, sim_read, sim_write};
    int r = fido_dev_set_io_functions(dev, &io);
    return r != FIDO_OK ? r : fido_dev_open(dev, socket_path);
}

fido_dev_t* sim_device_from_args(int argc, char** argv, int arguments_right, const char* usage) {
    if (!arguments_right) {
        fprintf(stderr, "usage: %s %s\n", argc > 0 ? argv[0] : "harness", usage);
        return NULL;
    }
    fido_init(0);
    fido_dev_t* dev = fido_dev_new();
    int r = sim_open_device(dev, argv[1]);
    if (r != FIDO_OK) {
        fprintf(stderr, "open: %s\n", fido_strerr(r));
        fido_dev_free(&dev);
        return NULL;
    }
    return dev;
}
