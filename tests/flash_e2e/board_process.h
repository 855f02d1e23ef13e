// The virtual board as its own program (zepboard with a flash chip), started for one
// test and stopped at its end, so that the flash file it keeps can be inspected.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace zep::flash::e2e {

class BoardProcess {
public:
    // Starts zepboard with these options; false (and the reason in error) when it
    // does not print its device.
    bool start(const std::vector<std::string>& options, std::string* error) {
        std::vector<std::string> args{ZEPBOARD_PATH};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            if (error) *error = "cannot start " + args[0];
            return false;
        }
        stdout_ = ::fdopen(out[0], "r");
        char line[512];
        if (stdout_ == nullptr || std::fgets(line, sizeof line, stdout_) == nullptr) {
            if (error) *error = "zepboard printed no device";
            stop();
            return false;
        }
        device_ = line;
        while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) device_.pop_back();
        return true;
    }
    // SIGTERM and wait: the board writes its flash file on the way out.
    int stop() {
        int status = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (stdout_ != nullptr) {
            std::fclose(stdout_);
            stdout_ = nullptr;
        }
        return status;
    }
    ~BoardProcess() { stop(); }
    const std::string& device() const { return device_; }

private:
    pid_t pid_ = -1;
    std::FILE* stdout_ = nullptr;
    std::string device_;
};

}  // namespace zep::flash::e2e
