// Moving files and making folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "suite/fio/fio.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file can't be opened, so a missing file shows up as a text
// mismatch in the caller.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(FioMove, ReplaceAndCreateFolders) {
    // The process id keeps runs side by side in separate folders, and the removal clears what an
    // earlier process with the same id left behind.
    fs::path dir = fs::temp_directory_path() / ("fio_move_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(FIO_FILE_SYSTEM::make_directories(FIO_PATH((dir / "db").string())));
    EXPECT_TRUE(FIO_FILE_SYSTEM::make_directories(FIO_PATH((dir / "db").string())));  // exists already
    // Each temporary stream closes at the end of its statement, so the text is on disk before the
    // first move.
    std::ofstream((dir / "a.kas").string()) << "first";
    std::ofstream((dir / "b.kas").string()) << "second";

    std::string target = (dir / "db" / "temp.kas").string();
    EXPECT_TRUE(FIO_FILE_SYSTEM::move(FIO_PATH((dir / "a.kas").string()), FIO_PATH(target), true, false));
    EXPECT_FALSE(fs::exists(dir / "a.kas"));
    EXPECT_EQ(read(target), "first");
    // An existing destination: kept unless replacing.
    EXPECT_FALSE(FIO_FILE_SYSTEM::move(FIO_PATH((dir / "b.kas").string()), FIO_PATH(target), false, false));
    EXPECT_EQ(read(target), "first");
    EXPECT_TRUE(FIO_FILE_SYSTEM::move(FIO_PATH((dir / "b.kas").string()), FIO_PATH(target), true, false));
    EXPECT_EQ(read(target), "second");
    // Missing folders: made on request only.
    std::string deep = (dir / "x" / "y" / "z.kas").string();
    // A refused move must leave its source in place, because the next call moves that same file.
    EXPECT_FALSE(FIO_FILE_SYSTEM::move(FIO_PATH(target), FIO_PATH(deep), true, false));
    EXPECT_TRUE(fs::exists(target));
    // Both x and y are missing here, so one call has to make two levels.
    EXPECT_TRUE(FIO_FILE_SYSTEM::move(FIO_PATH(target), FIO_PATH(deep), true, true));
    EXPECT_EQ(read(deep), "second");
    // Nothing to move.
    EXPECT_FALSE(FIO_FILE_SYSTEM::move(FIO_PATH(target), FIO_PATH(deep), true, true));
    EXPECT_FALSE(FIO_FILE_SYSTEM::make_directories(FIO_PATH("")));
    fs::remove_all(dir);
}
