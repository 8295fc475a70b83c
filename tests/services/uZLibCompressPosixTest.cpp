// The compression service's memory use, seen from a child process with a limited address space.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <vector>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "services/CompressData.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RURIRIVUDA_SANITIZER_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RURIRIVUDA_SANITIZER_MEMORY 1
#endif
#endif

// A zlib stream of megabytes MiB of zero bytes, about 1 KiB per MiB: each MiB is deflated alone (a full
// flush forgets what came before), so one MiB's bytes serve for all.
std::string ZeroStream(int megabytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::vector<Bytef> zeros(1 << 20, 0), out(deflateBound(&z, 1 << 20));
    auto piece = [&] {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    };
    const std::string first = piece(), next = piece();
    deflateEnd(&z);
    std::string s = first;
    for (int i = 1; i < megabytes; ++i) s += next;
    // A last empty block, then the Adler-32 of that many zero bytes: 1, and the count modulo 65521.
    const uint32_t adler =
        static_cast<uint32_t>((uint64_t{static_cast<uint64_t>(megabytes)} << 20) % 65521) << 16 | 1;
    s += std::string("\x03\x00", 2);
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(adler >> shift));
    return s;
}

// Runs f in a child whose address space may grow by no more than room bytes; answers what f raised.
std::string RaisedUnderLimit(const std::function<void()>& f, uint64_t room) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        std::string raised = "nothing";
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room,
                           RLIM_INFINITY};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            raised = "no limit";
        } else {
            try {
                f();
            } catch (const Exception& e) {
                raised = e.Message();
            } catch (const std::bad_alloc&) {
                raised = "out of memory";
            } catch (const std::exception& e) {
                raised = e.what();
            }
        }
        [[maybe_unused]] const auto written = ::write(pipe[1], raised.data(), raised.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string raised;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        raised.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return raised;
}

// About 1 MB of stream that inflates to a thousand times as much, with size fields it cannot reach,
// and 1 MB of stored bytes whose size field is far beyond them: refused with the layout's error
// while the memory the in-memory forms may take stays within 256 MiB (the output follows what the
// stream really produces, never its size field).
TEST(Compress, MemoryFollowsTheStreamNotItsSizeField) {
#ifdef RURIRIVUDA_SANITIZER_MEMORY
    GTEST_SKIP() << "the sanitizer reserves address space far beyond any limit set here";
#endif
    const std::string zeros = ZeroStream(1000);
    ASSERT_GT(zeros.size(), 1000000u);
    ASSERT_LT(zeros.size(), 1100000u);
    {
        // Made so, the stream is sound: with its true count a short one inflates to its zeros.
        TStringStream in(SizeField(int64{3} << 20) + ZeroStream(3));
        EXPECT_TRUE(TCompress().DecompressStreamToText(in) == std::string(size_t{3} << 20, '\0'));
    }
    const std::string random = Mixed(1 << 20);
    const std::string stored =
        static_cast<TMemoryStream&>(*TCompress().CompressTextToStream(random, clNone)).DataString().substr(8);
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"2^40 before a 1 MB stream of zeros", SizeField(int64{1} << 40) + zeros},
        {"2^31 before a 1 MB stream of zeros", SizeField(int64{1} << 31) + zeros},
        {"512 MiB before 1 MB of stored bytes", SizeField(int64{512} << 20) + stored},
    };
    TTempDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string packed = dir.Write("packed", k.input);
        const std::function<void()> forms[] = {
            [&] {
                TStringStream in(k.input);
                TMemoryStream out;
                TCompress().DecompressStream(in, out);
            },
            [&] {
                TStringStream in(k.input);
                TCompress().DecompressStreamToText(in);
            },
            [&] { TCompress().DecompressFileToText(packed); },
        };
        for (const auto& form : forms) EXPECT_EQ(RaisedUnderLimit(form, uint64_t{256} << 20), SShortData);
    }
}

} // namespace
