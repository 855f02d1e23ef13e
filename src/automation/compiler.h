// The auto-test command compiler and the argument evaluator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "automation/exprnode.h"

namespace zep::at {

// One compiled auto-test command.
struct CommandInfo {
    std::string name;
    std::string arg;
    std::vector<std::string> tokens;  // prefix order; only for the two markers
};

inline constexpr const char* kRuntimeEvaluation = "Runtime_Evaluation";
inline constexpr const char* kRuntimeRandom = "Runtime_Random";

// The two operations the interpreter supplies to the evaluator.
struct EvalOps {
    // Starts a read of the named firmware variable.
    std::function<void(const std::string& name)> startRead;
    // Draws a random number for "low,high"; returns it as text.
    std::function<std::string(const std::string& bounds)> drawRandom;
};

struct Evaluation {
    // The decimal result, "Runtime_Evaluation" when a read was started, or "0"
    // after an expression error.
    std::string text;
    // Position of the read token when a read was started, else -1.
    int readIndex = -1;
    // Empty, or the expression error's message ("Can't find the operator for
    // expression!" and the like); the caller stops the run with it.
    std::string error;
};

// True for a read token: "READ " and the variable name. An identifier that merely
// begins with READ (READY) is an operand like any other.
bool IsReadToken(const std::string& token);

// Reduces a prefix token list in place (see the interpreter's evaluation rules).
// A list is checked before anything is computed, so that an irreducible one draws
// no random number and reports its error alone.
Evaluation EvaluateTokens(std::vector<std::string>& tokens, const EvalOps& ops);

// Appends the tokens of the expression at node to workList and returns the
// argument's text (an operand, a marker, or a value evaluated at once). Walks the
// tree with its own stack, so that deeply nested RANDs cannot exhaust the thread's.
// error receives the error of an argument evaluated at once (a string-led one).
std::string CompileArgument(const ExprNode* node, std::vector<std::string>& workList, std::string& error);

struct CompileResult {
    std::vector<CommandInfo> commands;  // in script order
    std::string error;                  // an expression error met at compile time
};

// Compiles one command node; the work list is left empty. error receives the
// expression error of an argument evaluated at once.
CommandInfo CompileCommand(const ExprNode& command, std::vector<std::string>& workList, std::string& error);

// Compiles the command-list node of a parse into commands.
CompileResult CompileScript(const ExprNode* root);

}  // namespace zep::at
