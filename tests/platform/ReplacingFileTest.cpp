// The replacing file on every system: without Commit the target stays as it was and nothing is left
// beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/ReplacingFile.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

size_t FilesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndNothingIsLeft) {
    TTempDir dir;
    const std::string target = dir.Write("target", "kept");
    {
        TReplacingFile file(target);
        file.Stream().WriteBuffer("lost", 4);
        EXPECT_FALSE(file.WritesThrough());
    }
    {
        TReplacingFile file(dir.File("never"));
        file.Stream().WriteBuffer("lost", 4);
        file.Abandon();
        file.Commit(); // after Abandon, nothing to do
    }
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

} // namespace
