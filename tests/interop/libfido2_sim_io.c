/* libfido2's I/O functions over a simulated key's HID socket: the harnesses
 * reach the key through fido_dev_set_io_functions, as libfido2 has no
 * transport of its own for it.
 *
 * Every input report of the key reaches every open connection, as on a
 * hidraw node. libfido2 passes over other channels' reports, but takes an
 * INIT reply that echoes another host's nonce for a fault, and never
 * empties its handle, whose queue (63 reports, as hidraw keeps) a busy
 * host fills between two of libfido2's requests, and the reply is lost.
 * Beside another host on the same key these functions act as a host
 * sharing a key must: they pass over such an INIT reply, drop what piled
 * up before each request, and wait at most 30 s for a report. */
#include "libfido2_sim_io.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

struct sim_handle {
    int fd;
    /* The nonce of our INIT, while its reply is awaited. */
    int init_pending;
    unsigned char nonce[8];
};

static const unsigned char kBroadcast[4] = {0xFF, 0xFF, 0xFF, 0xFF};
enum { kInit = 0x86, kCancel = 0x91, kLongestReadMs = 30000 };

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
    h->init_pending = 0;
    return h;
}

static void sim_close(void* handle) {
    struct sim_handle* h = handle;
    close(h->fd);
    free(h);
}

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* An INIT reply on the broadcast channel that answers another host. */
static int foreign_init(const struct sim_handle* h, const unsigned char* buf, ssize_t n) {
    return h->init_pending && n >= 15 && memcmp(buf, kBroadcast, 4) == 0 && buf[4] == kInit &&
           memcmp(buf + 7, h->nonce, 8) != 0;
}

/* libfido2 asks for one report of len bytes, waiting at most ms (-1: for ever). */
static int sim_read(void* handle, unsigned char* buf, size_t len, int ms) {
    struct sim_handle* h = handle;
    if (ms < 0 || ms > kLongestReadMs) ms = kLongestReadMs;
    const long long end = now_ms() + ms;
    for (;;) {
        const long long left = end - now_ms();
        if (left <= 0) return -1;
        struct pollfd p = {h->fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) return -1;
        ssize_t n = recv(h->fd, buf, len, 0);
        if (n <= 0) return -1;
        if (foreign_init(h, buf, n)) continue;
        if (n >= 5 && memcmp(buf, kBroadcast, 4) == 0 && buf[4] == kInit) h->init_pending = 0;
        return (int)n;
    }
}

/* libfido2 writes the report id in front, as to a hidraw node. */
static int sim_write(void* handle, const unsigned char* buf, size_t len) {
    struct sim_handle* h = handle;
    if (len >= 16 && (buf[5] & 0x80) && buf[5] != kCancel) { /* a new request */
        unsigned char drop[64];
        while (recv(h->fd, drop, sizeof(drop), MSG_DONTWAIT) > 0) {
        }
        if (memcmp(buf + 1, kBroadcast, 4) == 0 && buf[5] == kInit) {
            memcpy(h->nonce, buf + 8, 8);
            h->init_pending = 1;
        }
    }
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
