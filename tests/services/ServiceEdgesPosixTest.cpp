// A size-prefixed layout whose zlib stream ends short of the size field's count with bytes after it,
// decompressed in a child under a time limit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "services/CompressData.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(Compress, AStreamEndingShortOfTheSizeFieldWithBytesAfterIt) {
    TCompress c;
    const std::string stream =
        static_cast<TMemoryStream&>(*c.CompressTextToStream("abcdefgh", clDefault)).DataString().substr(8);
    for (const std::string& after :
         {std::string("x"), std::string(100, '\0'), stream, std::string(70000, 'z')}) {
        SCOPED_TRACE(after.size());
        // In a child under a time limit: a reader that waits for more output after the stream's end
        // never returns.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(60); // generous: only a reader that waits for ever reaches it
            TStringStream in(SizeField(9) + stream + after);
            TMemoryStream out;
            try {
                c.DecompressStream(in, out);
            } catch (const Exception& e) {
                ::_exit(e.Message() == SShortData && out.DataString() == "abcdefgh" ? 0 : 3);
            }
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

} // namespace
