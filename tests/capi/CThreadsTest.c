/* Different handles from different threads at once: each thread opens its own AES (CBC and ECB),
 * Blowfish and DSA handles and works through the same inputs as the main thread did alone. What is
 * fixed by its inputs (ECB, Blowfish, digests, the compressed layout) must be the very bytes the main
 * thread got; what draws fresh randomness (CBC, signatures) is read by the other side: each thread
 * decrypts and verifies what the main thread made, and the main thread what each thread made. Every
 * thread's failures are its own: a failing call leaves that thread's message, naming its file.
 *
 *   capi_threads_test      (in a folder of its own, where it writes the key files) */
#define _POSIX_C_SOURCE 200809L /* pthread barriers */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <RURirivuda/RURirivudaC.h>

#define THREADS 8
#define ROUNDS 6
#define LOOPS 10

static const size_t sizes[ROUNDS] = {0, 1, 15, 16, 1000, 4099};
static unsigned char data[ROUNDS][4099];
static const char phrase[] = "a pass phrase";

/* What the main thread got alone, per input. */
static rrv_bytes ecb_alone[ROUNDS], bf_alone[ROUNDS], bf_text_alone[ROUNDS], z_alone[ROUNDS];
static rrv_bytes cbc_alone[ROUNDS], signed_alone[ROUNDS];
static char md5_alone[ROUNDS][33], sha1_alone[ROUNDS][41];

struct worker {
    pthread_t thread;
    int index;
    int failures;
    rrv_bytes cbc[ROUNDS], signed_[ROUNDS]; /* made in the thread, for the main thread to read */
};

static int main_failures;
static pthread_barrier_t start; /* every thread begins at once */

#define CHECK_IN(counter, cond)                                                                              \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                               \
            ++(counter);                                                                                     \
        }                                                                                                    \
    } while (0)
#define OK_IN(counter, call) CHECK_IN(counter, (call) == RRV_OK)

static int same(const rrv_bytes* a, const rrv_bytes* b) {
    return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

static int is_input(const rrv_bytes* bytes, int round) {
    return bytes->size == sizes[round] &&
           (bytes->size == 0 || memcmp(bytes->data, data[round], bytes->size) == 0);
}

/* Opens the handles every thread, the main one included, works with. */
static void open_handles(int* failures, rrv_aes** ecb, rrv_aes** cbc, rrv_blowfish** bf, rrv_dsa** dsa) {
    OK_IN(*failures, rrv_aes_open(RRV_AES_ECB, phrase, strlen(phrase), ecb));
    OK_IN(*failures, rrv_aes_open(RRV_AES_CBC, phrase, strlen(phrase), cbc));
    OK_IN(*failures, rrv_blowfish_open(RRV_BLOWFISH_CBC, "a key", 5, "an iv", 5, bf));
    OK_IN(*failures, rrv_dsa_load("dsa.private", "dsa.public", NULL, 0, dsa));
    OK_IN(*failures, rrv_dsa_set_passphrase(*dsa, phrase, strlen(phrase)));
}

static void close_handles(rrv_aes* ecb, rrv_aes* cbc, rrv_blowfish* bf, rrv_dsa* dsa) {
    rrv_aes_close(ecb);
    rrv_aes_close(cbc);
    rrv_blowfish_close(bf);
    rrv_dsa_close(dsa);
}

static void* work(void* argument) {
    struct worker* w = argument;
    int* failures = &w->failures;
    rrv_aes* ecb = NULL;
    rrv_aes* cbc = NULL;
    rrv_blowfish* bf = NULL;
    rrv_dsa* dsa = NULL;
    int loop, round;
    open_handles(failures, &ecb, &cbc, &bf, &dsa);
    pthread_barrier_wait(&start);
    for (loop = 0; loop < LOOPS; ++loop) {
        for (round = 0; round < ROUNDS; ++round) {
            rrv_bytes out = {NULL, 0}, back = {NULL, 0};
            char hex[41], missing[64];
            int verified = 0;
            const unsigned char* in = data[round];
            const size_t n = sizes[round];

            OK_IN(*failures, rrv_aes_encrypt(ecb, in, n, &out));
            CHECK_IN(*failures, same(&out, &ecb_alone[round]));
            OK_IN(*failures, rrv_aes_decrypt(ecb, out.data, out.size, &back));
            CHECK_IN(*failures, is_input(&back, round));
            rrv_bytes_free(&out);
            rrv_bytes_free(&back);

            OK_IN(*failures, rrv_aes_decrypt(cbc, cbc_alone[round].data, cbc_alone[round].size, &back));
            CHECK_IN(*failures, is_input(&back, round));
            rrv_bytes_free(&back);
            rrv_bytes_free(&w->cbc[round]);
            OK_IN(*failures, rrv_aes_encrypt(cbc, in, n, &w->cbc[round]));

            OK_IN(*failures, rrv_blowfish_encrypt(bf, in, n, &out));
            CHECK_IN(*failures, same(&out, &bf_alone[round]));
            rrv_bytes_free(&out);
            OK_IN(*failures, rrv_blowfish_encrypt_text(bf, in, n, &out));
            CHECK_IN(*failures, same(&out, &bf_text_alone[round]));
            OK_IN(*failures, rrv_blowfish_decrypt_text(bf, (const char*)out.data, out.size, &back));
            CHECK_IN(*failures, is_input(&back, round));
            rrv_bytes_free(&out);
            rrv_bytes_free(&back);

            OK_IN(*failures,
                  rrv_dsa_verify(dsa, signed_alone[round].data, signed_alone[round].size, &verified, &back));
            CHECK_IN(*failures, verified == RRV_VERIFIED && is_input(&back, round));
            rrv_bytes_free(&back);
            rrv_bytes_free(&w->signed_[round]);
            OK_IN(*failures, rrv_dsa_sign(dsa, in, n, &w->signed_[round]));

            OK_IN(*failures, rrv_md5(in, n, hex));
            CHECK_IN(*failures, strcmp(hex, md5_alone[round]) == 0);
            OK_IN(*failures, rrv_sha1(in, n, hex));
            CHECK_IN(*failures, strcmp(hex, sha1_alone[round]) == 0);
            OK_IN(*failures, rrv_compress(in, n, RRV_COMPRESS_DEFAULT, &out));
            CHECK_IN(*failures, same(&out, &z_alone[round]));
            rrv_bytes_free(&out);

            /* This thread's failure, with this thread's message, whatever the others do meanwhile. */
            sprintf(missing, "missing-%d-%d", w->index, round);
            CHECK_IN(*failures, rrv_md5_file(missing, hex) == RRV_E_FILE_OPEN);
            CHECK_IN(*failures, strstr(rrv_last_error_message(), missing) != NULL &&
                                    strcmp(rrv_last_error_type(), "EFOpenError") == 0);
        }
    }
    close_handles(ecb, cbc, bf, dsa);
    return NULL;
}

int main(void) {
    static struct worker workers[THREADS];
    rrv_aes* ecb = NULL;
    rrv_aes* cbc = NULL;
    rrv_blowfish* bf = NULL;
    rrv_dsa* dsa = NULL;
    int i, round, total = 0;
    unsigned state = 12345;
    for (round = 0; round < ROUNDS; ++round) {
        size_t k;
        for (k = 0; k < sizes[round]; ++k) {
            state = state * 1103515245u + 12345u;
            data[round][k] = (unsigned char)(state >> 16);
        }
    }
    OK_IN(main_failures, rrv_dsa_generate(512, &dsa));
    OK_IN(main_failures, rrv_dsa_save(dsa, "dsa.private", "dsa.public", NULL, 0));
    rrv_dsa_close(dsa);
    dsa = NULL;

    /* The main thread alone first. */
    open_handles(&main_failures, &ecb, &cbc, &bf, &dsa);
    for (round = 0; round < ROUNDS; ++round) {
        const unsigned char* in = data[round];
        const size_t n = sizes[round];
        OK_IN(main_failures, rrv_aes_encrypt(ecb, in, n, &ecb_alone[round]));
        OK_IN(main_failures, rrv_aes_encrypt(cbc, in, n, &cbc_alone[round]));
        OK_IN(main_failures, rrv_blowfish_encrypt(bf, in, n, &bf_alone[round]));
        OK_IN(main_failures, rrv_blowfish_encrypt_text(bf, in, n, &bf_text_alone[round]));
        OK_IN(main_failures, rrv_dsa_sign(dsa, in, n, &signed_alone[round]));
        OK_IN(main_failures, rrv_md5(in, n, md5_alone[round]));
        OK_IN(main_failures, rrv_sha1(in, n, sha1_alone[round]));
        OK_IN(main_failures, rrv_compress(in, n, RRV_COMPRESS_DEFAULT, &z_alone[round]));
    }

    CHECK_IN(main_failures, pthread_barrier_init(&start, NULL, THREADS) == 0);
    for (i = 0; i < THREADS; ++i) {
        workers[i].index = i;
        CHECK_IN(main_failures, pthread_create(&workers[i].thread, NULL, work, &workers[i]) == 0);
    }
    for (i = 0; i < THREADS; ++i) CHECK_IN(main_failures, pthread_join(workers[i].thread, NULL) == 0);
    pthread_barrier_destroy(&start);

    /* What each thread made reads here as what the main thread made does. */
    for (i = 0; i < THREADS; ++i) {
        total += workers[i].failures;
        for (round = 0; round < ROUNDS; ++round) {
            rrv_bytes back = {NULL, 0};
            int verified = 0;
            OK_IN(main_failures,
                  rrv_aes_decrypt(cbc, workers[i].cbc[round].data, workers[i].cbc[round].size, &back));
            CHECK_IN(main_failures, is_input(&back, round));
            rrv_bytes_free(&back);
            OK_IN(main_failures, rrv_dsa_verify(dsa, workers[i].signed_[round].data,
                                                workers[i].signed_[round].size, &verified, &back));
            CHECK_IN(main_failures, verified == RRV_VERIFIED && is_input(&back, round));
            rrv_bytes_free(&back);
            rrv_bytes_free(&workers[i].cbc[round]);
            rrv_bytes_free(&workers[i].signed_[round]);
        }
    }
    for (round = 0; round < ROUNDS; ++round) {
        rrv_bytes_free(&ecb_alone[round]);
        rrv_bytes_free(&cbc_alone[round]);
        rrv_bytes_free(&bf_alone[round]);
        rrv_bytes_free(&bf_text_alone[round]);
        rrv_bytes_free(&signed_alone[round]);
        rrv_bytes_free(&z_alone[round]);
    }
    close_handles(ecb, cbc, bf, dsa);
    total += main_failures;
    if (total != 0) fprintf(stderr, "%d checks failed\n", total);
    return total == 0 ? 0 : 1;
}
