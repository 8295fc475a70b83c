// The settings from files that only POSIX has (FIFOs, pipes, devices) and from the environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "frame/uSettings.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Copies the secret's bytes into an ordinary string, so that the expectations can compare them
// with literals.
std::string Value(const TSecretBytes& secret) {
    return std::string(secret.View());
}

// The second argument is the setting name that the refusal messages quote.
std::string SecretFileText(const std::string& name) {
    return Value(ReadSecretFile(name, "Passphrase"));
}

// Files without a size (devices, FIFOs, pipes) are read to their end; an endless device and an empty
// one are refused by name as a regular file over the bound or empty is.
TEST(Settings, AnyKindOfFileAndItsLimits) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to read blocks until a writer opens it, so the writer needs its own thread.
    // The temporary stream closes at the end of the statement, which gives the reader its end of
    // file.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "through a fifo\n"; });
    EXPECT_EQ(SecretFileText(fifo), "through a fifo");
    writer.join();

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Five bytes fit in the pipe's buffer, so this does not block with no reader yet. The write
    // end must be closed before the read, or the end of the data would never come.
    ASSERT_EQ(::write(pipeEnds[1], "piped", 5), 5);
    ::close(pipeEnds[1]);
    EXPECT_EQ(SecretFileText("/dev/fd/" + std::to_string(pipeEnds[0])), "piped");
    ::close(pipeEnds[0]);

    const struct {
        std::string file, message;
    } refused[] = {
        {"/dev/zero", "The Passphrase setting's file \"/dev/zero\" is larger than 65536 bytes"},
        {"/dev/urandom", "The Passphrase setting's file \"/dev/urandom\" is larger than 65536 bytes"},
        {"/dev/null", "The Passphrase setting's file \"/dev/null\" holds no secret"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        ExpectThrowMessage<Exception>([&] { ReadSecretFile(c.file, "Passphrase"); }, c.message);
    }
}

TEST(Settings, DefaultsAndAnUnusableFileAtFirstUse) {
    ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
    // Loaded with the variable unset, so the environment the tests were started in cannot change
    // the defaults checked below.
    LoadSettings();
    EXPECT_EQ(Value(PassphraseSetting()), kDefaultPassphrase);
    EXPECT_EQ(PassphraseSetting().Size(), 94u);
    EXPECT_EQ(Value(TokenKeySetting()), "kepo71tz");

    TTempDir dir;
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", dir.File("missing").c_str(), 1);
    LoadSettings(); // no error yet
    EXPECT_THROW(PassphraseSetting(), Exception);
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", "/dev/null", 1);
    // Reloading replaces the earlier failure: the message now concerns /dev/null, with the
    // reader's own text after the variable's name.
    LoadSettings();
    ExpectThrowMessage<Exception>([] { PassphraseSetting(); },
                                  "The setting file named by RURIRIVUDA_PASSPHRASE_FILE cannot be used: The "
                                  "Passphrase setting's file \"/dev/null\" holds no secret");
    // A value set by code ends the failed state, although the variable still names /dev/null.
    SetPassphrase("set by code");
    EXPECT_EQ(Value(PassphraseSetting()), "set by code");
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", dir.Write("p", "from file\n").c_str(), 1);
    // A new load puts the file's text in place of the value set by code.
    LoadSettings();
    EXPECT_EQ(Value(PassphraseSetting()), "from file");
    ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
    // Settings outlive this test, so they are loaded again without the variable for the tests that
    // follow.
    LoadSettings();
}

} // namespace
