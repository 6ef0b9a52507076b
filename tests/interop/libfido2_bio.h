/* Fingerprint actions of the libfido2 harness (fido_bio_*). */
#ifndef LIBFIDO2_BIO_H
#define LIBFIDO2_BIO_H
#include <fido.h>

/* bioinfo | bioenroll:PIN | templates:PIN | rename:PIN:IDHEX:NAME |
 * remove:PIN:IDHEX. Prints the action's result ("ok ..." or "fido NAME");
 * 0 when the words are no fingerprint action (nothing printed). */
int bio_act(fido_dev_t* dev, char** w, int n);

#endif
