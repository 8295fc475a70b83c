/* A C99 host of RURirivudaC.dll, run under Wine from a folder that holds nothing but the DLL and this
 * program: it reads what the Linux tool made in FOLDER and makes what the Linux tool then reads.
 *
 *   chost FOLDER CODE_PAGE
 *
 * CODE_PAGE is the ANSI code page the run is meant to have (checked: the names below are outside it).
 *
 * FOLDER holds (made by c-host-exchange with the Linux tool): plain.bin; l-cbc.bin and l-ecb.bin (AES
 * under "a pass phrase"), l-text.txt (the CBC text form of "a text"); l-z.bin (compressed); l-bf.bin
 * (Blowfish CBC, key "a key", IV "an iv"); priv.key and pub.key, l-signed.bin (plain.bin signed under
 * "a pass phrase"); md5.txt (the MD5 of plain.bin); token.txt (the token of "Gr\xC3\xBC\xC3\x9F" "e"
 * under "tok3nkey"); "l-" NAME ".bin", a copy of l-ecb.bin. It writes w-cbc.bin, w-ecb.bin, w-text.txt,
 * w-z.bin, w-bf.bin and w-signed.bin, and under names holding NAME: "u-aes " (ECB), "u-z ", "u-bf ",
 * "u-signed " NAME ".bin" (signed with the key in "u-pub " NAME ".key"). RURIRIVUDA_PASSPHRASE_FILE
 * names "pass " NAME ".txt", which holds "a pass phrase". What "u-z " NAME ".bin" and l-cbc.bin hold
 * goes to w-inspect-z.json and w-inspect-cbc.json. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include <RURirivuda/RURirivudaC.h>

/* Part of every name outside ASCII below: Latin-1 letters and Japanese ("d\303\251j\303\240 " and three
 * katakana), which neither code page the test runs under (1252, 932) holds whole. */
#define NAME "d\303\251j\303\240 \343\203\207\343\203\274\343\202\277"

static int failures;
static char folder[1024];

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                               \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

#define OK(call)                                                                                             \
    do {                                                                                                     \
        int rc_ = (call);                                                                                    \
        if (rc_ != RRV_OK) {                                                                                 \
            fprintf(stderr, "%s:%d: %s answered %d (%s: %s)\n", __FILE__, __LINE__, #call, rc_,              \
                    rrv_last_error_type(), rrv_last_error_message());                                        \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* FOLDER/name, in a buffer of its own per call site's use. */
static const char* at(const char* name, char* buffer) {
    sprintf(buffer, "%s\\%s", folder, name);
    return buffer;
}

static char* read_file(const char* name, size_t* size) {
    char path[2048];
    FILE* f = fopen(at(name, path), "rb");
    char* data;
    long n;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc((size_t)n + 1);
    if (fread(data, 1, (size_t)n, f) != (size_t)n) n = 0;
    fclose(f);
    data[n] = 0;
    if (size != NULL) *size = (size_t)n;
    return data;
}

static void write_file(const char* name, const void* data, size_t size) {
    char path[2048];
    FILE* f = fopen(at(name, path), "wb");
    CHECK(f != NULL && fwrite(data, 1, size, f) == size);
    if (f != NULL) fclose(f);
}

/* A text file's first line. */
static char* read_line(const char* name) {
    char* text = read_file(name, NULL);
    if (text != NULL) text[strcspn(text, "\r\n")] = 0;
    return text;
}

static int same_as_plain(const uint8_t* data, size_t size) {
    size_t n = 0;
    char* plain = read_file("plain.bin", &n);
    int same = plain != NULL && n == size && memcmp(plain, data, n) == 0;
    free(plain);
    return same;
}

static int file_is_plain(const char* name) {
    size_t n = 0;
    char* data = read_file(name, &n);
    int same = data != NULL && same_as_plain((const uint8_t*)data, n);
    free(data);
    return same;
}

/* Whether the two files of FOLDER have the same bytes, as the library reads them. */
static int same_files(const char* x, const char* y) {
    char a[2048], hx[33], hy[33];
    int ok = rrv_md5_file(at(x, a), hx) == RRV_OK && rrv_md5_file(at(y, a), hy) == RRV_OK;
    return ok && strcmp(hx, hy) == 0;
}

/* Every family that takes a file name, on names the ANSI code page lacks: the library opens them
 * through the wide calls whatever the code page, creates files under exactly those names (the Linux
 * side finds them so), replaces them and reads them back. */
static void names(rrv_aes* ecb, rrv_blowfish* bf, rrv_dsa* priv) {
    char a[2048], b[2048], sha[2][41];
    uint32_t crc[2] = {0, 1};
    rrv_dsa* key = NULL;
    rrv_bytes out = {NULL, 0};
    int verified = 0;
    /* The Linux tool's file under such a name, read; digests of one. */
    OK(rrv_aes_decrypt_file(ecb, at("l-" NAME ".bin", a), at("u-plain " NAME ".bin", b)));
    CHECK(same_files("u-plain " NAME ".bin", "plain.bin"));
    OK(rrv_sha1_file(at("u-plain " NAME ".bin", a), sha[0]));
    OK(rrv_sha1_file(at("plain.bin", a), sha[1]));
    CHECK(strcmp(sha[0], sha[1]) == 0);
    OK(rrv_crc32_file(at("u-plain " NAME ".bin", a), 0, &crc[0]));
    OK(rrv_crc32_file(at("plain.bin", a), 0, &crc[1]));
    CHECK(crc[0] == crc[1]);

    /* AES: a file made, then replaced; ECB gives the Linux tool's very bytes. */
    OK(rrv_aes_encrypt_file(ecb, at("md5.txt", a), at("u-aes " NAME ".bin", b)));
    OK(rrv_aes_encrypt_file(ecb, at("plain.bin", a), at("u-aes " NAME ".bin", b)));
    CHECK(same_files("u-aes " NAME ".bin", "l-ecb.bin"));

    /* The compressed layout, file to file and in place. */
    OK(rrv_compress_file(at("plain.bin", a), at("u-z " NAME ".bin", b), RRV_COMPRESS_DEFAULT));
    OK(rrv_decompress_file(at("u-z " NAME ".bin", a), at("u-back " NAME ".bin", b)));
    CHECK(same_files("u-back " NAME ".bin", "plain.bin"));
    OK(rrv_compress_file_in_place(at("u-back " NAME ".bin", a), RRV_COMPRESS_MAX));
    CHECK(!same_files("u-back " NAME ".bin", "plain.bin"));
    OK(rrv_decompress_file_in_place(at("u-back " NAME ".bin", a)));
    CHECK(same_files("u-back " NAME ".bin", "plain.bin"));

    /* Blowfish CBC: the Linux tool's bytes, and back. */
    OK(rrv_blowfish_encrypt_file(bf, at("plain.bin", a), at("u-bf " NAME ".bin", b)));
    CHECK(same_files("u-bf " NAME ".bin", "l-bf.bin"));
    OK(rrv_blowfish_decrypt_file(bf, at("u-bf " NAME ".bin", a), at("u-back " NAME ".bin", b)));
    CHECK(same_files("u-back " NAME ".bin", "plain.bin"));

    /* DSA key files stored and loaded again (the private one protected); a file signed and verified in
     * place, then signed for the Linux side. */
    OK(rrv_dsa_save(priv, at("u-priv " NAME ".key", a), at("u-pub " NAME ".key", b), "guard", 5));
    OK(rrv_dsa_load(at("u-priv " NAME ".key", a), at("u-pub " NAME ".key", b), "guard", 5, &key));
    OK(rrv_dsa_set_passphrase(key, "a pass phrase", 13));
    OK(rrv_decompress_file(at("u-z " NAME ".bin", a), at("u-signed " NAME ".bin", b)));
    OK(rrv_dsa_sign_file(key, at("u-signed " NAME ".bin", a)));
    CHECK(!same_files("u-signed " NAME ".bin", "plain.bin"));
    OK(rrv_dsa_verify_file(key, at("u-signed " NAME ".bin", a), &verified));
    CHECK(verified == RRV_VERIFIED && same_files("u-signed " NAME ".bin", "plain.bin"));
    OK(rrv_dsa_sign_file(key, at("u-signed " NAME ".bin", a)));
    rrv_dsa_close(key);

    /* The Passphrase setting's file, which the environment names outside the code page too. */
    {
        rrv_aes* setting = NULL;
        OK(rrv_aes_open(RRV_AES_ECB, NULL, 0, &setting));
        OK(rrv_aes_decrypt_file(setting, at("l-ecb.bin", a), at("u-back " NAME ".bin", b)));
        CHECK(same_files("u-back " NAME ".bin", "plain.bin"));
        rrv_aes_close(setting);
    }

    /* What two files hold, for c-host-exchange to compare with what the Linux tool says. */
    OK(rrv_inspect_file(at("u-z " NAME ".bin", a), &out));
    write_file("w-inspect-z.json", out.data, out.size);
    rrv_bytes_free(&out);
    OK(rrv_inspect_file(at("l-cbc.bin", a), &out));
    write_file("w-inspect-cbc.json", out.data, out.size);
    rrv_bytes_free(&out);

    /* A missing file is named in UTF-8 in the message. */
    CHECK(rrv_md5_file(at("no " NAME, a), sha[0]) == RRV_E_FILE_OPEN);
    CHECK(strstr(rrv_last_error_message(), "no " NAME "\". No such file or directory") != NULL);
}

int main(int argc, char** argv) {
    char a[2048], b[2048];
    rrv_aes* cbc = NULL;
    rrv_aes* ecb = NULL;
    rrv_blowfish* bf = NULL;
    rrv_dsa* pub = NULL;
    rrv_dsa* priv = NULL;
    rrv_bytes out = {NULL, 0};
    char hex[33];
    char* text;
    size_t n = 0;
    int verified = 0;
    if (argc != 3 || strlen(argv[1]) > 900) {
        fprintf(stderr, "usage: chost FOLDER CODE_PAGE\n");
        return 2;
    }
    strcpy(folder, argv[1]);
    if (GetACP() != (UINT)atoi(argv[2])) {
        fprintf(stderr, "chost: the ANSI code page is %u, not %s\n", GetACP(), argv[2]);
        return 2;
    }

    /* Digests. */
    text = read_line("md5.txt");
    OK(rrv_md5_file(at("plain.bin", a), hex));
    CHECK(text != NULL && strncmp(text, hex, 32) == 0);
    free(text);

    /* AES: the Linux tool's files and text decrypt here; ECB gives the very same bytes. */
    OK(rrv_aes_open(RRV_AES_CBC, "a pass phrase", 13, &cbc));
    OK(rrv_aes_open(RRV_AES_ECB, "a pass phrase", 13, &ecb));
    OK(rrv_aes_decrypt_file(cbc, at("l-cbc.bin", a), at("back.bin", b)));
    CHECK(file_is_plain("back.bin"));
    OK(rrv_aes_decrypt_file(ecb, at("l-ecb.bin", a), at("back.bin", b)));
    CHECK(file_is_plain("back.bin"));
    text = read_line("l-text.txt");
    OK(rrv_aes_decrypt_text(cbc, text, strlen(text), &out));
    CHECK(out.size == 6 && memcmp(out.data, "a text", 6) == 0);
    rrv_bytes_free(&out);
    free(text);
    OK(rrv_aes_encrypt_file(cbc, at("plain.bin", a), at("w-cbc.bin", b)));
    OK(rrv_aes_encrypt_file(ecb, at("plain.bin", a), at("w-ecb.bin", b)));
    {
        char* mine = read_file("w-ecb.bin", &n);
        size_t m = 0;
        char* theirs = read_file("l-ecb.bin", &m);
        CHECK(mine != NULL && theirs != NULL && n == m && memcmp(mine, theirs, n) == 0);
        free(mine);
        free(theirs);
    }
    OK(rrv_aes_encrypt_text(cbc, "a text", 6, &out));
    write_file("w-text.txt", out.data, out.size);
    rrv_bytes_free(&out);

    /* The compressed layout both ways. */
    OK(rrv_decompress_file(at("l-z.bin", a), at("back.bin", b)));
    CHECK(file_is_plain("back.bin"));
    OK(rrv_compress_file(at("plain.bin", a), at("w-z.bin", b), RRV_COMPRESS_DEFAULT));

    /* Blowfish CBC: the same bytes as the Linux tool's. */
    OK(rrv_blowfish_open(RRV_BLOWFISH_CBC, "a key", 5, "an iv", 5, &bf));
    OK(rrv_blowfish_decrypt_file(bf, at("l-bf.bin", a), at("back.bin", b)));
    CHECK(file_is_plain("back.bin"));
    OK(rrv_blowfish_encrypt_file(bf, at("plain.bin", a), at("w-bf.bin", b)));
    {
        char* mine = read_file("w-bf.bin", &n);
        size_t m = 0;
        char* theirs = read_file("l-bf.bin", &m);
        CHECK(mine != NULL && theirs != NULL && n == m && memcmp(mine, theirs, n) == 0);
        free(mine);
        free(theirs);
    }

    /* Keys the Linux tool stored: its signed file verifies here, and this side signs for it. */
    OK(rrv_dsa_load(NULL, at("pub.key", a), NULL, 0, &pub));
    OK(rrv_dsa_set_passphrase(pub, "a pass phrase", 13));
    OK(rrv_dsa_verify_file(pub, at("l-signed.bin", a), &verified));
    CHECK(verified == RRV_VERIFIED && file_is_plain("l-signed.bin"));
    OK(rrv_dsa_load(at("priv.key", a), NULL, NULL, 0, &priv));
    OK(rrv_dsa_set_passphrase(priv, "a pass phrase", 13));
    {
        char* plain = read_file("plain.bin", &n);
        write_file("w-signed.bin", plain, n);
        free(plain);
    }
    OK(rrv_dsa_sign_file(priv, at("w-signed.bin", a)));

    names(ecb, bf, priv);

    /* The token of a UTF-8 text, whatever the code page. */
    text = read_line("token.txt");
    OK(rrv_token("Gr\xC3\xBC\xC3\x9F" "e", 7, "tok3nkey", 8, &out));
    CHECK(text != NULL && strcmp((const char*)out.data, text) == 0);
    rrv_bytes_free(&out);
    free(text);

    /* Errors reach the host as codes with their kind and message. */
    CHECK(rrv_md5_file(at("no such file", a), hex) == RRV_E_FILE_OPEN);
    CHECK(strcmp(rrv_last_error_type(), "EFOpenError") == 0);
    CHECK(strstr(rrv_last_error_message(), "no such file") != NULL);
    CHECK(rrv_md5_file(at("bad-\xC3\x28", a), hex) == RRV_E_ARGUMENT);
    CHECK(rrv_aes_decrypt(ecb, "short", 5, &out) == RRV_E_CIPHER && out.data == NULL);
    CHECK(strcmp(rrv_last_error_message(), "Invalid file format") == 0);

    rrv_aes_close(cbc);
    rrv_aes_close(ecb);
    rrv_blowfish_close(bf);
    rrv_dsa_close(pub);
    rrv_dsa_close(priv);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
