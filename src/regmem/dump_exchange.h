// The Memory Dump window's exchanges with the link: the register-read dump, whose
// replies are collected as value texts and paced by the poll tick, and the ZP6610
// block dump, whose one bulk reply fills the dump buffer and is handed on word by
// word. No Qt: the window supplies the sink.
#pragma once

#include <cstdint>
#include <string>

#include "link/link.h"

namespace zep::regmem {

struct DumpState {
    bool collecting = false;  // a register-read dump collects replies
    bool dumpActive = false;  // a dump is under way
    std::uint32_t doneCount = 0;
    std::uint32_t totalBytes = 0;
};

class DumpSink {
public:
    virtual ~DumpSink() = default;
    virtual void CollectDumpText(const std::string& text) = 0;
    virtual void SendNextDumpRequest() = 0;
    virtual void FinishDump() = 0;
    virtual void setProgress(std::uint32_t dumpCount) = 0;
    // A reply whose length does not fit its request (not collected).
    virtual void replyMismatch(const std::string& message) { (void)message; }
};

class DumpExchange {
public:
    // Installs the dump pacing as the link's after-poll step.
    DumpExchange(link::Link& link, DumpSink& sink);
    ~DumpExchange();
    DumpExchange(const DumpExchange&) = delete;
    DumpExchange& operator=(const DumpExchange&) = delete;

    DumpState& state() { return state_; }
    const DumpState& state() const { return state_; }

    // After a register-read dump request: its reply, last byte most significant, is
    // collected as text (two digits a byte; 8 on the 8-digit families).
    // sure: the lengths taken at once; others wait for their confirmation (link/exchange.h).
    void expectValue(link::ReplyLengths lengths = link::kAnyLength,
                     link::ReplyLengths sure = link::kAnyLength);
    // After the ZP6610 block read: the bulk reply's words, last byte most significant.
    void expectWords();

    // The poll tick's pacing step: the next request once the last one is answered,
    // FinishDump when all is done or the dump stopped.
    void PollStep();

    // A new dump begins: replies to requests of an earlier one are not its values.
    // False while a request of an earlier dump is still unanswered: the first request
    // then waits in PollStep until that reply is in (and dropped), or until
    // kStaleReplyMs have passed without it.
    [[nodiscard]] bool beginDump();
    static constexpr std::uint64_t kStaleReplyMs = 500;

private:
    void OnDumpValue(link::Reply& reply, std::uint32_t generation);
    void OnDumpWords(link::Reply& reply, std::uint32_t generation);

    link::Link& link_;
    DumpSink& sink_;
    DumpState state_;
    link::ReplyLengths lengths_ = link::kAnyLength;  // of the request under way
    std::uint32_t generation_ = 0;                   // of the dump under way
    bool staleWait_ = false;                         // its first request waits for an old reply
    std::uint64_t staleSinceMs_ = 0;
};

}  // namespace zep::regmem
