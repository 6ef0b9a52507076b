/* Drives a simulated key's PIN, credential management, configuration and
 * reset with libfido2, an independent host stack, through its own I/O
 * functions over the simulated key's HID socket.
 *
 * usage: libfido2_ops SOCKET ACTION...
 *   ACTION  setpin:PIN | changepin:OLD:NEW | retries | reset | meta:PIN |
 *           rps:PIN | rks:PIN:RPID | del:PIN:CREDID | alwaysuv:PIN |
 *           minpin:PIN:N | forcechange:PIN | make:PIN:RPID:USER, and the
 *           fingerprint actions of libfido2_bio.h
 * Prints one line per action, "N.ACTION=RESULT" with RESULT "ok ..." or
 * "fido NAME" (libfido2's error). */
#include <fido.h>
#include <fido/config.h>
#include <fido/credman.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libfido2_bio.h"
#include "libfido2_sim_io.h"

static void print_hex(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) printf("%02x", p[i]);
}

/* Returns -1 for odd length, for more bytes than cap, or for a pair that does not scan as hex;
   "a0ff" gives {0xa0, 0xff} and *len = 2. */
static int from_hex(const char* text, unsigned char* out, size_t cap, size_t* len) {
    size_t n = strlen(text);
    if (n % 2 != 0 || n / 2 > cap) return -1;
    for (size_t i = 0; i < n / 2; i++) {
        unsigned v;
        if (sscanf(text + 2 * i, "%2x", &v) != 1) return -1;
        out[i] = (unsigned char)v;
    }
    *len = n / 2;
    return 0;
}

/* One action; the words are the action split at ':'. */
static int act(fido_dev_t* dev, char** w, int n) {
    /* Branches that never reach the key, such as bad hex in del or a failed credential setup, keep
       this value and print it as a "fido" error. */
    int r = FIDO_ERR_INVALID_ARGUMENT;
    if (strcmp(w[0], "setpin") == 0 && n == 2) {
        r = fido_dev_set_pin(dev, w[1], NULL);
    } else if (strcmp(w[0], "changepin") == 0 && n == 3) {
        /* libfido2 takes the new PIN before the old one, so changepin:OLD:NEW passes w[2] first. */
        r = fido_dev_set_pin(dev, w[2], w[1]);
    } else if (strcmp(w[0], "retries") == 0) {
        int retries = -1;
        r = fido_dev_get_retry_count(dev, &retries);
        if (r == FIDO_OK) printf("ok %d", retries);
    } else if (strcmp(w[0], "reset") == 0) {
        r = fido_dev_reset(dev);
    } else if (strcmp(w[0], "meta") == 0 && n == 2) {
        fido_credman_metadata_t* m = fido_credman_metadata_new();
        r = fido_credman_get_dev_metadata(dev, m, w[1]);
        if (r == FIDO_OK)
            printf("ok %llu %llu", (unsigned long long)fido_credman_rk_existing(m),
                   (unsigned long long)fido_credman_rk_remaining(m));
        fido_credman_metadata_free(&m);
    } else if (strcmp(w[0], "rps") == 0 && n == 2) {
        fido_credman_rp_t* rp = fido_credman_rp_new();
        r = fido_credman_get_dev_rp(dev, rp, w[1]);
        if (r == FIDO_OK) {
            printf("ok %zu", fido_credman_rp_count(rp));
            for (size_t i = 0; i < fido_credman_rp_count(rp); i++) {
                const char* name = fido_credman_rp_name(rp, i);
                /* Each relying party prints as id/name/idhash in hex, with an empty name when the
                   key gave none. */
                printf(" %s/%s/", fido_credman_rp_id(rp, i), name ? name : "");
                print_hex(fido_credman_rp_id_hash_ptr(rp, i), fido_credman_rp_id_hash_len(rp, i));
            }
        }
        fido_credman_rp_free(&rp);
    } else if (strcmp(w[0], "rks") == 0 && n == 3) {
        fido_credman_rk_t* rk = fido_credman_rk_new();
        /* w[2] is the relying party id and w[1] the PIN. */
        r = fido_credman_get_dev_rk(dev, w[2], rk, w[1]);
        if (r == FIDO_OK) {
            printf("ok %zu", fido_credman_rk_count(rk));
            for (size_t i = 0; i < fido_credman_rk_count(rk); i++) {
                const fido_cred_t* c = fido_credman_rk(rk, i);
                const char* name = fido_cred_user_name(c);
                const char* display = fido_cred_display_name(c);
                /* Each credential prints as user/display/credid/pubkey, with ids and keys in hex. */
                printf(" %s/%s/", name ? name : "", display ? display : "");
                print_hex(fido_cred_id_ptr(c), fido_cred_id_len(c));
                printf("/");
                print_hex(fido_cred_pubkey_ptr(c), fido_cred_pubkey_len(c));
            }
        }
        fido_credman_rk_free(&rk);
    } else if (strcmp(w[0], "del") == 0 && n == 3) {
        unsigned char id[512];
        size_t len = 0;
        if (from_hex(w[2], id, sizeof(id), &len) == 0)
            r = fido_credman_del_dev_rk(dev, id, len, w[1]);
    } else if (strcmp(w[0], "alwaysuv") == 0 && n == 2) {
        r = fido_dev_toggle_always_uv(dev, w[1]);
    } else if (strcmp(w[0], "minpin") == 0 && n == 3) {
        /* A non-numeric N becomes 0 through atoi. */
        r = fido_dev_set_pin_minlen(dev, (size_t)atoi(w[2]), w[1]);
    } else if (strcmp(w[0], "forcechange") == 0 && n == 2) {
        r = fido_dev_force_pin_change(dev, w[1]);
    } else if (strcmp(w[0], "make") == 0 && n == 4) {
        unsigned char cdh[32];
        /* Fixed client data hash bytes 1, 8, 15 … 218, so that runs are repeatable. */
        for (int i = 0; i < 32; i++) cdh[i] = (unsigned char)(i * 7 + 1);
        fido_cred_t* cred = fido_cred_new();
        if (fido_cred_set_type(cred, COSE_ES256) == FIDO_OK &&
            fido_cred_set_clientdata_hash(cred, cdh, sizeof(cdh)) == FIDO_OK &&
            fido_cred_set_rp(cred, w[2], "Relying Party") == FIDO_OK &&
            fido_cred_set_user(cred, (const unsigned char*)w[3], strlen(w[3]), w[3], w[3], NULL) ==
                FIDO_OK &&
            fido_cred_set_rk(cred, FIDO_OPT_TRUE) == FIDO_OK)
            r = fido_dev_make_cred(dev, cred, w[1]);
        if (r == FIDO_OK) {
            printf("ok ");
            print_hex(fido_cred_id_ptr(cred), fido_cred_id_len(cred));
            /* Prints fido_strerr's name for the result of checking the credential's own
               attestation. */
            printf(" fmt=%s verify_self=%s", fido_cred_fmt(cred),
                   fido_strerr(fido_cred_verify_self(cred)));
        }
        fido_cred_free(&cred);
    } else if (bio_act(dev, w, n)) {
        return 0;
    } else {
        printf("error unknown action");
        return 0;
    }
    if (r == FIDO_OK) {
        /* The actions listed here print their own "ok ..." detail on success; all others get a
           bare "ok". */
        if (strcmp(w[0], "retries") != 0 && strcmp(w[0], "meta") != 0 && strcmp(w[0], "rps") != 0 &&
            strcmp(w[0], "rks") != 0 && strcmp(w[0], "make") != 0)
            printf("ok");
    } else {
        printf("fido %s", fido_strerr(r));
    }
    return 0;
}

int main(int argc, char** argv) {
    fido_dev_t* dev = sim_device_from_args(argc, argv, argc >= 2, "SOCKET ACTION...");
    if (dev == NULL) return 2;
    /* Actions start at argv[2], because argv[1] is the socket. */
    for (int i = 2; i < argc; i++) {
        char* copy = strdup(argv[i]);
        char* words[8];
        int n = 0;
        /* strtok joins runs of ':' into one split, so an empty field cannot be passed, and any
           words past the eighth are dropped; "rks:1234:example.org" gives three words. */
        for (char* t = strtok(copy, ":"); t != NULL && n < 8; t = strtok(NULL, ":")) words[n++] = t;
        /* Actions are numbered from 0, as in "0.setpin=". */
        printf("%d.%s=", i - 2, n > 0 ? words[0] : "");
        if (n > 0) act(dev, words, n);
        printf("\n");
        /* Flushing after each line lets a reader see finished actions even if a later one hangs. */
        fflush(stdout);
        free(copy);
    }
    fido_dev_close(dev);
    fido_dev_free(&dev);
    return 0;
}
