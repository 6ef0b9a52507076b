/* Fingerprint actions of the libfido2 harness: enrolment sample by sample,
 * the template list, names and removal, through libfido2's fido_bio_*. */
#include "libfido2_bio.h"

#include <fido/bio.h>
#include <stdio.h>
#include <string.h>

/* Each byte becomes two lowercase hex digits, so an id of {0x0a, 0xff} prints as "0aff". */
static void print_hex(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) printf("%02x", p[i]);
}

/* A template naming only its id (hex). */
static fido_bio_template_t* template_of(const char* hex) {
    /* The id holds at most 64 bytes, so hex that is odd in length, empty or longer than 128 digits
       yields NULL; for example "0a1b" gives n = 2 and id = {0x0a, 0x1b}. */
    unsigned char id[64];
    size_t n = strlen(hex) / 2;
    if (strlen(hex) % 2 != 0 || n == 0 || n > sizeof(id)) return NULL;
    for (size_t i = 0; i < n; i++) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1) return NULL;
        id[i] = (unsigned char)v;
    }
    fido_bio_template_t* t = fido_bio_template_new();
    /* When the id cannot be set, the template is freed and NULL is returned, so the caller treats
       it like bad hex. */
    if (t != NULL && fido_bio_template_set_id(t, id, n) != FIDO_OK) fido_bio_template_free(&t);
    return t;
}

/* Begins and continues until no sample remains: the template's id and the
 * remaining count after each sample. */
static int enroll(fido_dev_t* dev, const char* pin) {
    fido_bio_template_t* t = fido_bio_template_new();
    fido_bio_enroll_t* e = fido_bio_enroll_new();
    /* Collects "status/remaining" pairs joined by commas, one pair per sample, for example
       "0/2,0/1,0/0". */
    char steps[256] = "";
    /* Each sample waits up to 10000 ms for a touch. */
    int r = fido_bio_dev_enroll_begin(dev, t, e, 10000, pin);
    for (int rounds = 0; r == FIDO_OK; rounds++) {
        char step[32];
        uint8_t status = fido_bio_enroll_last_status(e);
        uint8_t left = fido_bio_enroll_remaining_samples(e);
        snprintf(step, sizeof(step), "%s%u/%u", rounds ? "," : "", status, left);
        /* The bound keeps steps within its 256 bytes; later pairs are cut off instead of
           overflowing. */
        strncat(steps, step, sizeof(steps) - strlen(steps) - 1);
        /* Stops once no samples remain, or at round 17 (18 recorded pairs) against a key that
           never counts down. */
        if (left == 0 || rounds > 16) break;
        r = fido_bio_dev_enroll_continue(dev, t, e, 10000);
    }
    /* On failure nothing is printed here; bio_act prints the "fido" error line. */
    if (r == FIDO_OK) {
        printf("ok ");
        print_hex(fido_bio_template_id_ptr(t), fido_bio_template_id_len(t));
        printf(" %s", steps);
    }
    fido_bio_enroll_free(&e);
    fido_bio_template_free(&t);
    return r;
}

static int templates(fido_dev_t* dev, const char* pin) {
    fido_bio_template_array_t* a = fido_bio_template_array_new();
    int r = fido_bio_dev_get_template_array(dev, a, pin);
    if (r == FIDO_OK) {
        size_t n = fido_bio_template_array_count(a);
        printf("ok %zu", n);
        for (size_t i = 0; i < n; i++) {
            const fido_bio_template_t* t = fido_bio_template(a, i);
            printf(" ");
            print_hex(fido_bio_template_id_ptr(t), fido_bio_template_id_len(t));
            /* A template without a name still prints its colon, as "id:". */
            printf(":%s", fido_bio_template_name(t) ? fido_bio_template_name(t) : "");
        }
    }
    fido_bio_template_array_free(&a);
    return r;
}

int bio_act(fido_dev_t* dev, char** w, int n) {
    int r = FIDO_ERR_INVALID_ARGUMENT;
    /* Cleared by the actions that print their own "ok ..." detail, so plain "ok" is added only for
       rename and remove. */
    int printsOk = 1;
    if (strcmp(w[0], "bioinfo") == 0 && n == 1) {
        fido_bio_info_t* info = fido_bio_info_new();
        r = fido_bio_dev_get_info(dev, info);
        if (r == FIDO_OK)
            printf("ok type=%u samples=%u", fido_bio_info_type(info),
                   fido_bio_info_max_samples(info));
        fido_bio_info_free(&info);
        printsOk = 0;
    } else if (strcmp(w[0], "bioenroll") == 0 && n == 2) {
        r = enroll(dev, w[1]);
        printsOk = 0;
    } else if (strcmp(w[0], "templates") == 0 && n == 2) {
        r = templates(dev, w[1]);
        printsOk = 0;
    } else if ((strcmp(w[0], "rename") == 0 && n == 4) || (strcmp(w[0], "remove") == 0 && n == 3)) {
        fido_bio_template_t* t = template_of(w[2]);
        /* If the name cannot be set, t is dropped, r stays FIDO_ERR_INVALID_ARGUMENT and the error
           is printed. */
        if (t != NULL && n == 4 && fido_bio_template_set_name(t, w[3]) != FIDO_OK)
            fido_bio_template_free(&t);
        if (t != NULL)
            r = n == 4 ? fido_bio_dev_set_template_name(dev, t, w[1])
                       : fido_bio_dev_enroll_remove(dev, t, w[1]);
        fido_bio_template_free(&t);
    } else {
        /* Returns 0 without printing anything, so the caller can report the words as an unknown
           action. */
        return 0;
    }
    if (r != FIDO_OK)
        printf("fido %s", fido_strerr(r));
    else if (printsOk)
        printf("ok");
    return 1;
}
