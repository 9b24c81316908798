// C code read by libclang into a small tree of what it does: statements and
// expressions, with names kept only for the dependences between statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proclog::similar {

// Statements: "block" (kids), "decl" (name; an initialiser or none), "if"
// (cond, then, else or none), "while" (cond, body), "do" (body, cond), "for"
// (init, cond, step, body; an absent one "none"), "switch" (cond, body),
// "case" (value, stmt), "default" (stmt), "label" (name; stmt), "goto"
// (name), "return" (a value or none), "break", "continue", "none".
// Expressions: "ref" (name), "num" (its spelling), "str", "call" (name of the callee, or
// none; the callee, then the arguments), "bin:OP" (left, right; OP also "="
// and the compound assignments), "pre:OP" and "post:OP" (operand), "member"
// (name; base), "index" (base, index), "cond" (cond, then, else), "sizeof",
// "init" (elements); anything else "other".
struct CodeNode {
    std::string op;
    std::string name;
    std::vector<CodeNode> kids;
    std::uint32_t line = 0; // of the source, from 0
    // A "ref" or "member" whose name the source does not declare: the
    // kernel's, which a copy that builds cannot rename.
    bool kernelName = false;
};

// A function definition ("fn": its parameters as "decl", then its body) or
// a file scope variable with an initialiser ("decl").
struct CodeUnit {
    CodeNode node;
    bool isStatic = false;
    std::uint32_t firstLine = 0, lastLine = 0; // of the source, from 0
};

// The units libclang reads in `source`, a C file or the added lines of one.
// Preprocessor lines are blanked first (no include is read and no macro of
// the student's expanded: a macro that blows up cannot hang us); names the
// kernel's headers would declare are declared by a second pass, so that
// their statements are kept. Empty when libclang cannot read it;
// `readWhole`, when given, says whether it read it without an error.
std::vector<CodeUnit> parseUnits(std::string_view source, bool* readWhole = nullptr);

} // namespace proclog::similar
