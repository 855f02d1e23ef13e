// Network serial ports end to end: the zepboard program's pseudo-terminal exported
// by a real ser2net (telnet with RFC 2217, and raw TCP), and zeptool-cli run as the
// program against it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "board_process.h"
#include "support/tempdir.h"

namespace zep::flash::e2e {
namespace {

using zep::test::readFile, zep::test::TempDir, zep::test::writeFile;

// Drives the command-line program through a real network serial server to a simulated board, and
// compares what it prints and the files it leaves. The fixture starts the board first, since the
// server's configuration needs the board's device, and then waits until both network ports accept
// connections. Each command is a process of its own run through the shell, with its output, exit
// status and duration collected. One test covers register access and speed changes over both
// protocols, the other sends a mebibyte there and back and records the time. Without the server
// program the tests are skipped.
std::string ser2netProgram() {
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// A loopback port nobody listens on at the moment.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port number stays 0, which asks the kernel to choose a free one; getsockname then tells
    // which it took.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // A connection that succeeds is the proof that someone listens; it is closed at once without
    // sending anything.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// ser2net in the foreground with a configuration of its own: one RFC 2217 and one
// raw accepter on the board's device.
class Ser2Net {
public:
    // Writes the configuration, starts the server and returns true once both ports accept
    // connections. On false, error holds the reason, with the server's own log if it started but
    // did not listen.
    bool start(const std::string& program, const std::string& device, const std::string& config,
               std::string* error) {
        rfc2217Port = freePort();
        rawPort = freePort();
        while (rawPort == rfc2217Port) rawPort = freePort();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server is started to read it.
        std::ofstream(config) << "connection: &rfc2217\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port << "\n"
                              << "  connector: serialdev," << device << ",115200n81,local\n"
                              << "connection: &raw\n"
                              << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                              << "  connector: serialdev," << device << ",115200n81,local\n";
        // With -n ser2net does not detach, so pid_ stays the server itself and the destructor can
        // stop it.
        std::vector<std::string> args{program, "-n", "-d", "-c", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error goes to a log beside the configuration, which the timeout message below
        // quotes.
        posix_spawn_file_actions_addopen(&actions, 2, (config + ".log").c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // After a failed spawn the content of pid_ is not specified, and the destructor must
            // not signal a process by it.
            pid_ = -1;
            *error = "cannot start " + program;
            return false;
        }
        // 500 rounds with a pause of 10 ms wait about 5 seconds for the server.
        for (int i = 0; i < 500; ++i) {
            if (listening(rfc2217Port) && listening(rawPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        *error = "ser2net did not listen on its ports: " + readFile(config + ".log");
        // pid_ is kept here, so a server that runs without listening is still ended by the
        // destructor.
        return false;
    }
    ~Ser2Net() {
        // The check matters because kill with -1 would signal every process this user may signal.
        // The wait that follows reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int rfc2217Port = 0, rawPort = 0;

private:
    pid_t pid_ = -1;
};

struct CliRun {
    // Stays -1 if the shell could not be started, and is -1 as well if the command was ended by a
    // signal.
    int status = -1;
    std::string out;  // standard output and error
    double seconds = 0;
};

// The shell parses words, so characters such as a semicolon need quotes. The environment text is
// put directly before the program's path and must therefore end in a space.
CliRun cli(const std::string& words, const std::string& environment = "") {
    CliRun r;
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* p =
        ::popen((environment + std::string(ZEPTOOL_CLI_PROGRAM) + " " + words + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command to end, so the seconds cover its whole run, start-up included.
    const int st = ::pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Ser2NetE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = ser2netProgram();
        // A skip in SetUp also keeps the test body from running, so boot() is never reached
        // without the program.
        if (program.empty())
            GTEST_SKIP() << "ser2net is not installed (Debian package ser2net, see scripts/setup): the "
                            "network serial ports are not tested against a real server";
    }
    // A paced board (the line time means something) with an instant chip.
    void boot() {
        std::string error;
        ASSERT_TRUE(board.start(
            {"--family", "6620", "--quiet-log", "--time-factor", "0", "--flash", dir.file("flash.bin")},
            &error))
            << error;
        ASSERT_TRUE(server.start(ser2netProgram(), board.device(), dir.file("ser2net.yaml"), &error))
            << error;
    }
    // The port numbers are 0 until the server has started, so call boot() before this or raw().
    std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port); }
    std::string raw() const { return "socket://127.0.0.1:" + std::to_string(server.rawPort); }

    // Members are destroyed in reverse order: the server goes first, then the board whose device
    // it uses, and last the directory that holds their files.
    TempDir dir;
    BoardProcess board;
    Ser2Net server;
};

TEST_F(Ser2NetE2e, ARegisterIsWrittenAndReadAtBothSpeedsAndARawLineKeepsItsSpeed) {
    boot();
    CliRun w = cli("--port " + rfc2217() + " --family 6620 write 0 1000 5A");
    ASSERT_EQ(w.status, 0) << w.out;
    CliRun r = cli("--port " + rfc2217() + " --family 6620 read 0 1000");
    EXPECT_EQ(r.status, 0) << r.out;
    // Standard error is part of out, so an exact match also shows that no warning was printed.
    EXPECT_EQ(r.out, "5A\n");
    // The speed change goes to the server, which sets the line; the board follows
    // the link's own request.
    r = cli("--port " + rfc2217() + " --family 6620 --baud 921600 read 0 1000");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "5A\n");

    // A [Ports] pin names the server as the windows take it (COM5=rfc2217://...).
    std::filesystem::create_directory(dir.file("home"));
    writeFile(dir.file("home/zeptool.ini"), "[Ports]\r\nCOM5=" + rfc2217() + "\r\n");
    r = cli("--port COM5 --family 6620 read 0 1000", "ZEPTOOL_HOME=" + dir.file("home") + " ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "5A\n");

    // A raw TCP connection carries data only and has no way to ask for another speed. The command
    // notes this, goes on at 115200 and still succeeds.
    r = cli("--port " + raw() + " --family 6620 --baud 921600 read 0 1000");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "zeptool-cli: " + raw() + " cannot change the line's speed (raw TCP); staying at 115200\n5A\n");
    // A flash job that would speed the line up says so and runs at the server's speed.
    r = cli("--port " + raw() + " --family 6620 --baud 921600 flash identify");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zeptool-cli: " + raw() +
                         " cannot change the line's speed (raw TCP); staying at 115200\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("LOG: Flash Type - AMD(AM29LV320DT)\n"), std::string::npos) << r.out;
}

TEST_F(Ser2NetE2e, OneMebibyteGoesOnAndComesBackAt921600) {
    boot();
    constexpr std::size_t kSize = 0x100000;
    // The fixed seed gives the same image on every run, so a failure can be repeated.
    std::mt19937 rng(25);
    std::string image(kSize, '\0');
    for (char& c : image) c = static_cast<char>(rng());
    writeFile(dir.file("image.bin"), image);

    const std::string at = "--port " + rfc2217() + " --family 6620 --baud 921600 flash ";
    const CliRun up = cli(at + "upgrade " + dir.file("image.bin") + " --high-speed");
    ASSERT_EQ(up.status, 0) << up.out;
    // The quotes keep the shell from ending the command at the semicolon. The range starts at 0
    // and spans 1048576 bytes, just what the upgrade wrote.
    const CliRun back =
        cli(at + "backup \"" + dir.file("back.bin") + ";0:" + std::to_string(kSize) + "\" --high-speed");
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_TRUE(readFile(dir.file("back.bin")) == image) << "the backup differs from the image";

    // Ten bits a byte on the line; the whole command, start-up and the chip's fixed
    // erase pause included, against that.
    const double line = kSize * 10.0 / 921600;
    // The line time is 10485760 bits / 921600, about 11.38 s; a ratio of 1 would mean a line that
    // is never idle. The figures are printed and recorded, but no limit is checked.
    std::printf(
        "1 MiB over RFC 2217 at 921600: upgrade %.2f s, backup %.2f s, line time %.2f s "
        "(%.3f and %.3f of it)\n",
        up.seconds, back.seconds, line, up.seconds / line, back.seconds / line);
    RecordProperty("upgrade_ratio", std::to_string(up.seconds / line));
    RecordProperty("backup_ratio", std::to_string(back.seconds / line));
}

}  // namespace
}  // namespace zep::flash::e2e
