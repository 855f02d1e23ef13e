// The load pipeline: headers, includes, the line filter, the 199-character pieces,
// the merged script.txt and every message of a load.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/scriptload.h"
#include "script_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using zep::test::TempDir;

class Load : public ScriptFolder {
protected:
    zep::at::LoadResult load(const std::string& name) {
        zep::at::LoadOptions options;
        options.diag = &diag;
        return zep::at::LoadScriptFile(dir.file(name), options);
    }
    std::ostringstream diag;
};

struct MessageCase {
    const char* file;
    const char* message;  // "@" stands for the folder
};

const MessageCase kMessages[] = {
    {"\n#ZEPAT\nSLEEP(1)\n", "Your file is invalid, Keyword is incorrect!"},
    {"// c\n#ZEPAT\n", "Your file is invalid, Keyword is incorrect!"},
    {" #ZEPAT\n", "Your file is invalid, Keyword is incorrect!"},
    {"#ZEPAT x\n\tSLEEP(1)\n", "\tSLEEP(1) is invalid String, Please check your file"},
    {"#ZEPAT x\nSLEEP(1)\n  foo(1)\n", "foo(1) is invalid String, Please check your file"},
    {"#ZEPAT x\n/* c */\n", "/* c */ is invalid String, Please check your file"},
    {"#ZEPAT x\n#ZEPAT x\n", "#ZEPAT x is invalid String, Please check your file"},
    {"#ZEPAT\nLOAD()\n", "Error in your load file, Please check your script file."},
    {"#ZEPAT\nLOAD\n", "Error in your load file, Please check your script file."},
    {"#ZEPAT\nLOAD(missing.txt)\n", "Error in your load file, Please check your script file."},
    {"#ZEPAT\nLOAD(.)\n", "@. is not a regular file, Please check your script file."},
    {"#ZEPAT\nLOAD(nohead.txt)\n", "Your file is invalid, Keyword is incorrect!"},
    {"#ZEPAT\nLOAD(t.txt)\n", "@t.txt includes itself, Please check your script file."},
    {"#ZEPAT\nSLEEP(1)\nIFX(1)\n", "Script file :@t.txt, Parser error in lines: 4 IFX(1)"},
    {"#ZEPAT\n", "Script file :@t.txt, Parser error in lines: 3 "},
    {"#ZEPAT\nSLEEP(\"s\")\n", "A string has no value in an expression!"},
};

TEST_F(Load, EachFailureEndsTheLoadWithItsMessage) {
    write("nohead.txt", "SLEEP(1)\n");
    for (const MessageCase& c : kMessages) {
        write("t.txt", c.file);
        const zep::at::LoadResult r = load("t.txt");
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, dir.path());
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_EQ(r.error, expected) << c.file;
        EXPECT_TRUE(r.commands.empty()) << c.file;
    }
}

TEST_F(Load, FilterDropsBlanksCommentsAndEmptyLinesAndKeepsNewlines) {
    write("t.txt", "#ZEPAT anything\n   SLEEP(1)\n      \n\n// note\nIF(1) // x\n  ENDIF");
    const zep::at::LoadResult r = load("t.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.listLines, (Lines{"SLEEP(1)\n", "IF(1) // x\n", "ENDIF\n"}));
    EXPECT_EQ(r.messages, (Lines{"Script File : ", dir.file("t.txt")}));
    EXPECT_EQ(r.mergedPath, dir.file("script.txt"));
    EXPECT_EQ(read("script.txt"), "#ZEPAT 0.xx script\n\nSLEEP(1)\nIF(1) // x\nENDIF\n");
    ASSERT_EQ(r.commands.size(), 3u);
    EXPECT_EQ(r.commands[1].name, "IF");
    EXPECT_EQ(r.commands[1].arg, "1");
}

TEST_F(Load, CrLfIsOneNewline) {
    write("t.txt", "#ZEPAT\r\nSLEEP(1)\r\n\r\n   \r\nSLEEP(2)\r\n");
    const zep::at::LoadResult r = load("t.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.listLines, (Lines{"SLEEP(1)\n", "SLEEP(2)\n"}));
}

// A line is read 199 characters at a time; each piece is a line of its own.
TEST_F(Load, LongLinesArriveAsPiecesOf199) {
    const std::string first = "SLEEP(1)" + std::string(191, ' ');
    write("t.txt", "#ZEPAT\n" + first + "SLEEP(2)\n// " + std::string(196, 'x') + "tail\n");
    zep::at::LoadResult r = load("t.txt");
    EXPECT_EQ(r.listLines, (Lines{first + "\n", "SLEEP(2)\n"}));
    EXPECT_EQ(r.error, "tail is invalid String, Please check your file");

    EXPECT_EQ(zep::at::ReadPieces(std::string(198, 'a') + "\n" + std::string(199, 'b') + "\n"),
              (Lines{std::string(198, 'a') + "\n", std::string(199, 'b'), "\n"}));
}

// main includes a, a includes sub/b (named with a backslash), b includes c: each
// file's lines stand where its LOAD line stood. Every name is taken from the main
// file's folder.
TEST_F(Load, IncludeTreeThreeDeep) {
    std::filesystem::create_directory(dir.file("sub"));
    write("main.txt", "#ZEPAT main\nSLEEP(1)\nLOAD(a.txt)\nSLEEP(5)\nLOAD(c.txt)\n");
    write("a.txt", "#ZEPAT a\nSLEEP(2)\nLOAD(sub\\b.txt)\n");
    write("sub/b.txt", "#ZEPAT b\nSLEEP(3)\nLOAD(c.txt)\n");
    write("c.txt", "#ZEPAT c\nSLEEP(4)\n");
    const zep::at::LoadResult r = load("main.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.listLines,
              (Lines{"SLEEP(1)\n", "SLEEP(2)\n", "SLEEP(3)\n", "SLEEP(4)\n", "SLEEP(5)\n", "SLEEP(4)\n"}));
    EXPECT_EQ(r.messages, (Lines{"Script File : ", dir.file("main.txt"), dir.file("a.txt"),
                                 dir.file("sub/b.txt"), dir.file("c.txt"), dir.file("c.txt")}));
    ASSERT_EQ(r.commands.size(), 6u);
    EXPECT_EQ(r.commands[3].arg, "4");
    EXPECT_EQ(read("script.txt"),
              "#ZEPAT 0.xx script\n\nSLEEP(1)\nSLEEP(2)\nSLEEP(3)\nSLEEP(4)\nSLEEP(5)\nSLEEP(4)\n");
}

TEST_F(Load, IncludeCycleEndsTheLoad) {
    write("main.txt", "#ZEPAT\nLOAD(a.txt)\n");
    write("a.txt", "#ZEPAT\nSLEEP(1)\nLOAD(b.txt)\n");
    write("b.txt", "#ZEPAT\nLOAD(./a.txt)\n");
    const zep::at::LoadResult r = load("main.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, dir.file("./a.txt") + " includes itself, Please check your script file.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("script.txt")));
}

TEST_F(Load, IncludesNestNineFilesDeep) {
    for (int i = 1; i < 9; ++i)
        write("f" + std::to_string(i) + ".txt", "#ZEPAT\nLOAD(f" + std::to_string(i + 1) + ".txt)\n");
    write("f9.txt", "#ZEPAT\nSLEEP(9)\n");
    zep::at::LoadResult r = load("f1.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.listLines, Lines{"SLEEP(9)\n"});

    write("f9.txt", "#ZEPAT\nLOAD(f10.txt)\n");
    write("f10.txt", "#ZEPAT\nSLEEP(10)\n");
    r = load("f1.txt");
    EXPECT_EQ(r.error, dir.file("f10.txt") +
                           " is included too deep (at most 9 files), Please check your script file.");
}

// A writer waiting at a FIFO for a reader: a load that opened the FIFO for reading
// would meet it and read the end of the file at once instead of waiting for ever.
class FifoWriter {
public:
    explicit FifoWriter(std::string path)
        : path_(std::move(path)), thread_([this] {
              const int fd = ::open(path_.c_str(), O_WRONLY);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoWriter() {
        // A reader of our own lets the writer go if nobody else did.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }

private:
    std::string path_;
    std::thread thread_;
};

// A FIFO, a folder and a device are refused by name, as an include and as the main
// script, before anything opens them: a FIFO would hold the load until a writer came.
TEST_F(Load, WhatIsNoRegularFileIsRefusedUnopened) {
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.txt"));
    std::filesystem::create_symlink("/dev/null", dir.file("device.txt"));
    for (const char* name : {"fifo.txt", "folder.txt", "device.txt"}) {
        const std::string expected =
            dir.file(name) + " is not a regular file, Please check your script file.";
        write("main.txt", std::string("#ZEPAT\nSLEEP(1)\nLOAD(") + name + ")\nSLEEP(2)\n");
        for (const std::string script : {"main.txt", name}) {
            FifoWriter writer(dir.file("fifo.txt"));
            const zep::at::LoadResult r = load(script);
            EXPECT_FALSE(r.ok) << script;
            EXPECT_FALSE(r.notFound) << script;
            EXPECT_EQ(r.error, expected) << script;
            EXPECT_TRUE(r.commands.empty()) << script;
        }
        FifoWriter writer(dir.file("fifo.txt"));
        EXPECT_EQ(compile(name), 1) << name;
        EXPECT_EQ(out.str(), expected + "\n") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("script.txt")));
}

// A FIFO where script.txt would go is not written into; the next folder takes the
// merged file. The FIFO is held open both ways, so that a load that opened it
// anyway would neither wait for a reader nor die of a broken pipe.
TEST_F(Load, MergedFileIsNeverWrittenIntoAFifo) {
    write("t.txt", "#ZEPAT\nSLEEP(1)\n");
    ASSERT_EQ(::mkfifo(dir.file("script.txt").c_str(), 0600), 0);
    const int held = ::open(dir.file("script.txt").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    TempDir other;
    zep::at::LoadOptions options;
    options.mergedFolders = {dir.path(), other.path()};
    zep::at::LoadResult r = zep::at::LoadScriptFile(dir.file("t.txt"), options);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mergedPath, other.file("script.txt"));

    options.mergedFolders = {dir.path()};
    r = zep::at::LoadScriptFile(dir.file("t.txt"), options);
    EXPECT_EQ(r.error, "Error in your load file, Please check your script file.");
    char byte = 0;
    EXPECT_EQ(::read(held, &byte, 1), -1) << "the FIFO received the merged script";
    ::close(held);
}

TEST_F(Load, MergedFileGoesToTheFirstFolderThatCanBeWritten) {
    write("t.txt", "#ZEPAT\nSLEEP(1)\n");
    TempDir other;
    zep::at::LoadOptions options;
    options.mergedFolders = {dir.file("no/such/folder"), other.path()};
    zep::at::LoadResult r = zep::at::LoadScriptFile(dir.file("t.txt"), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mergedPath, other.file("script.txt"));

    options.mergedFolders = {dir.file("no/such/folder")};
    r = zep::at::LoadScriptFile(dir.file("t.txt"), options);
    EXPECT_EQ(r.error, "Error in your load file, Please check your script file.");
}

// A script.txt in the merged file's folder that is the script or one of its includes
// (by its own name, through a link, or as a hard link) is never written over: the
// user's file keeps its comments and LOAD lines, and the load says why it stopped.
TEST_F(Load, MergedFileIsNeverWrittenOverAFileOfTheScript) {
    const std::string mine = "#ZEPAT mine\n// my note\nSLEEP(1)\n";
    const std::string refused = dir.file("script.txt") +
                                " is a file of this script: the merged script is not written over it. Please "
                                "rename the script or move it to another folder.";
    struct Case {
        const char* what;
        const char* main;  // the script loaded
        std::function<void()> make;
    };
    const Case cases[] = {
        {"the script itself", "script.txt", [&] { write("script.txt", mine); }},
        {"an include", "main.txt",
         [&] {
             write("main.txt", "#ZEPAT\nLOAD(script.txt)\n");
             write("script.txt", mine);
         }},
        {"a link to the script", "main.txt",
         [&] {
             write("main.txt", mine);
             std::filesystem::create_symlink(dir.file("main.txt"), dir.file("script.txt"));
         }},
        {"a hard link to an include", "main.txt",
         [&] {
             write("main.txt", "#ZEPAT\nLOAD(inc.txt)\n");
             write("inc.txt", mine);
             std::filesystem::create_hard_link(dir.file("inc.txt"), dir.file("script.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"script.txt", "main.txt", "inc.txt"}) std::filesystem::remove(dir.file(f));
        c.make();
        const zep::at::LoadResult r = load(c.main);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, refused);
        EXPECT_EQ(r.mergedPath, "");
        EXPECT_EQ(read("script.txt"), mine);
        EXPECT_EQ(compile(c.main), 1);
        EXPECT_EQ(out.str(), refused + "\n");
        EXPECT_EQ(read("script.txt"), mine);

        // A folder after it takes the merged file, and the load says which it passed over.
        TempDir other;
        zep::at::LoadOptions options;
        options.mergedFolders = {dir.path(), other.path()};
        const zep::at::LoadResult next = zep::at::LoadScriptFile(dir.file(c.main), options);
        EXPECT_TRUE(next.ok) << next.error;
        EXPECT_EQ(next.mergedPath, other.file("script.txt"));
        EXPECT_EQ(next.mergedNotes, (Lines{dir.file("script.txt") + " is a file of this script: the merged "
                                                                    "script is not written over it."}));
        EXPECT_EQ(read("script.txt"), mine);
    }
}

// The command line writes script.txt into the program folder, not into the script's
// own folder: a script named script.txt elsewhere stays as it was.
TEST_F(Load, CliWritesTheMergedFileIntoTheProgramFolder) {
    std::filesystem::create_directory(dir.file("scripts"));
    write("scripts/script.txt", "#ZEPAT mine\n// my note\nSLEEP(1)\nLOAD(inc.txt)\n");
    write("scripts/inc.txt", "#ZEPAT inc\nIR(IR_PLAY)\n");
    EXPECT_EQ(compile("scripts/script.txt"), 0) << out.str();
    EXPECT_EQ(out.str(), "SLEEP\t1\nIR\tIR_PLAY\n");
    EXPECT_EQ(err.str(), "zeptool-cli: the merged script is " + dir.file("script.txt") + "\n");
    EXPECT_EQ(read("scripts/script.txt"), "#ZEPAT mine\n// my note\nSLEEP(1)\nLOAD(inc.txt)\n");
    EXPECT_EQ(read("script.txt"), "#ZEPAT 0.xx script\n\nSLEEP(1)\nIR(IR_PLAY)\n");
}

// script.txt is replaced whole or not at all: a disk that cannot take the merged text
// (here a file size limit) leaves the old one, and the load fails and says why.
TEST_F(Load, AMergedFileThatCannotBeWrittenWhollyLeavesTheOldOne) {
    std::string body = "#ZEPAT\n";
    for (int i = 0; i < 400; ++i) body += "SLEEP(" + std::to_string(i) + ") // a comment\n";
    write("t.txt", body);
    write("script.txt", "the old merged script\n");
    {
        zep::test::FileSizeLimit limit(1000);
        const zep::at::LoadResult r = load("t.txt");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Error in your load file, Please check your script file.");
        ASSERT_EQ(r.mergedNotes.size(), 1u);
        EXPECT_EQ(r.mergedNotes[0], dir.file("script.txt") +
                                        " cannot be written: File too large; a script.txt that was there is "
                                        "left as it was.");
        EXPECT_EQ(compile("t.txt"), 1);
        EXPECT_EQ(out.str(), "Error in your load file, Please check your script file.\n");
        EXPECT_EQ(err.str(), "zeptool-cli: " + r.mergedNotes[0] + "\n");
    }
    EXPECT_EQ(read("script.txt"), "the old merged script\n");
    EXPECT_EQ(dir.listing(), "script.txt;t.txt;");
}

TEST_F(Load, MissingFileStopsWithoutAMessage) {
    const zep::at::LoadResult r = load("none.txt");
    EXPECT_TRUE(r.notFound);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(compile("none.txt"), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("no such file"), std::string::npos);
}

TEST_F(Load, CliPrintsTheLoadMessageOnStandardOutput) {
    write("t.txt", "#ZEPAT\nSLEEP(1)\nbad\n");
    EXPECT_EQ(compile("t.txt"), 1);
    EXPECT_EQ(out.str(), dir.file("t.txt") + ":3: bad is invalid String, Please check your file\n");
    EXPECT_EQ(err.str(), "");
}

struct WhereCase {
    const char* file;
    const char* where;  // the file and line the load names; "" for none
};

// A keyword error names the file and line (from 1) it stands on: long lines count
// once however many pieces they arrive in, CR LF is one line, comment and blank
// lines count, and a failure inside an include names the included file's line.
const WhereCase kWhere[] = {
    {"\n#ZEPAT\n", "t.txt:1"},
    {"#ZEPAT\nSLEEP(1)\n\n// c\n   \n  foo\n", "t.txt:6"},
    {"#ZEPAT\r\nSLEEP(1)\r\nfoo\r\n", "t.txt:3"},
    {"#ZEPAT\nSLEEP(1)#\nfoo", "t.txt:3"},
    {"#ZEPAT\nLOAD(missing.txt)\n", "t.txt:2"},
    {"#ZEPAT\nLOAD(t.txt)\n", "t.txt:2"},
    {"#ZEPAT\nSLEEP(1)\nLOAD(inc.txt)\nSLEEP(2)\n", "inc.txt:3"},
    {"#ZEPAT\nSLEEP(1)\nLOAD(good.txt)\nbar\n", "t.txt:4"},
    {"#ZEPAT\nLOAD(nohead.txt)\n", "nohead.txt:1"},
    {"#ZEPAT\nSLEEP(1)\nIFX(1)\n", ""},
};

TEST_F(Load, AKeywordErrorNamesItsFileAndLine) {
    write("inc.txt", "#ZEPAT\nSLEEP(3)\nbaz\n");
    write("good.txt", "#ZEPAT\nSLEEP(3)\nSLEEP(4)\nSLEEP(5)\n");
    write("nohead.txt", "SLEEP(1)\n");
    const std::string longLine = "SLEEP(1)" + std::string(400, ' ') + "\n";
    std::vector<WhereCase> cases(std::begin(kWhere), std::end(kWhere));
    const std::string withLong = "#ZEPAT\n" + longLine + longLine + "foo\n";
    cases.push_back({withLong.c_str(), "t.txt:4"});
    for (const WhereCase& c : cases) {
        write("t.txt", c.file);
        const zep::at::LoadResult r = load("t.txt");
        ASSERT_FALSE(r.ok) << c.file;
        const std::string where = std::string(c.where);
        if (where.empty()) {
            EXPECT_EQ(r.errorLine, 0) << c.file;
            continue;
        }
        const auto colon = where.find(':');
        EXPECT_EQ(r.errorFile, dir.file(where.substr(0, colon))) << c.file;
        EXPECT_EQ(r.errorLine, std::stoi(where.substr(colon + 1))) << c.file;
    }
}

// The sample script that ships with the virtual board keeps loading and compiling.
TEST_F(Load, TheSampleScriptCompiles) {
    std::vector<std::string> args = {"zeptool-cli", "script", "compile", ZEP_SAMPLE_SCRIPT};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ASSERT_EQ(zep::cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err), 0) << out.str();
    const std::string listing = out.str();
    for (const char* line : {"IR\tIR_PLAY\n", "LOOP\t3\n", "LOOPEND\t\n", "SLEEP\t2\n", "SLEEPMS\t500\n",
                             "IF\tRuntime_Evaluation\t==\t18\tREAD _bIRKey0\n", "WRITE\t_bTimerAngle,0\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line;
}

}  // namespace
