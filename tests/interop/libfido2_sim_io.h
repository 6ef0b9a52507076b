/* Opens a simulated key for libfido2 through its own I/O functions over
 * the key's HID socket. */
#ifndef LIBFIDO2_SIM_IO_H
#define LIBFIDO2_SIM_IO_H
#include <fido.h>

int sim_open_device(fido_dev_t* dev, const char* socket_path);
/* A harness's device from its command line (the socket first): NULL, with
 * the usage or the error told, when the arguments are not right or the
 * key does not open. */
fido_dev_t* sim_device_from_args(int argc, char** argv, int arguments_right, const char* usage);

#endif
