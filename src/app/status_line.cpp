/*
 * Joins the facts in a StatusFacts into one line of text, its parts separated by " | "; it keeps
 * no state, so every call builds the line afresh.
 */
#include "app/status_line.h"

namespace zep::app {

namespace {

const char* answerText(link::BoardAnswer a) {
    switch (a) {
        case link::BoardAnswer::NotAsked:
            return "nothing asked yet";
        case link::BoardAnswer::Waiting:
            return "no answer yet";
        case link::BoardAnswer::Answered:
            return "the board answered";
        case link::BoardAnswer::Misfit:
            return "the answer did not fit (another family?)";
    }
    // Reached only by a value that no case names.
    return "";
}

}  // namespace

std::string StatusLineText(const StatusFacts& f) {
    std::string port = f.port.empty() ? "no COM port" : f.port;
    if (!f.device.empty()) port += " (" + f.device + ")";
    return port + " | " + std::to_string(f.speed) + " baud | " + f.family + " | " +
           (f.open ? answerText(f.answer) : "port not open");
}

}  // namespace zep::app
