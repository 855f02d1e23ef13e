#include "platform/dialogs.h"

#include <atomic>
#include <cstdio>

namespace zep {

int FirstButton(unsigned flags) {
    switch (flags & mb::ButtonMask) {
        case mb::YesNo:
        case mb::YesNoCancel:
            return id::Yes;
        default:
            return id::Ok;
    }
}

namespace {

// Without a window system: messages go to standard error, file dialogs are cancelled.
class StderrDialogs final : public Dialogs {
public:
    int message(const std::string& text, const std::string& caption, unsigned flags) override {
        // A text that begins with its caption is not given it a second time.
        if (caption.empty() || text.rfind(caption + ":", 0) == 0)
            std::fprintf(stderr, "%s\n", text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return FirstButton(flags);
    }
    std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

StderrDialogs& defaultDialogs() {
    static StderrDialogs d;
    return d;
}

std::atomic<Dialogs*> installed{nullptr};

}  // namespace

Dialogs& dialogs() {
    Dialogs* d = installed.load(std::memory_order_acquire);
    return d != nullptr ? *d : defaultDialogs();
}

Dialogs* setDialogs(Dialogs* d) {
    Dialogs* previous = installed.exchange(d, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &defaultDialogs();
}

int ScriptedDialogs::message(const std::string& text, const std::string& caption, unsigned flags) {
    records.push_back({"message", text, caption, flags});
    if (answers.empty()) return FirstButton(flags);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::openFile(const std::string& caption, const std::string& filter,
                                                     const std::string&) {
    records.push_back({"open", filter, caption, 0});
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedDialogs::saveFile(const std::string& caption, const std::string& filter,
                                                     const std::string&) {
    records.push_back({"save", filter, caption, 0});
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::size_t ScriptedDialogs::messageCount() const {
    std::size_t n = 0;
    for (const Record& r : records) n += r.kind == "message" ? 1 : 0;
    return n;
}

const ScriptedDialogs::Record* ScriptedDialogs::lastMessage() const {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->kind == "message") return &*it;
    return nullptr;
}

int ShowMessageText(const std::string& text, const std::string& caption, unsigned flags) {
    return dialogs().message(text, caption, flags);
}

}  // namespace zep
