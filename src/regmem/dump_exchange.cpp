/*
 * Feeds a register dump one request at a time and passes the replies to a sink as text. The link's
 * after-poll step drives it: a tick with nothing pending asks the sink for the next request, and a
 * tick with the counts equal or the dump inactive asks it to finish. Reply handlers only deliver
 * text; the progress counts and flags in the shared state are changed outside this code. beginDump
 * must come before a dump's first expectation, because each handler keeps the generation current
 * when it was registered.
 */
#include "regmem/dump_exchange.h"

#include "link/replies.h"
#include "platform/clock.h"
#include "regmem/regaccess.h"

namespace zep::regmem {

DumpExchange::DumpExchange(link::Link& link, DumpSink& sink) : link_(link), sink_(sink) {
    link_.setAfterPoll([this] { PollStep(); });
}

// The installed step captures this, so it must not outlive the object.
DumpExchange::~DumpExchange() { link_.setAfterPoll(nullptr); }

void DumpExchange::expectValue(link::ReplyLengths lengths, link::ReplyLengths sure) {
    // Kept for the mismatch message in OnDumpValue.
    lengths_ = lengths;
    link::Expectation e;
    e.kind = link::rkAccess;
    e.lengths = lengths;
    e.sure = sure;
    e.onReply = [this, g = generation_](link::Reply& r) { OnDumpValue(r, g); };
    link_.expect(std::move(e));
}

void DumpExchange::expectWords() {
    link::Expectation e;
    e.kind = link::rkAccess;
    e.bulk = true;
    e.onReply = [this, g = generation_](link::Reply& r) { OnDumpWords(r, g); };
    e.onProgress = [this](std::uint32_t kept) { sink_.setProgress(kept); };
    link_.expect(std::move(e));
}

bool DumpExchange::beginDump() {
    // Replies still owed to an earlier dump carry the old number and are dropped on arrival.
    ++generation_;
    staleWait_ = link_.pendingReply() != link::rkNone;
    staleSinceMs_ = clock().nowMs();
    return !staleWait_;
}

void DumpExchange::PollStep() {
    if (staleWait_) {
        if (!state_.dumpActive) {
            staleWait_ = false;
        } else if (link_.pendingReply() == link::rkNone || clock().nowMs() - staleSinceMs_ >= kStaleReplyMs) {
            // The earlier dump's reply is in (or never came): this dump's first request.
            staleWait_ = false;
            sink_.SendNextDumpRequest();
            return;
        } else {
            return;
        }
    }
    if (link_.pendingReply() == link::rkNone && state_.doneCount < state_.totalBytes && state_.collecting) {
        sink_.SendNextDumpRequest();
    } else if (state_.doneCount == state_.totalBytes || !state_.dumpActive) {
        // Idle ticks get here too, so FinishDump must tolerate repeated calls.
        sink_.FinishDump();
    }
}

void DumpExchange::OnDumpValue(link::Reply& reply, std::uint32_t generation) {
    // A reply that comes after Cancel (or after a single Read took the link), or that
    // answers a request of an earlier dump, is not part of the dump.
    if (!state_.collecting || generation != generation_) return;
    reply.value = link::ReplyValue(reply.payload, reply.length, false);
    reply.text = link::ValueText(link_.family(), link::rkAccess, reply.value, reply.length);
    if (!reply.fits) {
        reply.text.clear();
        sink_.replyMismatch(ReplyMismatchText(reply.length, lengths_));
        return;
    }
    sink_.CollectDumpText(reply.text);
}

void DumpExchange::OnDumpWords(link::Reply& reply, std::uint32_t generation) {
    if (!state_.collecting || generation != generation_) return;
    const std::uint8_t* b = reply.payload;
    // A trailing partial word is ignored: 10 bytes give two words.
    for (std::size_t i = 0; i + 4 <= reply.length; i += 4) {
        // Bytes 78 56 34 12 give 0x12345678; the casts keep the top byte's shift unsigned.
        const std::uint32_t v = static_cast<std::uint32_t>(b[i]) | b[i + 1] << 8 | b[i + 2] << 16 |
                                static_cast<std::uint32_t>(b[i + 3]) << 24;
        sink_.CollectDumpText(link::HexText(v, 8));
    }
}

}  // namespace zep::regmem
