/* A C99 host of the C library: every family against the tool's output for the same input, and each
 * family's bad inputs (code, kind, message, nothing written).
 *
 *   capi_host_test TOOL
 *   capi_host_test --unusable-settings FILE
 *
 * Runs in a fresh folder of its own (the test's working folder) and writes its files there. The test
 * sets RURIRIVUDA_PASSPHRASE_FILE and RURIRIVUDA_TOKEN_KEY_FILE, so the library and the tool see the
 * same settings; with --unusable-settings both name FILE, which cannot be read, and only the calls
 * that take a setting fail, with its error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <RURirivuda/RURirivudaC.h>

/* Calls the C library and the command-line tool on the same inputs, compares what they give, and
   adds up mismatches in one counter that decides the exit status. main fills a 3000-byte pattern
   and writes it to a file with a non-ASCII name before the families run, because most of them read
   that array or that file. Each family then compares results byte for byte or lets one side read
   what the other wrote, and ends with calls that have to be refused. Those go through a shared
   check of code, error kind and message. All tool runs share tool.out and tool.err, so one run's
   output has to be read before the next starts. */
static int failures;
/* Set by main before the first family runs and unset in the settings mode, which starts no tool.
   run_tool puts it between single quotes, so the path must not contain one. */
static const char* tool;

/* A failed condition is counted and the run goes on, so one run reports the later mismatches too.
   The do/while wrapper makes the macro a single statement that fits after an if. */
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                               \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* The call is evaluated once, into rc_, and the error texts are read before another library call
   can replace them. The trailing underscore keeps the name apart from variables used inside the
   call expression. */
#define OK(call)                                                                                             \
    do {                                                                                                     \
        int rc_ = (call);                                                                                    \
        if (rc_ != RRV_OK) {                                                                                 \
            fprintf(stderr, "%s:%d: %s answered %d (%s: %s)\n", __FILE__, __LINE__, #call, rc_,              \
                    rrv_last_error_type(), rrv_last_error_message());                                        \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* One bad-input row: the call's code, the kind and the whole message it leaves. */
static void refused(int line, const char* call, int got, int code, const char* type, const char* message) {
    /* The library call was made while the arguments were evaluated, so the last-error functions
       still describe it here. All three parts must match, the message to the last character. */
    if (got != code || strcmp(rrv_last_error_type(), type) != 0 || strcmp(rrv_last_error_message(), message) != 0) {
        fprintf(stderr, "%s:%d: %s\n  answered %d %s \"%s\"\n  expected %d %s \"%s\"\n", __FILE__, line, call, got,
                rrv_last_error_type(), rrv_last_error_message(), code, type, message);
        ++failures;
    }
}
/* A macro, because the line number and the source text of the call have to come from the place of
   use. The call itself is evaluated once. */
#define REFUSED(call, code, type, message) refused(__LINE__, #call, (call), code, type, message)

/* ---- files and the tool ---- */

static void write_file(const char* name, const void* data, size_t size) {
    /* Binary mode keeps the bytes as given, and an earlier file of the same name is emptied, which
       lets a test reuse names such as signed.bin. */
    FILE* f = fopen(name, "wb");
    /* The tests run left to right, so nothing is written through a null stream. The result of
       fclose counts as well, since buffered bytes may reach the disk no earlier than that. */
    if (f == NULL || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", name);
        /* Status 2 marks a setup that could not be made, as the usage error in main does; failed
           checks end in 1. */
        exit(2);
    }
}

/* The file's bytes with a zero byte after them; NULL when it cannot be read. */
static char* read_file(const char* name, size_t* size) {
    FILE* f = fopen(name, "rb");
    char* data;
    size_t n = 0, capacity = 4096;
    if (f == NULL) return NULL;
    /* One byte beyond the capacity is kept for the closing zero, so a completely filled buffer can
       still be terminated. */
    data = malloc(capacity + 1);
    for (;;) {
        size_t got = fread(data + n, 1, capacity - n, f);
        n += got;
        /* A short read ends the loop, and a full buffer means there may be more. A file of exactly
           4096 bytes fills the first buffer, the capacity becomes 8192, the next read gives 0, and
           4096 < 8192 stops it. */
        if (n < capacity) break;
        capacity *= 2;
        data = realloc(data, capacity + 1);
    }
    fclose(f);
    /* The zero lets tool output be used as a C string. It is not counted in the size, so binary
       comparisons do not see it. */
    data[n] = 0;
    /* Callers that need just the text pass NULL. When the file cannot be opened the size is left
       untouched, so callers set it to 0 first. */
    if (size != NULL) *size = n;
    return data;
}

static int exists(const char* name) {
    /* Answers by opening for reading. The tests use it after a refused call to show that no output
       file was left behind. */
    FILE* f = fopen(name, "rb");
    if (f == NULL) return 0;
    fclose(f);
    return 1;
}

/* Runs the tool with the arguments (already quoted for the shell), standard output into tool.out;
 * answers its exit status. */
static int run_tool(const char* args) {
    char command[4096];
    int status;
    /* Both streams are redirected by the shell, which empties tool.out and tool.err at each run.
       Arguments with spaces or non-ASCII names have to arrive already in single quotes. */
    snprintf(command, sizeof command, "'%s' %s >tool.out 2>tool.err", tool, args);
    status = system(command);
    /* system gives a wait status with the exit code in its second byte: a tool that exits with 1
       gives 256, and 256 / 256 is 1. The value -1 means that no shell could be started and is
       passed on as it is. */
    return status == -1 ? -1 : status / 256;
}

/* The tool's standard output, one trailing newline dropped. */
static char* tool_text(const char* args) {
    size_t n = 0;
    char* out;
    /* A nonzero exit is counted as a failure, yet the output is still read and returned. The
       caller owns the result and frees it. */
    CHECK(run_tool(args) == 0);
    out = read_file("tool.out", &n);
    /* With an unreadable tool.out, n is still 0, so the null pointer is not indexed. Just the last
       newline goes; earlier ones stay part of the text. */
    if (n > 0 && out[n - 1] == '\n') out[n - 1] = 0;
    return out;
}

static int same_bytes(const rrv_bytes* bytes, const char* file) {
    size_t n = 0;
    char* data = read_file(file, &n);
    /* The sizes are compared before memcmp, which would otherwise read past the shorter buffer. A
       file that cannot be read counts as different. */
    int same = data != NULL && n == bytes->size && memcmp(data, bytes->data, n) == 0;
    free(data);
    return same;
}

static int same_files(const char* a, const char* b) {
    size_t na = 0, nb = 0;
    char* da = read_file(a, &na);
    char* db = read_file(b, &nb);
    /* Two unreadable files are not the same: both must have been read before their sizes and bytes
       are compared. */
    int same = da != NULL && db != NULL && na == nb && memcmp(da, db, na) == 0;
    free(da);
    free(db);
    return same;
}

static int is_empty(const rrv_bytes* bytes) {
    /* The state a refused call has to leave. A successful result of zero length is something else:
       its size is 0 but its data pointer is not NULL. */
    return bytes->data == NULL && bytes->size == 0;
}

/* A name with letters outside ASCII, as UTF-8. */
#define PLAIN "d\xC3\xA4t\xC3\xA4 \xE2\x82\xAC.bin"
/* 0xC3 opens a two-byte sequence and must be followed by a byte from 0x80 to 0xBF; 0x28 is an
   opening parenthesis, so the name is malformed. */
#define NOT_UTF8 "bad-\xC3\x28.bin"
/* The shared input, filled once by main and then left unchanged. Some tests also use its address
   as a non-null filler in output variables, to see whether a refused call clears them. */
static unsigned char plain[3000];

/* ---- the families ---- */

static void version(void) {
    char* printed = tool_text("--version");
    /* The version is taken as the last word of the tool's line; a line without a space is compared
       whole. */
    const char* last = strrchr(printed, ' ');
    CHECK(strcmp(rrv_version(), last != NULL ? last + 1 : printed) == 0);
    free(printed);
}

static void digests(void) {
    /* The octal escapes matter: a hexadecimal escape takes as many hex digits as follow, so \x9F
       before the letter e would swallow it. An octal escape ends after three digits. */
    static const char* texts[] = {"", "123456789", "Gr\303\274\303\237e"};
    /* Room for the 40 hex digits of SHA-1 and a closing zero; the 32 digits of MD5 fit the same
       buffer. */
    char hex[41], args[256];
    uint32_t crc = 0;
    size_t i;
    for (i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        char* expected;
        /* The first text is empty, so the digest of zero bytes is tested here with a non-null
           pointer. */
        OK(rrv_md5(texts[i], strlen(texts[i]), hex));
        snprintf(args, sizeof args, "md5 --text '%s'", texts[i]);
        expected = tool_text(args);
        CHECK(strcmp(hex, expected) == 0);
        free(expected);
        OK(rrv_sha1(texts[i], strlen(texts[i]), hex));
        snprintf(args, sizeof args, "sha1 --text '%s'", texts[i]);
        expected = tool_text(args);
        CHECK(strcmp(hex, expected) == 0);
        free(expected);
        OK(rrv_crc32(texts[i], strlen(texts[i]), &crc));
        snprintf(args, sizeof args, "crc32 --text '%s'", texts[i]);
        expected = tool_text(args);
        /* The tool prints the checksum in decimal, so the numbers are compared and not their
           spelling. */
        CHECK(strtoul(expected, NULL, 10) == crc);
        free(expected);
    }
    /* The file forms, on a name outside ASCII. */
    {
        char* expected;
        OK(rrv_md5_file(PLAIN, hex));
        /* PLAIN is a literal, so the compiler joins it with the text around it, and the quotes
           keep the space in the name from splitting the argument. */
        expected = tool_text("md5 '" PLAIN "'");
        /* Just the 32 digits are compared, so whatever the tool prints after the digest of a file
           plays no part. */
        CHECK(strncmp(expected, hex, 32) == 0);
        free(expected);
        OK(rrv_sha1_file(PLAIN, hex));
        expected = tool_text("sha1 '" PLAIN "'");
        CHECK(strncmp(expected, hex, 40) == 0);
        free(expected);
        OK(rrv_crc32_file(PLAIN, 0, &crc));
        expected = tool_text("crc32 '" PLAIN "'");
        CHECK(strtoul(expected, NULL, 10) == crc);
        free(expected);
        /* The starting value is handed to both sides. A seed that one side ignored would show
           here, which the call with 0 above could not reveal. */
        OK(rrv_crc32_file(PLAIN, 0x12345678u, &crc));
        expected = tool_text("crc32 --seed 0x12345678 '" PLAIN "'");
        CHECK(strtoul(expected, NULL, 10) == crc);
        free(expected);
    }
    /* A null pointer is refused as soon as the size is not 0, and the message repeats that size. */
    REFUSED(rrv_md5(NULL, 1, hex), RRV_E_ARGUMENT, "EArgumentError", "data is NULL with a size of 1");
    REFUSED(rrv_md5("", 0, NULL), RRV_E_ARGUMENT, "EArgumentError", "hex is NULL");
    /* The pointer is good and the size alone is at fault: (size_t)-1 is 18446744073709551615 where
       size_t has 64 bits, which the expected message relies on. */
    REFUSED(rrv_sha1(plain, (size_t)-1, hex), RRV_E_ARGUMENT, "EArgumentError",
            "data: the size 18446744073709551615 is more than memory holds");
    REFUSED(rrv_crc32(plain, 1, NULL), RRV_E_ARGUMENT, "EArgumentError", "crc is NULL");
    REFUSED(rrv_md5_file(NULL, hex), RRV_E_ARGUMENT, "EArgumentError", "path is NULL");
    REFUSED(rrv_sha1_file(NOT_UTF8, hex), RRV_E_ARGUMENT, "EArgumentError", "path is not valid UTF-8");
    /* The name comes back in the message as the same UTF-8 bytes that were passed in. */
    REFUSED(rrv_crc32_file("no such \xC3\xA4.bin", 0, &crc), RRV_E_FILE_OPEN, "EFOpenError",
            "Cannot open file \"no such \xC3\xA4.bin\". No such file or directory");
    /* A folder is refused with the same code and kind as a file that does not exist; just the
       system's reason at the end differs. */
    REFUSED(rrv_md5_file(".", hex), RRV_E_FILE_OPEN, "EFOpenError", "Cannot open file \".\". Is a directory");
}

static void aes(void) {
    rrv_aes* cbc = NULL;
    rrv_aes* ecb = NULL;
    rrv_aes* setting = NULL;
    rrv_bytes out = {NULL, 0}, back = {NULL, 0};
    static const char phrase[] = "a pass phrase";
    char* expected;
    /* The file holds the 13 characters of the phrase and a newline, 14 bytes, while the library
       gets 13. The comparisons below hold because the tool does not count the newline as part of
       the phrase. */
    write_file("phrase.txt", "a pass phrase\n", 14);
    OK(rrv_aes_open(RRV_AES_CBC, phrase, strlen(phrase), &cbc));
    OK(rrv_aes_open(RRV_AES_ECB, phrase, strlen(phrase), &ecb));

    /* ECB is deterministic: the very bytes of the tool. CBC: each side reads what the other made. */
    OK(rrv_aes_encrypt(ecb, plain, sizeof plain, &out));
    CHECK(run_tool("aes encrypt --ecb --passphrase-file phrase.txt '" PLAIN "' ecb.bin") == 0);
    CHECK(same_bytes(&out, "ecb.bin"));
    /* Freeing also resets the struct, as the next check shows, so the same variable can take the
       following result. */
    rrv_bytes_free(&out);
    CHECK(out.data == NULL && out.size == 0);
    OK(rrv_aes_encrypt(cbc, plain, sizeof plain, &out));
    /* The library's CBC output goes through a file because the tool decrypts files; the tool's own
       output takes the same name further down. */
    write_file("cbc.bin", out.data, out.size);
    CHECK(run_tool("aes decrypt --passphrase-file phrase.txt cbc.bin back.bin") == 0);
    CHECK(same_files("back.bin", PLAIN));
    rrv_bytes_free(&out);
    CHECK(run_tool("aes encrypt --passphrase-file phrase.txt '" PLAIN "' cbc.bin") == 0);
    expected = read_file("cbc.bin", NULL);
    {
        size_t n = 0;
        char* data = read_file("cbc.bin", &n);
        OK(rrv_aes_decrypt(cbc, data, n, &back));
        CHECK(back.size == sizeof plain && memcmp(back.data, plain, sizeof plain) == 0);
        rrv_bytes_free(&back);
        free(data);
    }
    free(expected);

    /* The text forms, and the Passphrase setting behind a null phrase. */
    OK(rrv_aes_encrypt_text(ecb, "a text", 6, &out));
    expected = tool_text("aes encrypt-text --ecb --passphrase-file phrase.txt 'a text'");
    /* strcmp works because the library puts a zero after the text; the size does not include it. */
    CHECK(strcmp((const char*)out.data, expected) == 0 && out.size == strlen(expected));
    rrv_bytes_free(&out);
    free(expected);
    expected = tool_text("aes encrypt-text --passphrase-file phrase.txt 'a text'");
    /* The text comes from the tool, so this shows that the library reads the tool's CBC form,
       where comparing two encryptions would show nothing. */
    OK(rrv_aes_decrypt_text(cbc, expected, strlen(expected), &back));
    CHECK(back.size == 6 && memcmp(back.data, "a text", 6) == 0);
    rrv_bytes_free(&back);
    free(expected);
    /* The empty bytes encrypt to one block, as the tool's; the empty text decrypts to no bytes. */
    OK(rrv_aes_encrypt_text(ecb, NULL, 0, &out));
    expected = tool_text("aes encrypt-text --ecb --passphrase-file phrase.txt ''");
    CHECK(out.size == 24 && strcmp((const char*)out.data, expected) == 0);
    free(expected);
    rrv_bytes_free(&out);
    OK(rrv_aes_encrypt_text(cbc, "", 0, &out));
    /* 44 Base64 characters stand for 32 bytes, one 16-byte block more than the 24 characters, or
       16 bytes, that ECB gives for the same empty input. */
    CHECK(out.size == 44);
    OK(rrv_aes_decrypt_text(cbc, (const char*)out.data, out.size, &back));
    CHECK(back.data != NULL && back.size == 0);
    rrv_bytes_free(&out);
    rrv_bytes_free(&back);
    OK(rrv_aes_decrypt_text(cbc, "", 0, &back));
    CHECK(back.data != NULL && back.size == 0);
    rrv_bytes_free(&back);
    OK(rrv_aes_open(RRV_AES_ECB, NULL, 0, &setting));
    OK(rrv_aes_encrypt_text(setting, "a text", 6, &out));
    /* Without a phrase file on its command line the tool takes the same setting as the handle
       opened with NULL, so the ECB texts must agree. */
    expected = tool_text("aes encrypt-text --ecb 'a text'");
    CHECK(strcmp((const char*)out.data, expected) == 0);
    rrv_bytes_free(&out);
    free(expected);

    /* Files, with names outside ASCII. */
    OK(rrv_aes_encrypt_file(cbc, PLAIN, "cbc \xC3\xA4.bin"));
    CHECK(run_tool("aes decrypt --passphrase-file phrase.txt 'cbc \xC3\xA4.bin' back.bin") == 0);
    CHECK(same_files("back.bin", PLAIN));
    OK(rrv_aes_decrypt_file(cbc, "cbc \xC3\xA4.bin", "back \xC3\xA4.bin"));
    CHECK(same_files("back \xC3\xA4.bin", PLAIN));

    /* Bad input: nothing is handed out, no file is made. */
    out.data = (uint8_t*)plain;
    out.size = 1;
    /* 17 bytes are one 16-byte block and one byte over. */
    REFUSED(rrv_aes_decrypt(cbc, plain, 17, &out), RRV_E_CIPHER, "ECipherException", "Invalid file format");
    CHECK(is_empty(&out));
    /* Zero bytes are refused in the binary form, although the empty text was accepted by the text
       form above. */
    REFUSED(rrv_aes_decrypt(ecb, plain, 0, &out), RRV_E_CIPHER, "ECipherException", "Invalid file format");
    {
        /* The tool's cipher texts with one byte after the last whole block: refused in every form. */
        static const char* files[] = {"ecb.bin", "cbc.bin"};
        rrv_aes* handles[2];
        size_t i;
        handles[0] = ecb;
        handles[1] = cbc;
        for (i = 0; i < 2; ++i) {
            size_t n = 0;
            char* cipher = read_file(files[i], &n);
            /* The untouched cipher text must decrypt first, so that the refusals that follow can
               be due to nothing but the added byte. */
            OK(rrv_aes_decrypt(handles[i], cipher, n, &back));
            rrv_bytes_free(&back);
            /* This overwrites the closing zero that read_file allocated beyond the data, so the
               buffer need not grow; from here on it is no longer a C string. */
            cipher[n] = 'x';
            REFUSED(rrv_aes_decrypt(handles[i], cipher, n + 1, &out), RRV_E_CIPHER, "ECipherException",
                    "Invalid file format");
            CHECK(is_empty(&out));
            /* Encoding the lengthened bytes gives well-formed Base64, so the text form gets past
               its decoding and must refuse the length. */
            OK(rrv_base64_encode(cipher, n + 1, &back));
            REFUSED(rrv_aes_decrypt_text(handles[i], (const char*)back.data, back.size, &out), RRV_E_CIPHER,
                    "ECipherException", "Invalid file format");
            rrv_bytes_free(&back);
            write_file("extra.bin", cipher, n + 1);
            REFUSED(rrv_aes_decrypt_file(handles[i], "extra.bin", "never.bin"), RRV_E_CIPHER, "ECipherException",
                    "Invalid file format");
            CHECK(!exists("never.bin"));
            free(cipher);
        }
    }
    {
        /* The right layout under another phrase. */
        rrv_aes* other = NULL;
        OK(rrv_aes_open(RRV_AES_ECB, "another", 7, &other));
        OK(rrv_aes_encrypt(other, plain, 100, &back));
        /* Both handles use ECB, so the phrase is the sole difference. A wrong phrase gives the
           same code, kind and message as a wrong length. */
        REFUSED(rrv_aes_decrypt(ecb, back.data, back.size, &out), RRV_E_CIPHER, "ECipherException",
                "Invalid file format");
        CHECK(is_empty(&out));
        rrv_bytes_free(&back);
        rrv_aes_close(other);
    }
    /* The asterisk is outside the Base64 alphabet, so this ends with the general error of the
       decoder and not with the cipher's. */
    REFUSED(rrv_aes_decrypt_text(cbc, "not*base64", 10, &out), RRV_E_GENERAL, "Exception", "Invalid Base64 Character");
    REFUSED(rrv_aes_encrypt(NULL, plain, 1, &out), RRV_E_ARGUMENT, "EArgumentError", "aes is NULL");
    REFUSED(rrv_aes_encrypt(cbc, NULL, 5, &out), RRV_E_ARGUMENT, "EArgumentError", "data is NULL with a size of 5");
    REFUSED(rrv_aes_encrypt(cbc, plain, 5, NULL), RRV_E_ARGUMENT, "EArgumentError", "out is NULL");
    {
        /* Starts as a copy of a live handle to show that a refused open sets the variable to NULL.
           The handle itself must survive, since it is closed further down. */
        rrv_aes* none = ecb;
        REFUSED(rrv_aes_open(7, NULL, 0, &none), RRV_E_ARGUMENT, "EArgumentError",
                "AES mode 7 is neither RRV_AES_CBC nor RRV_AES_ECB");
        CHECK(none == NULL);
        /* A null phrase means the setting just when its size is 0; with a size of 3 it is a wrong
           argument. */
        REFUSED(rrv_aes_open(RRV_AES_CBC, NULL, 3, &none), RRV_E_ARGUMENT, "EArgumentError",
                "phrase is NULL with a size of 3");
    }
    REFUSED(rrv_aes_open(RRV_AES_CBC, phrase, 3, NULL), RRV_E_ARGUMENT, "EArgumentError", "aes is NULL");
    REFUSED(rrv_aes_decrypt_file(cbc, PLAIN, "never.bin"), RRV_E_CIPHER, "ECipherException", "Invalid file format");
    CHECK(!exists("never.bin"));
    REFUSED(rrv_aes_encrypt_file(cbc, "no-such.bin", "never.bin"), RRV_E_FILE_OPEN, "EFOpenError",
            "Cannot open file \"no-such.bin\". No such file or directory");
    CHECK(!exists("never.bin"));
    REFUSED(rrv_aes_encrypt_file(cbc, PLAIN, NOT_UTF8), RRV_E_ARGUMENT, "EArgumentError", "out_path is not valid UTF-8");
    /* A path that cannot be created has a code and kind of its own, apart from those of an input
       that cannot be opened. */
    REFUSED(rrv_aes_encrypt_file(cbc, PLAIN, "no-folder/x.bin"), RRV_E_FILE_CREATE, "EFCreateError",
            "Cannot create file \"no-folder/x.bin\". No such file or directory");
    rrv_aes_close(cbc);
    rrv_aes_close(ecb);
    rrv_aes_close(setting);
    /* Closing NULL is allowed and does nothing visible. */
    rrv_aes_close(NULL);
}

static void base64(void) {
    rrv_bytes out = {NULL, 0};
    char* expected;
    /* 16 bytes are five groups of three and one byte over, so the encoded text has 24 characters
       and ends in two padding signs. */
    OK(rrv_base64_encode("any carnal pleas", 16, &out));
    expected = tool_text("base64 encode --text 'any carnal pleas'");
    CHECK(strcmp((const char*)out.data, expected) == 0);
    free(expected);
    {
        rrv_bytes back = {NULL, 0};
        OK(rrv_base64_decode((const char*)out.data, out.size, &back));
        CHECK(back.size == 16 && memcmp(back.data, "any carnal pleas", 16) == 0);
        rrv_bytes_free(&back);
    }
    rrv_bytes_free(&out);
    OK(rrv_base64_encode(NULL, 0, &out));
    /* An empty result still has a buffer with its closing zero, so it can be printed as a string
       and told apart from the NULL of a refused call. */
    CHECK(out.data != NULL && out.size == 0 && out.data[0] == 0);
    rrv_bytes_free(&out);
    /* Two layers are undone here, Base64 and then the LZO1X stream inside it; the 8 characters
       give 2 bytes in the end. */
    OK(rrv_bill_decode("E2FiEQAA", 8, &out));
    expected = tool_text("base64 bill-decode --text E2FiEQAA");
    CHECK(out.size == strlen(expected) && memcmp(out.data, expected, out.size) == 0 && out.size == 2);
    free(expected);
    rrv_bytes_free(&out);

    REFUSED(rrv_base64_decode("QUJ*", 4, &out), RRV_E_GENERAL, "Exception", "Invalid Base64 Character");
    CHECK(is_empty(&out));
    /* This text is proper Base64, so it passes the first layer and fails in the second, with a
       format error in place of the character error above. */
    REFUSED(rrv_bill_decode("QUJD", 4, &out), RRV_E_FORMAT, "EFormatError",
            "not bill data: the decoded bytes are not a complete LZO1X stream");
    CHECK(is_empty(&out));
    /* The tool refuses the same input and reports that with exit status 1. */
    CHECK(run_tool("base64 bill-decode --text QUJD") == 1);
    REFUSED(rrv_base64_encode(NULL, 2, &out), RRV_E_ARGUMENT, "EArgumentError", "data is NULL with a size of 2");
    REFUSED(rrv_base64_decode("QUJD", 4, NULL), RRV_E_ARGUMENT, "EArgumentError", "out is NULL");
    REFUSED(rrv_bill_decode(NULL, 1, &out), RRV_E_ARGUMENT, "EArgumentError", "text is NULL with a size of 1");
}

static void compression(void) {
    rrv_bytes out = {NULL, 0}, back = {NULL, 0};
    int level;
    char args[256];
    /* Relies on the level constants being consecutive. The same number goes to both sides, and the
       outputs must be identical, not merely decompress to the same bytes. */
    for (level = RRV_COMPRESS_NONE; level <= RRV_COMPRESS_MAX; ++level) {
        OK(rrv_compress(plain, sizeof plain, level, &out));
        snprintf(args, sizeof args, "compress --level %d '" PLAIN "' z.bin", level);
        CHECK(run_tool(args) == 0);
        CHECK(same_bytes(&out, "z.bin"));
        OK(rrv_decompress(out.data, out.size, &back));
        CHECK(back.size == sizeof plain && memcmp(back.data, plain, sizeof plain) == 0);
        rrv_bytes_free(&out);
        rrv_bytes_free(&back);
    }
    OK(rrv_compress_file(PLAIN, "z \xC3\xA4.bin", RRV_COMPRESS_DEFAULT));
    /* No level is given to the tool, so this also checks that its own default agrees with
       RRV_COMPRESS_DEFAULT. */
    CHECK(run_tool("compress '" PLAIN "' z.bin") == 0);
    CHECK(same_files("z.bin", "z \xC3\xA4.bin"));
    OK(rrv_decompress_file("z.bin", "back.bin"));
    CHECK(same_files("back.bin", PLAIN));
    /* A copy of its own, because the in-place calls replace the file's contents and the other
       families still need the original. */
    write_file("inplace \xC3\xA4.bin", plain, sizeof plain);
    OK(rrv_compress_file_in_place("inplace \xC3\xA4.bin", RRV_COMPRESS_MAX));
    CHECK(run_tool("compress --level 3 '" PLAIN "' z.bin") == 0);
    CHECK(same_files("z.bin", "inplace \xC3\xA4.bin"));
    OK(rrv_decompress_file_in_place("inplace \xC3\xA4.bin"));
    CHECK(same_files(PLAIN, "inplace \xC3\xA4.bin"));

    /* Damaged layouts: a cut stream, a size field that claims more, a negative one, a short one. */
    OK(rrv_compress(plain, sizeof plain, RRV_COMPRESS_DEFAULT, &out));
    /* Just the last byte is left out and the buffer stays intact, which lets the next case use the
       full length again. */
    REFUSED(rrv_decompress(out.data, out.size - 1, &back), RRV_E_GENERAL, "Exception",
            "Invalid compressed data: the zlib stream is damaged (it is cut off before its checksum)");
    CHECK(is_empty(&back));
    /* The size field begins with its lowest byte. For 3000, or 0xBB8, that byte is 0xB8; flipping
       its lowest bit gives 0xB9, so the field claims 3001 bytes while the stream still yields
       3000. */
    out.data[0] ^= 1;
    REFUSED(rrv_decompress(out.data, out.size, &back), RRV_E_GENERAL, "Exception",
            "Invalid compressed data: it ends before the size its size field records");
    /* Byte 7 is the highest byte of the eight-byte field, and 0x80 there sets the sign bit. This
       is noticed ahead of the wrong size made just before. */
    out.data[7] = 0x80;
    REFUSED(rrv_decompress(out.data, out.size, &back), RRV_E_GENERAL, "Exception",
            "Invalid compressed data: the size field is negative");
    /* Seven bytes cannot hold the eight-byte size field, so the input is refused as an unknown
       type before the field's value matters. */
    REFUSED(rrv_decompress(out.data, 7, &back), RRV_E_GENERAL, "Exception", "Error: Unknow File Type! DeCompress Failed!");
    CHECK(is_empty(&back));
    write_file("damaged.bin", out.data, out.size);
    rrv_bytes_free(&out);
    REFUSED(rrv_decompress_file("damaged.bin", "never.bin"), RRV_E_GENERAL, "Exception",
            "Invalid compressed data: the size field is negative");
    CHECK(!exists("never.bin"));
    REFUSED(rrv_decompress_file_in_place("damaged.bin"), RRV_E_GENERAL, "Exception",
            "Invalid compressed data: the size field is negative");
    /* 4 and -1 lie just outside the two ends of the accepted range 0 to 3. */
    REFUSED(rrv_compress(plain, 10, 4, &out), RRV_E_ARGUMENT, "EArgumentError", "compression level 4 is not 0, 1, 2 or 3");
    REFUSED(rrv_compress(plain, 10, -1, &out), RRV_E_ARGUMENT, "EArgumentError",
            "compression level -1 is not 0, 1, 2 or 3");
    REFUSED(rrv_compress_file(PLAIN, "never.bin", 9), RRV_E_ARGUMENT, "EArgumentError",
            "compression level 9 is not 0, 1, 2 or 3");
    CHECK(!exists("never.bin"));
    REFUSED(rrv_compress_file_in_place(NOT_UTF8, 2), RRV_E_ARGUMENT, "EArgumentError", "path is not valid UTF-8");
    REFUSED(rrv_decompress(NULL, 8, &back), RRV_E_ARGUMENT, "EArgumentError", "data is NULL with a size of 8");
    REFUSED(rrv_decompress_file(NULL, "x"), RRV_E_ARGUMENT, "EArgumentError", "in_path is NULL");
}

static void blowfish(void) {
    /* Indexed by the mode constant, so the order must follow RRV_BLOWFISH_ECB to RRV_BLOWFISH_OFB.
       The names go to the tool's --mode option. */
    static const char* modes[] = {"ecb", "cbc", "cfb", "ofb"};
    rrv_bytes out = {NULL, 0}, again = {NULL, 0}, back = {NULL, 0};
    char args[512];
    int mode;
    for (mode = RRV_BLOWFISH_ECB; mode <= RRV_BLOWFISH_OFB; ++mode) {
        rrv_blowfish* bf = NULL;
        char* expected;
        /* The IV has 5 bytes, fewer than the 8-byte block of Blowfish, and is accepted; the
           comparison with the tool shows that both sides treat it alike. */
        OK(rrv_blowfish_open(mode, "a key", 5, "an iv", 5, &bf));
        OK(rrv_blowfish_encrypt_file(bf, PLAIN, "bf \xC3\xA4.bin"));
        snprintf(args, sizeof args, "blowfish encrypt --key 'a key' --iv 'an iv' --mode %s '" PLAIN "' bf.bin",
                 modes[mode]);
        CHECK(run_tool(args) == 0);
        CHECK(same_files("bf.bin", "bf \xC3\xA4.bin"));
        /* Each call starts from the IV: the same bytes twice, and the file form's bytes. */
        OK(rrv_blowfish_encrypt(bf, plain, sizeof plain, &out));
        OK(rrv_blowfish_encrypt(bf, plain, sizeof plain, &again));
        CHECK(same_bytes(&out, "bf.bin") && same_bytes(&again, "bf.bin"));
        OK(rrv_blowfish_decrypt(bf, out.data, out.size, &back));
        CHECK(back.size == sizeof plain && memcmp(back.data, plain, sizeof plain) == 0);
        rrv_bytes_free(&back);
        /* bf.bin is the tool's file, so this shows the library reading what the tool wrote. */
        OK(rrv_blowfish_decrypt_file(bf, "bf.bin", "back.bin"));
        CHECK(same_files("back.bin", PLAIN));
        /* The component's Base64 form. */
        OK(rrv_blowfish_encrypt_text(bf, "a text", 6, &back));
        snprintf(args, sizeof args, "blowfish encrypt --key 'a key' --iv 'an iv' --mode %s --text 'a text'",
                 modes[mode]);
        expected = tool_text(args);
        CHECK(strcmp((const char*)back.data, expected) == 0);
        rrv_bytes_free(&back);
        /* Decrypts the tool's text rather than the library's own, and so covers the other
           direction. */
        OK(rrv_blowfish_decrypt_text(bf, expected, strlen(expected), &back));
        CHECK(back.size == 6 && memcmp(back.data, "a text", 6) == 0);
        rrv_bytes_free(&back);
        free(expected);

        /* A last block that no writer leaves: the plain text's own last byte as a pad count of 0. */
        out.data[out.size - 1] ^= 0x55;
        /* ECB and CBC run the last block through the cipher, so one changed byte scrambles the
           whole block with its padding. CFB and OFB combine the data with a key stream by xor,
           where the change reaches just the same byte of plain text, so no refusal is expected for
           them. */
        if (mode == RRV_BLOWFISH_ECB || mode == RRV_BLOWFISH_CBC) {
            REFUSED(rrv_blowfish_decrypt(bf, out.data, out.size, &back), RRV_E_INPUT, "EInputError",
                    "Blowfish: Input not valid - bad padding");
            CHECK(is_empty(&back));
        }
        /* One byte less is refused in all four modes. */
        REFUSED(rrv_blowfish_decrypt(bf, out.data, out.size - 1, &back), RRV_E_INPUT, "EInputError",
                "Blowfish: Input not valid - too short");
        CHECK(is_empty(&back));
        rrv_bytes_free(&out);
        rrv_bytes_free(&again);
        rrv_blowfish_close(bf);
    }
    {
        rrv_blowfish* bf = NULL;
        /* CBC needs an IV, so NULL with size 0 is a key error here, while the ECB handle opened
           further down goes without one. */
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_CBC, "a key", 5, NULL, 0, &bf), RRV_E_KEY, "EKeyError",
                "Blowfish: IV not set");
        CHECK(bf == NULL);
        /* The accepted key lengths are 1 to 56 bytes; this case and the next try 0 and 57, the
           nearest lengths outside. */
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_ECB, "", 0, NULL, 0, &bf), RRV_E_KEY, "EKeyError",
                "Blowfish: Key must be between 1 and 56 bytes");
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_ECB, plain, 57, NULL, 0, &bf), RRV_E_KEY, "EKeyError",
                "Blowfish: Key must be between 1 and 56 bytes");
        /* The size is 4294967301. Cut to 32 bits it would be 5, an acceptable key length, so the
           refusal shows that the full 64-bit value is tested, and tested before the 3000-byte
           array is read that far. */
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_ECB, plain, (size_t)1 << 32 | 5, NULL, 0, &bf), RRV_E_KEY, "EKeyError",
                "Blowfish: Key must be between 1 and 56 bytes");
        REFUSED(rrv_blowfish_open(4, "k", 1, NULL, 0, &bf), RRV_E_ARGUMENT, "EArgumentError",
                "Blowfish mode 4 is not one of RRV_BLOWFISH_*");
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_ECB, NULL, 1, NULL, 0, &bf), RRV_E_ARGUMENT, "EArgumentError",
                "key is NULL with a size of 1");
        REFUSED(rrv_blowfish_open(RRV_BLOWFISH_CBC, "k", 1, NULL, 8, &bf), RRV_E_ARGUMENT, "EArgumentError",
                "iv is NULL with a size of 8");
        CHECK(bf == NULL);
        OK(rrv_blowfish_open(RRV_BLOWFISH_ECB, "k", 1, NULL, 0, &bf));
        /* The Blowfish text form reports a bad character with its own code and kind, not with
           those that rrv_base64_decode gives. */
        REFUSED(rrv_blowfish_decrypt_text(bf, "a*b", 3, &back), RRV_E_CONVERT, "EConvertError",
                "Blowfish: Error converting from Base64 - invalid character");
        /* 3000 is 375 times the 8-byte block, so the length is acceptable and the padding is what
           gets refused. */
        REFUSED(rrv_blowfish_decrypt_file(bf, PLAIN, "never.bin"), RRV_E_INPUT, "EInputError",
                "Blowfish: Input not valid - bad padding");
        CHECK(!exists("never.bin"));
        /* An input that does not exist has its own code and message in this family, unlike the
           open error of the others. */
        REFUSED(rrv_blowfish_encrypt_file(bf, "no-such.bin", "never.bin"), RRV_E_FILE, "EFileError",
                "Blowfish: Input file not found");
        CHECK(!exists("never.bin"));
        REFUSED(rrv_blowfish_encrypt(NULL, "x", 1, &out), RRV_E_ARGUMENT, "EArgumentError", "bf is NULL");
        rrv_blowfish_close(bf);
        rrv_blowfish_close(NULL);
    }
}

/* The value after "NAME=" in the tool's dsa show output. */
static int shows(const char* show, const char* name, const rrv_bytes* hex) {
    /* Holds one letter, the equals sign and the closing zero, so the names must be single letters. */
    char key[4];
    const char* at;
    snprintf(key, sizeof key, "%s=", name);
    at = strstr(show, key);
    /* The offset of 2 skips the letter and the equals sign. The character after the digits must be
       a line end or the end of the text, so a longer number that merely begins with the same
       digits does not pass. */
    return at != NULL && strncmp(at + 2, (const char*)hex->data, hex->size) == 0 &&
           (at[2 + hex->size] == '\n' || at[2 + hex->size] == 0);
}

static void dsa(void) {
    /* Indexed by the number constants, so the order must follow RRV_DSA_P to RRV_DSA_X. */
    static const char* names[] = {"P", "Q", "G", "Y", "X"};
    rrv_dsa* made = NULL;
    rrv_dsa* loaded = NULL;
    rrv_dsa* pub = NULL;
    rrv_bytes hex = {NULL, 0}, signed_bytes = {NULL, 0}, back = {NULL, 0};
    int which, verified = -1, bits = 0;
    char* show;
    /* 16 characters and a newline; the library is given the 16 characters without it. */
    write_file("protect.txt", "the key's phrase\n", 17);

    OK(rrv_dsa_generate(512, &made));
    OK(rrv_dsa_bits(made, &bits));
    CHECK(bits == 512);
    OK(rrv_dsa_save(made, "priv \xC3\xA4.key", "pub \xC3\xA4.key", "the key's phrase", 16));
    show = tool_text("dsa show --private --protect-file protect.txt 'priv \xC3\xA4.key'");
    for (which = RRV_DSA_P; which <= RRV_DSA_X; ++which) {
        OK(rrv_dsa_number(made, which, &hex));
        CHECK(shows(show, names[which], &hex));
        rrv_bytes_free(&hex);
    }
    free(show);
    /* Signed by the library, verified by the tool, and the reverse. */
    write_file("signed.bin", plain, sizeof plain);
    /* Signing replaces the contents of the file with the signed form. A verification that succeeds
       puts the plain bytes back, by the tool as by the library, which is why the file is compared
       with the original afterwards. */
    OK(rrv_dsa_sign_file(made, "signed.bin"));
    CHECK(run_tool("dsa verify --public 'pub \xC3\xA4.key' signed.bin") == 0);
    CHECK(same_files("signed.bin", PLAIN));
    CHECK(run_tool("dsa keygen --private tool-priv.key --public tool-pub.key") == 0);
    /* Loaded from a public file alone, so this handle can verify but not sign; the refusals
       further down depend on that. */
    OK(rrv_dsa_load(NULL, "tool-pub.key", NULL, 0, &pub));
    write_file("signed.bin", plain, sizeof plain);
    CHECK(run_tool("dsa sign --private tool-priv.key signed.bin") == 0);
    OK(rrv_dsa_verify_file(pub, "signed.bin", &verified));
    CHECK(verified == RRV_VERIFIED && same_files("signed.bin", PLAIN));
    /* Bytes, with a key loaded back from its protected file: y comes from x. */
    OK(rrv_dsa_load("priv \xC3\xA4.key", NULL, "the key's phrase", 16, &loaded));
    OK(rrv_dsa_sign(loaded, plain, 100, &signed_bytes));
    /* For 100 bytes this is 16 * (6 + 2) + 40 = 168: seven blocks for the padded data, one block
       more, and the 40-byte signature at the end. */
    CHECK(signed_bytes.size == 16 * (100 / 16 + 2) + 40);
    /* The handle that was generated checks what the reloaded one signed, which shows that both
       hold the same key. */
    OK(rrv_dsa_verify(made, signed_bytes.data, signed_bytes.size, &verified, &back));
    CHECK(verified == RRV_VERIFIED && back.size == 100 && memcmp(back.data, plain, 100) == 0);
    rrv_bytes_free(&back);
    write_file("signed.bin", signed_bytes.data, signed_bytes.size);
    CHECK(run_tool("dsa verify --public 'pub \xC3\xA4.key' signed.bin") == 0);
    /* A changed byte does not verify, which is an answer, not an error; nothing is handed out. */
    signed_bytes.data[3] ^= 1;
    back.data = (uint8_t*)plain;
    OK(rrv_dsa_verify(loaded, signed_bytes.data, signed_bytes.size, &verified, &back));
    CHECK(verified == RRV_NOT_VERIFIED && is_empty(&back));
    write_file("changed.bin", signed_bytes.data, signed_bytes.size);
    OK(rrv_dsa_verify_file(loaded, "changed.bin", &verified));
    /* The file must keep its signed contents when the verification fails; nothing is stripped from
       it. */
    CHECK(verified == RRV_NOT_VERIFIED && same_bytes(&signed_bytes, "changed.bin"));
    /* The output may be NULL when just the verdict is wanted, whereas the verdict pointer itself
       is required, as a refusal below shows. */
    OK(rrv_dsa_verify(pub, signed_bytes.data, signed_bytes.size, &verified, NULL));
    CHECK(verified == RRV_NOT_VERIFIED);
    /* Another pass phrase for the signed layout: the trailer still holds, the plain bytes differ not. */
    OK(rrv_dsa_set_passphrase(loaded, "other", 5));
    OK(rrv_dsa_sign(loaded, plain, 100, &back));
    OK(rrv_dsa_verify(loaded, back.data, back.size, &verified, NULL));
    CHECK(verified == RRV_VERIFIED);
    rrv_bytes_free(&back);

    /* 39 bytes are one fewer than the signature takes. This is an error and not the answer "not
       verified", because there is no signature to judge. */
    REFUSED(rrv_dsa_verify(made, plain, 39, &verified, &back), RRV_E_READ, "EReadError",
            "The signed data is too short to hold a signature (39 bytes; the signature takes 40)");
    CHECK(is_empty(&back));
    REFUSED(rrv_dsa_sign(pub, plain, 10, &back), RRV_E_KEY, "EKeyError",
            "signing needs the private key, which this handle does not hold");
    REFUSED(rrv_dsa_number(pub, RRV_DSA_X, &hex), RRV_E_KEY, "EKeyError", "this handle holds no private key, so no X");
    REFUSED(rrv_dsa_number(pub, 5, &hex), RRV_E_ARGUMENT, "EArgumentError", "which number 5 is not one of RRV_DSA_*");
    REFUSED(rrv_dsa_save(pub, "never.key", NULL, NULL, 0), RRV_E_KEY, "EKeyError", "this handle holds no private key to save");
    CHECK(!exists("never.key"));
    {
        /* A filler that is not a real handle, there to show that the refused call overwrites it
           without looking inside. */
        rrv_dsa* none = (rrv_dsa*)plain;
        REFUSED(rrv_dsa_generate(1000, &none), RRV_E_ARGUMENT, "EArgumentError",
                "a DSA key has 512, 768 or 1024 bits, not 1000");
        CHECK(none == NULL);
        REFUSED(rrv_dsa_load(NULL, NULL, NULL, 0, &none), RRV_E_ARGUMENT, "EArgumentError",
                "private_path and public_path are both NULL");
        REFUSED(rrv_dsa_load("priv \xC3\xA4.key", NULL, "wrong", 5, &none), RRV_E_KEY, "EKeyError",
                "priv \xC3\xA4.key: wrong protection phrase");
        CHECK(none == NULL);
        /* The phrase must fit the state of the key: a protected key without one is refused, and so
           is an unprotected key with one, in the next call. */
        REFUSED(rrv_dsa_load("priv \xC3\xA4.key", NULL, NULL, 0, &none), RRV_E_KEY, "EKeyError",
                "priv \xC3\xA4.key: the key is protected: give its protection phrase");
        REFUSED(rrv_dsa_load("tool-priv.key", NULL, "p", 1, &none), RRV_E_KEY, "EKeyError",
                "tool-priv.key: the key is not protected: give no protection phrase");
        /* The two kinds of key file do not replace each other: a public file in the private place
           is refused here, and the reverse below. */
        REFUSED(rrv_dsa_load("tool-pub.key", NULL, NULL, 0, &none), RRV_E_FORMAT, "EFormatError",
                "tool-pub.key: this is a public key, not the private key asked for");
        REFUSED(rrv_dsa_load(NULL, "tool-priv.key", NULL, 0, &none), RRV_E_FORMAT, "EFormatError",
                "tool-priv.key: this is a private key, not the public key asked for");
        write_file("not-a-key.txt", "not a DSA key", 13);
        REFUSED(rrv_dsa_load("not-a-key.txt", NULL, NULL, 0, &none), RRV_E_FORMAT, "EFormatError",
                "not-a-key.txt: not a DSA key file");
        /* Both files are valid by themselves. When both are given they must belong together, and
           the message names the public one. */
        REFUSED(rrv_dsa_load("tool-priv.key", "pub \xC3\xA4.key", NULL, 0, &none), RRV_E_KEY, "EKeyError",
                "pub \xC3\xA4.key: the public key is not the private key's");
        REFUSED(rrv_dsa_load(NOT_UTF8, NULL, NULL, 0, &none), RRV_E_ARGUMENT, "EArgumentError",
                "private_path is not valid UTF-8");
        REFUSED(rrv_dsa_load(NULL, "no-such.key", NULL, 0, &none), RRV_E_FILE_OPEN, "EFOpenError",
                "Cannot open file \"no-such.key\". No such file or directory");
        CHECK(none == NULL);
    }
    REFUSED(rrv_dsa_verify(pub, plain, 100, NULL, NULL), RRV_E_ARGUMENT, "EArgumentError", "verified is NULL");
    REFUSED(rrv_dsa_sign_file(made, "no-such.bin"), RRV_E_FILE_OPEN, "EFOpenError",
            "Cannot open file \"no-such.bin\". No such file or directory");
    rrv_bytes_free(&signed_bytes);
    rrv_dsa_close(made);
    rrv_dsa_close(loaded);
    rrv_dsa_close(pub);
    rrv_dsa_close(NULL);
}

static void token(void) {
    /* The last text holds a space and signs with a meaning in URLs, so the two sides must also
       treat those alike. */
    static const char* texts[] = {"abc", "Gr\303\274\303\237e", "a b+c/d=e?f"};
    rrv_bytes out = {NULL, 0};
    char args[256];
    size_t i;
    write_file("key.txt", "kepo71tz\n", 9);
    for (i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        char* expected;
        /* NULL with size 0 takes the key from the setting, and the tool without a key file does
           the same, so both must give the same token. */
        OK(rrv_token(texts[i], strlen(texts[i]), NULL, 0, &out));
        snprintf(args, sizeof args, "token '%s'", texts[i]);
        expected = tool_text(args);
        CHECK(strcmp((const char*)out.data, expected) == 0);
        free(expected);
        rrv_bytes_free(&out);
        /* Here the key is passed directly, while the tool reads it from a file that ends in a
           newline. */
        OK(rrv_token(texts[i], strlen(texts[i]), "kepo71tz", 8, &out));
        snprintf(args, sizeof args, "token --token-key-file key.txt '%s'", texts[i]);
        expected = tool_text(args);
        CHECK(strcmp((const char*)out.data, expected) == 0);
        free(expected);
        rrv_bytes_free(&out);
    }
    REFUSED(rrv_token(NULL, 3, NULL, 0, &out), RRV_E_ARGUMENT, "EArgumentError", "text is NULL with a size of 3");
    REFUSED(rrv_token("abc", 3, NULL, 2, &out), RRV_E_ARGUMENT, "EArgumentError", "key is NULL with a size of 2");
    REFUSED(rrv_token("abc", 3, NULL, 0, NULL), RRV_E_ARGUMENT, "EArgumentError", "out is NULL");
}

static void inspect(void) {
    /* Files of several layouts, made by the library itself, under names outside ASCII: each answer is
     * the very object of the tool's JSON array for the same name. */
    static const char* files[] = {"z \303\244.bin", "ecb \303\244.bin", "cbc \303\244.bin", PLAIN, "key \303\244.pub"};
    rrv_bytes out = {NULL, 0};
    rrv_aes* aes = NULL;
    rrv_dsa* dsa = NULL;
    size_t i;
    OK(rrv_compress_file(PLAIN, files[0], RRV_COMPRESS_DEFAULT));
    /* Encrypted under the setting, because rrv_inspect_file takes no phrase and uses the setting
       itself, as the other mode of this program shows. */
    OK(rrv_aes_open(RRV_AES_ECB, NULL, 0, &aes));
    OK(rrv_aes_encrypt_file(aes, PLAIN, files[1]));
    rrv_aes_close(aes);
    OK(rrv_aes_open(RRV_AES_CBC, NULL, 0, &aes));
    OK(rrv_aes_encrypt_file(aes, PLAIN, files[2]));
    rrv_aes_close(aes);
    OK(rrv_dsa_generate(512, &dsa));
    /* NULL for the private path saves the public key alone, so no protection phrase is needed. */
    OK(rrv_dsa_save(dsa, NULL, files[4], NULL, 0));
    rrv_dsa_close(dsa);
    for (i = 0; i < sizeof files / sizeof files[0]; ++i) {
        char args[256];
        char* listed;
        size_t n = 0;
        snprintf(args, sizeof args, "inspect --json '%s'", files[i]);
        CHECK(run_tool(args) == 0);
        /* Read raw, because the length check needs the final newline that tool_text would drop.
           The wrapper is 4 characters before the object and 3 after it, hence the 7. */
        listed = read_file("tool.out", &n);
        OK(rrv_inspect_file(files[i], &out));
        /* "[\n  OBJECT\n]\n" */
        CHECK(listed != NULL && n == out.size + 7 && strncmp(listed, "[\n  ", 4) == 0 &&
              memcmp(listed + 4, out.data, out.size) == 0 && strcmp(listed + 4 + out.size, "\n]\n") == 0);
        /* The closing zero comes right after the object, with no zero byte inside it. */
        CHECK(strlen((const char*)out.data) == out.size);
        rrv_bytes_free(&out);
        free(listed);
    }
    out.data = (uint8_t*)plain;
    REFUSED(rrv_inspect_file(NULL, &out), RRV_E_ARGUMENT, "EArgumentError", "path is NULL");
    CHECK(is_empty(&out));
    REFUSED(rrv_inspect_file(PLAIN, NULL), RRV_E_ARGUMENT, "EArgumentError", "json is NULL");
    REFUSED(rrv_inspect_file(NOT_UTF8, &out), RRV_E_ARGUMENT, "EArgumentError", "path is not valid UTF-8");
    REFUSED(rrv_inspect_file("no such \303\244.bin", &out), RRV_E_FILE_OPEN, "EFOpenError",
            "Cannot open file \"no such \303\244.bin\". No such file or directory");
    REFUSED(rrv_inspect_file(".", &out), RRV_E_FILE_OPEN, "EFOpenError", "Cannot open file \".\". Is a directory");
    CHECK(is_empty(&out));
}

static void unusable_settings(const char* file) {
    char passphrase[512], token_key[512];
    rrv_aes* aes = NULL;
    rrv_dsa* dsa = NULL;
    rrv_bytes out = {NULL, 0};
    /* The whole message is expected: which setting failed, then the open error for the file it
       names. The reason given fits a path that does not exist. */
    snprintf(passphrase, sizeof passphrase,
             "The setting file named by RURIRIVUDA_PASSPHRASE_FILE cannot be used: Cannot open file \"%s\". "
             "No such file or directory", file);
    snprintf(token_key, sizeof token_key,
             "The setting file named by RURIRIVUDA_TOKEN_KEY_FILE cannot be used: Cannot open file \"%s\". "
             "No such file or directory", file);
    REFUSED(rrv_aes_open(RRV_AES_CBC, NULL, 0, &aes), RRV_E_GENERAL, "Exception", passphrase);
    CHECK(aes == NULL);
    /* Key generation fails as well, since the handle needs a pass phrase for the signed layout and
       takes it from the same setting. */
    REFUSED(rrv_dsa_generate(512, &dsa), RRV_E_GENERAL, "Exception", passphrase);
    REFUSED(rrv_token("abc", 3, NULL, 0, &out), RRV_E_GENERAL, "Exception", token_key);
    CHECK(is_empty(&out));
    /* The inspected path is the same unreadable file, so the message tells which step failed: the
       setting is read before the file to inspect is opened. */
    REFUSED(rrv_inspect_file(file, &out), RRV_E_GENERAL, "Exception", passphrase);
    CHECK(is_empty(&out));
    /* A phrase or key of the call's own needs no setting. */
    OK(rrv_aes_open(RRV_AES_CBC, "mine", 4, &aes));
    OK(rrv_token("abc", 3, "k", 1, &out));
    rrv_bytes_free(&out);
    rrv_aes_close(aes);
}

int main(int argc, char** argv) {
    size_t i;
    /* Handled before the count of arguments is checked, since this mode has two of them and starts
       no tool. */
    if (argc == 3 && strcmp(argv[1], "--unusable-settings") == 0) {
        unusable_settings(argv[2]);
        return failures == 0 ? 0 : 1;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: capi_host_test TOOL\n");
        return 2;
    }
    tool = argv[1];
    /* Adding i / 251 shifts the pattern by one after each 251 bytes, so it does not simply repeat
       every 256. Byte 300, for example, is (2100 + 1) mod 256 = 53. */
    for (i = 0; i < sizeof plain; ++i) plain[i] = (unsigned char)(i * 7 + i / 251);
    write_file(PLAIN, plain, sizeof plain);
    /* Must come before the first call that can fail: both texts are empty strings, not NULL, while
       no error has been recorded. */
    CHECK(strcmp(rrv_last_error_type(), "") == 0 && strcmp(rrv_last_error_message(), "") == 0);
    rrv_bytes_free(NULL);
    version();
    digests();
    aes();
    base64();
    compression();
    blowfish();
    dsa();
    token();
    inspect();
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
