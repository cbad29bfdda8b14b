// The argument the desktop program passes itself when it starts again as administrator chooses the same drive.
#include "ui/StartArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Round trip: DriveArgument builds the argument for a root, SplitCommandLine cuts it as the
// restarted program receives it, and DriveFromArguments must give the same root back.
TEST(StartArgumentsTest, TheRestartArgumentChoosesTheSameDriveBack) {
    for (const std::string root : {"C:\\", "D:\\", "Z:\\"}) {
        SCOPED_TRACE(root);
        const std::string argument = DriveArgument(root);
        // The argument holds no quote character, so splitting cannot merge or strip anything in
        // it.
        EXPECT_EQ(argument.find('"'), std::string::npos) << argument;
        EXPECT_EQ(DriveFromArguments(SplitCommandLine(argument)), root);
    }
}

TEST(StartArgumentsTest, OnlyADriveLetterAfterTheOptionChoosesADrive) {
    struct TCase {
        std::vector<std::string> Arguments;
        std::string Drive;
    };
    // An empty Drive means no drive is chosen; only exactly "--drive" followed by a letter, a
    // colon and at most one slash or backslash counts, and "e:" comes back as "E:\\".
    const TCase cases[] = {
        {{}, ""},
        {{"--drive"}, ""},
        {{"--drive", "e:"}, "E:\\"},
        {{"--drive", "E:/"}, "E:\\"},
        {{"--drive", "E:\\"}, "E:\\"},
        {{"--other", "--drive", "F:"}, "F:\\"},
        {{"--drive", "E"}, ""},
        {{"--drive", "E:\\folder"}, ""},
        {{"--drive", "disk.img"}, ""},
        {{"--drive", "1:"}, ""},
        {{"-drive", "E:"}, ""},
        {{"E:"}, ""},
    };
    for (const TCase& c : cases) {
        std::string shown;
        // Brackets make empty arguments visible in a failure message.
        for (const std::string& a : c.Arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(DriveFromArguments(c.Arguments), c.Drive) << shown;
    }
}

} // namespace

namespace {

// The command line Windows gives the program started again: its quoted path, then the argument.
TEST(StartArgumentsTest, TheSystemsCommandLineIsCutIntoArgumentsAtBlanksOutsideQuotes) {
    EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\Ostrevan\\ostrevan.exe\" --drive D:"),
              (std::vector<std::string>{"C:\\Program Files\\Ostrevan\\ostrevan.exe", "--drive", "D:"}));
    // Runs of blanks and tabs separate words, and a trailing blank adds no empty word.
    EXPECT_EQ(SplitCommandLine("ostrevan.exe  \t--drive\tE:\\ "),
              (std::vector<std::string>{"ostrevan.exe", "--drive", "E:\\"}));
    EXPECT_EQ(SplitCommandLine(""), std::vector<std::string>{});
    // An empty quoted pair still yields an empty argument, unlike bare blanks.
    EXPECT_EQ(SplitCommandLine("a \"\" b"), (std::vector<std::string>{"a", "", "b"}));
    const std::vector<std::string> line = SplitCommandLine("\"C:\\x y\\ostrevan.exe\" " + DriveArgument("F:\\"));
    // The program's path, the first word, is dropped before the drive is looked for.
    EXPECT_EQ(DriveFromArguments(std::vector<std::string>(line.begin() + 1, line.end())), "F:\\");
}

} // namespace
