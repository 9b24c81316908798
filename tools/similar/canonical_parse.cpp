/*
 * Reads C source that comes without its headers and turns its function definitions and initialised
 * variables into CodeNode trees. parseUnits blanks the preprocessor lines and has libclang parse
 * the rest behind a small prelude. The errors of that first reading, together with a plain scan of
 * how names are used, let fixups write the declarations that are lacking, and the source is then
 * parsed once more. unitsOf walks the last reading's top level, and TreeBuilder builds the trees
 * from libclang's cursors, going back to the tokens for what cursors do not tell, such as
 * operators and the parts of a for.
 */
#include "similar/canonical_parse.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include <clang-c/Index.h>

namespace proclog::similar {

namespace {

// Neither path has to exist on disk, as parse hands both files over from memory. This one also
// serves as a mark: a declaration whose file has this name is the source's own.
constexpr const char* kUnitPath = "/proclog-similar/unit.c";
// A path of its own keeps what the prelude declares apart from the source, which is what
// declaredElsewhere goes by.
constexpr const char* kPreludePath = "/proclog-similar/prelude.h";

// Deeper than this, an expression is an attack or generated: it is cut.
constexpr int kMaxDepth = 200;

// The kernel's macros a patch is most likely to lean on, in a form that
// parses: without them a system call's head or a printk is no C at all.
constexpr std::string_view kPrelude = R"(#define __user
#define __kernel
#define __iomem
#define __rcu
#define __init
#define __exit
#define __read_mostly
#define __always_unused
#define __maybe_unused
#define asmlinkage
#define notrace
#define KERN_EMERG ""
#define KERN_ALERT ""
#define KERN_CRIT ""
#define KERN_ERR ""
#define KERN_WARNING ""
#define KERN_NOTICE ""
#define KERN_INFO ""
#define KERN_DEBUG ""
#define KERN_DEFAULT ""
#define KERN_CONT ""
#define SYSCALL_DEFINE0(n) long sys_##n(void)
#define SYSCALL_DEFINE1(n, t1, a1) long sys_##n(t1 a1)
#define SYSCALL_DEFINE2(n, t1, a1, t2, a2) long sys_##n(t1 a1, t2 a2)
#define SYSCALL_DEFINE3(n, t1, a1, t2, a2, t3, a3) long sys_##n(t1 a1, t2 a2, t3 a3)
#define SYSCALL_DEFINE4(n, t1, a1, t2, a2, t3, a3, t4, a4) long sys_##n(t1 a1, t2 a2, t3 a3, t4 a4)
#define SYSCALL_DEFINE5(n, t1, a1, t2, a2, t3, a3, t4, a4, t5, a5) long sys_##n(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5)
#define SYSCALL_DEFINE6(n, t1, a1, t2, a2, t3, a3, t4, a4, t5, a5, t6, a6) long sys_##n(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6)
#define DEFINE_SPINLOCK(n) long n
#define DEFINE_MUTEX(n) long n
#define DEFINE_RWLOCK(n) long n
#define DECLARE_WAIT_QUEUE_HEAD(n) long n
#define LIST_HEAD(n) long n
#define container_of(p, t, m) ((t *)(p))
#define min_t(t, a, b) ((a) < (b) ? (a) : (b))
#define max_t(t, a, b) ((a) > (b) ? (a) : (b))
#define clamp_t(t, v, lo, hi) min_t(t, max_t(t, v, lo), hi)
#define kmalloc_obj(p) kmalloc(sizeof(p))
#define list_for_each_entry(p, h, m) for (p = (void *)(h); p; p = (void *)0)
#define list_for_each_entry_safe(p, n, h, m) for (p = (void *)(h); p; p = (void *)0)
#define EXPORT_SYMBOL(s) extern long proclog_exported
#define EXPORT_SYMBOL_GPL(s) extern long proclog_exported
#define module_init(f) extern long proclog_exported
#define module_exit(f) extern long proclog_exported
#define MODULE_LICENSE(s) extern long proclog_exported
#define bool _Bool
#define true 1
#define false 0
#define NULL ((void *)0)
typedef unsigned long size_t;
typedef long ssize_t;
)";

// Takes over the CXString and must be its only user: the characters are copied out before the
// dispose call that ends their life. A null string becomes an empty one.
std::string text(CXString string) {
    const char* c = clang_getCString(string);
    std::string out = c != nullptr ? c : "";
    clang_disposeString(string);
    return out;
}

bool isWordByte(char c) {
    // The cast matters for bytes above 127: where char is signed they would reach isalnum as
    // negative values, which is undefined.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Preprocessor lines (and their continuations) as blanks, line breaks kept.
std::string withoutDirectives(std::string_view source) {
    // The copy has the same length as the source, so byte offsets and line numbers found in it
    // hold for the source too. As only the directive lines go, the code in both branches of an #if
    // stays and is parsed.
    std::string out(source);
    bool directive = false;
    std::size_t lineStart = 0;
    // Runs one past the last byte so that a last line without a line break is handled as well.
    for (std::size_t at = 0; at <= out.size(); ++at) {
        if (at < out.size() && out[at] != '\n') {
            continue;
        }
        std::size_t first = lineStart;
        while (first < at && (out[first] == ' ' || out[first] == '\t')) {
            ++first;
        }
        // Read before the fill below, which wipes out the backslash. It is carried to the next
        // line in `directive`, so the whole of a macro spread over several lines is blanked.
        const bool continued = at > lineStart && out[at - 1] == '\\';
        if (directive || (first < at && out[first] == '#')) {
            std::fill(out.begin() + static_cast<long>(lineStart),
                      out.begin() + static_cast<long>(at), ' ');
            directive = continued;
        }
        lineStart = at + 1;
    }
    return out;
}

// What follows each name in the text, and the names after "->" or ".":
// enough to give a name the kernel would declare a type that parses. And
// the names the text's own #define lines give a value (not a function).
struct NameUses {
    // One name can be in several sets: `p->q[0]` puts p in beforeArrow and q in both members and
    // beforeIndex.
    std::set<std::string> beforeArrow, beforeDot, beforeIndex, beforeName, members, constants;
};

// The names of the object-like macros `source` defines.
std::set<std::string> definedConstants(std::string_view source) {
    // Needs the source as it was given: after withoutDirectives there would be no #define left to
    // find.
    std::set<std::string> names;
    for (std::size_t at = 0; at < source.size();) {
        std::size_t end = source.find('\n', at);
        end = end == std::string_view::npos ? source.size() : end;
        std::string_view line = source.substr(at, end - at);
        // Moved on before the checks, so that each `continue` below goes to the next line.
        at = end + 1;
        const auto skipBlanks = [&] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
        };
        skipBlanks();
        if (!line.starts_with('#')) {
            continue;
        }
        line.remove_prefix(1);
        skipBlanks();
        // The size test also guards line[6]. A word byte there means a longer word than `define`.
        if (!line.starts_with("define") || line.size() == 6 || isWordByte(line[6])) {
            continue;
        }
        line.remove_prefix(6);
        skipBlanks();
        std::size_t length = 0;
        while (length < line.size() && isWordByte(line[length])) {
            ++length;
        }
        // A bracket right after the name makes a macro function-like: `#define F(x) x` is passed
        // over, while `#define N (4)` is kept because a blank comes first.
        if (length > 0 && std::isdigit(static_cast<unsigned char>(line[0])) == 0 &&
            (length == line.size() || line[length] != '(')) {
            names.emplace(line.substr(0, length));
        }
    }
    return names;
}

NameUses nameUses(std::string_view source) {
    // A single scan with one word of memory: `last` is the word just before the current position,
    // or empty after anything but blanks, and `afterAccess` says that a `.` or `->` came just
    // before.
    NameUses uses;
    std::string last;
    bool afterAccess = false;
    for (std::size_t at = 0; at < source.size();) {
        const char c = source[at];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++at;
            continue;
        }
        // Words of comments and strings are no code.
        const std::string_view rest = source.substr(at);
        std::size_t skip = 0;
        if (rest.starts_with("/*")) {
            skip = rest.find("*/", 2);
            skip = skip == std::string_view::npos ? rest.size() : skip + 2;
        } else if (rest.starts_with("//")) {
            // find gives npos when no line break follows, and as that is the largest value, min
            // turns it into the rest of the text.
            skip = std::min(rest.find('\n'), rest.size());
        } else if (c == '"' || c == '\'') {
            // Stops at a line break too, so a stray quote costs no more than its own line. A
            // backslash takes the next character with it: in `"a\"b"` the inner quote is stepped
            // over and all six characters are skipped.
            for (skip = 1; skip < rest.size() && rest[skip] != c && rest[skip] != '\n'; ++skip) {
                skip += rest[skip] == '\\' ? 1u : 0u;
            }
            // Steps over the closing quote, but not past the end of the text when the literal is
            // cut short.
            skip = std::min(skip + 1, rest.size());
        }
        if (skip > 0) {
            at += skip;
            last.clear();
            afterAccess = false;
            continue;
        }
        if (isWordByte(c)) {
            std::size_t end = at;
            while (end < source.size() && isWordByte(source[end])) {
                ++end;
            }
            // Keywords such as `return` land in beforeName as well. That does no harm, because
            // fixups only looks up names the compiler has reported as undeclared.
            if (!last.empty()) {
                uses.beforeName.insert(last); // no expression is two names
            }
            last = std::string(source.substr(at, end - at));
            // The digit test keeps the fraction of `1.5` from being taken for a member called 5.
            if (afterAccess && std::isdigit(static_cast<unsigned char>(c)) == 0) {
                uses.members.insert(last);
            }
            afterAccess = false;
            at = end;
            continue;
        }
        // In `case A ... B` the first dot fails this test and goes to the branch below, which
        // keeps A out of beforeDot.
        if (rest.starts_with("->") || (c == '.' && !rest.starts_with("..."))) {
            if (!last.empty()) {
                (c == '.' ? uses.beforeDot : uses.beforeArrow).insert(last);
            }
            afterAccess = true;
            at += c == '.' ? 1 : 2;
        } else {
            if (c == '[' && !last.empty()) {
                uses.beforeIndex.insert(last);
            }
            afterAccess = false;
            ++at;
        }
        // Any punctuation ends the word, so `f().x` leaves nothing in beforeDot. calleeBefore
        // deals with that form.
        last.clear();
    }
    return uses;
}

// The name quoted in a diagnostic such as "use of undeclared identifier 'x'".
std::string quotedAfter(const std::string& message, std::string_view lead) {
    if (!message.starts_with(lead)) {
        return "";
    }
    // Gives the text between the first two quotes after `lead`, or an empty string if either is
    // lacking; callers take empty as no match.
    const std::size_t open = message.find('\'', lead.size());
    const std::size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
    return close == std::string::npos ? "" : message.substr(open + 1, close - open - 1);
}

// Declarations for what the first reading did not know.
// Whether `source` declares a function `name` itself (a call's implicit
// declaration has no extent).
bool declaresFunction(CXTranslationUnit unit, const std::string& name) {
    // libclang takes a plain function pointer, so the lambda can capture nothing, and the name and
    // the answer travel through this pair instead.
    std::pair<const std::string*, bool> state{&name, false};
    clang_visitChildren(
        clang_getTranslationUnitCursor(unit),
        [](CXCursor kid, CXCursor, CXClientData data) {
            auto* into = static_cast<std::pair<const std::string*, bool>*>(data);
            if (clang_getCursorKind(kid) == CXCursor_FunctionDecl &&
                clang_Range_isNull(clang_getCursorExtent(kid)) == 0 &&
                text(clang_getCursorSpelling(kid)) == *into->first) {
                into->second = true;
                return CXChildVisit_Break;
            }
            return CXChildVisit_Continue;
        },
        &state);
    return state.second;
}

// The function called before the member access at `at` (`f().x`, `f()->x`).
std::string calleeBefore(std::string_view source, std::size_t at) {
    // Walks backwards from the access, over the argument list to its opening bracket, and then
    // reads the word in front of it. The result is empty if no `)` comes before the access or the
    // brackets do not balance.
    std::size_t end = at;
    while (end > 0 && std::isspace(static_cast<unsigned char>(source[end - 1])) != 0) {
        --end;
    }
    if (end == 0 || source[end - 1] != ')') {
        return "";
    }
    int depth = 0;
    // For `f(g(1)).x` the depth goes 1, 2, 1, 0, so the walk stops at the bracket of f and not at
    // that of g.
    do {
        --end;
        depth += source[end] == ')' ? 1 : source[end] == '(' ? -1 : 0;
    } while (end > 0 && depth > 0);
    while (end > 0 && std::isspace(static_cast<unsigned char>(source[end - 1])) != 0) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && isWordByte(source[start - 1])) {
        --start;
    }
    return depth == 0 ? std::string(source.substr(start, end - start)) : "";
}

std::string fixups(CXTranslationUnit unit, const NameUses& uses, std::string_view source) {
    // Sorts the first reading's errors into these sets and then writes a declaration for each
    // entry. As sets, they give one declaration per name however often it is reported, in an order
    // that does not depend on where the errors stood.
    std::set<std::string> unknownNames, unknownTypes, incomplete, structCalls, pointerCalls;
    for (unsigned i = 0; i < clang_getNumDiagnostics(unit); ++i) {
        CXDiagnostic diagnostic = clang_getDiagnostic(unit, i);
        const std::string message = text(clang_getDiagnosticSpelling(diagnostic));
        CXFile file = nullptr;
        unsigned offset = 0;
        clang_getSpellingLocation(clang_getDiagnosticLocation(diagnostic), &file, nullptr, nullptr,
                                  &offset);
        // The offset is only good for looking into `source` if the error is spelled there and not
        // inside one of the prelude's macros.
        const bool here =
            file != nullptr && text(clang_getFileName(file)) == kUnitPath && offset < source.size();
        clang_disposeDiagnostic(diagnostic);
        // A kernel function that returns a struct (current_uid().val): its
        // call's implicit declaration gives an int, and the access is lost.
        if (here && (message.starts_with("member reference base type 'int'") ||
                     message.starts_with("member reference type 'int' is not a pointer"))) {
            // A function the source declares itself is left alone, since a second declaration with
            // another return type would conflict with it.
            if (std::string callee = calleeBefore(source, offset);
                !callee.empty() && !declaresFunction(unit, callee)) {
                (source.substr(offset).starts_with("->") ? pointerCalls : structCalls)
                    .insert(callee);
            }
        } else if (std::string name = quotedAfter(message, "use of undeclared identifier");
                   !name.empty()) {
            // A statement that starts `kuid_t id = ...` declares a variable
            // of a type the headers would give, not two names.
            (uses.beforeName.contains(name) ? unknownTypes : unknownNames).insert(name);
        } else if (name = quotedAfter(message, "unknown type name"); !name.empty()) {
            unknownTypes.insert(name);
        } else if (const std::size_t at = message.find("incomplete"); at != std::string::npos) {
            // 8 is the length of `'struct ` with its quote and blank, so `'struct foo'` gives foo.
            const std::size_t tag = message.find("'struct ", at);
            const std::size_t end = tag == std::string::npos ? tag : message.find('\'', tag + 8);
            if (end != std::string::npos) {
                incomplete.insert(message.substr(tag + 8, end - tag - 8));
            }
        }
    }
    // An empty result tells parseUnits that a second reading has nothing to gain.
    if (unknownNames.empty() && unknownTypes.empty() && incomplete.empty() && structCalls.empty() &&
        pointerCalls.empty()) {
        return "";
    }
    // One struct serves for all unknown ones. It holds every member name the source accesses, so
    // an access parses whichever struct it was meant for.
    std::string out = "struct proclog_any {";
    for (const std::string& member : uses.members) {
        // A member's type follows from its use: in `a->b->c`, b comes before an arrow and has to
        // be a pointer to the struct again, while c can be a long.
        out += uses.beforeArrow.contains(member)   ? " struct proclog_any *"
               : uses.beforeIndex.contains(member) ? " long *"
                                                   : " long ";
        out += member + ";";
    }
    // Keeps the struct from being empty when the source accesses no members.
    out += " long proclog_none; };\n";
    for (const std::string& tag : incomplete) {
        // Renames the tag wherever the source uses it, so `struct foo` becomes the struct above,
        // which is complete.
        out += "#define " + tag + " proclog_any\n";
    }
    for (const std::string& name : structCalls) {
        // Before C23 an empty parameter list leaves the arguments unchecked, so calls with any
        // number of them parse.
        out += "struct proclog_any " + name + "();\n";
    }
    for (const std::string& name : pointerCalls) {
        out += "struct proclog_any *" + name + "();\n";
    }
    for (const std::string& type : unknownTypes) {
        out += "typedef long " + type + ";\n";
    }
    // A constant of the student's own is one to the compiler too: as a
    // variable it would make a table's length or a member's size no
    // constant, the declaration an error, and every statement that reads
    // the table would be dropped. Each its own value, so that no two case
    // labels collide.
    int value = 4096;
    for (const std::string& name : unknownNames) {
        // Only a name that is never used with an arrow, dot or index can be an integer constant.
        // In sorted order the first one gets 4096, the next 4097.
        if (uses.constants.contains(name) && !uses.beforeArrow.contains(name) &&
            !uses.beforeDot.contains(name) && !uses.beforeIndex.contains(name)) {
            out += "enum { " + name + " = " + std::to_string(value++) + " };\n";
            continue;
        }
        // The arrow is tested first because a pointer to the struct can be indexed too, while a
        // `long *` has no members.
        out += uses.beforeArrow.contains(name)   ? "extern struct proclog_any *"
               : uses.beforeDot.contains(name)   ? "extern struct proclog_any "
               : uses.beforeIndex.contains(name) ? "extern long *"
                                                 : "extern long ";
        out += name + ";\n";
    }
    return out;
}

// Owns the translation unit. It cannot be copied, as two owners would dispose of the same unit
// twice.
struct Unit {
    CXTranslationUnit unit = nullptr;
    explicit Unit(CXTranslationUnit u) : unit(u) {}
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit() {
        if (unit != nullptr) {
            clang_disposeTranslationUnit(unit);
        }
    }
};

// One index per thread: libclang reads in parallel with one each.
CXIndex threadIndex() {
    // The index lives until its thread ends and must outlast the units made with it, so a Unit
    // should not be kept beyond the thread that parsed it.
    thread_local std::unique_ptr<void, void (*)(CXIndex)> index(clang_createIndex(0, 0),
                                                                clang_disposeIndex);
    return index.get();
}

std::unique_ptr<Unit> parse(const std::string& source, const std::string& prelude) {
    // The error limit is lifted because fixups needs every unknown name, not just the first few.
    // Spell checking is off so that an unknown name is reported as such and not taken for a
    // similar one. Using -include for the prelude leaves the source's own line numbers alone, and
    // -nostdinc keeps the machine's headers out.
    const char* args[] = {"-xc",       "-std=gnu11",          "-w",       "-ferror-limit=0",
                          "-nostdinc", "-fno-spell-checking", "-include", kPreludePath};
    CXUnsavedFile files[] = {{kUnitPath, source.data(), source.size()},
                             {kPreludePath, prelude.data(), prelude.size()}};
    CXTranslationUnit unit = nullptr;
    const CXErrorCode error = clang_parseTranslationUnit2(
        threadIndex(), kUnitPath, args, static_cast<int>(std::size(args)), files,
        static_cast<unsigned>(std::size(files)), CXTranslationUnit_KeepGoing, &unit);
    // Null means that libclang could not make a unit at all. Errors in the C code do not lead
    // here: they are kept as diagnostics of a unit that can still be walked.
    if (error != CXError_Success || unit == nullptr) {
        return nullptr;
    }
    return std::make_unique<Unit>(unit);
}

// Byte offsets into the source, with `end` one past the last byte.
struct Token {
    unsigned offset = 0, end = 0;
    std::string spelling;
};

// Turns cursors into CodeNodes. It keeps its own copy of the tokens, but only a reference to the
// constants, which must outlive it.
class TreeBuilder {
  public:
    TreeBuilder(CXTranslationUnit unit, CXFile file, const std::set<std::string>& constants)
        : file_(file), constants_(constants) {
        CXToken* tokens = nullptr;
        unsigned count = 0;
        CXSourceRange all = clang_getCursorExtent(clang_getTranslationUnitCursor(unit));
        clang_tokenize(unit, all, &tokens, &count);
        for (unsigned i = 0; i < count; ++i) {
            const CXSourceRange extent = clang_getTokenExtent(unit, tokens[i]);
            Token token;
            token.offset = offsetOf(clang_getRangeStart(extent));
            token.end = offsetOf(clang_getRangeEnd(extent));
            token.spelling = text(clang_getTokenSpelling(unit, tokens[i]));
            // Tokens arrive in source order, and the binary search in tokenFrom depends on that.
            tokens_.push_back(std::move(token));
        }
        clang_disposeTokens(unit, tokens, count);
    }

    bool inMain(CXCursor cursor) const {
        CXFile file = nullptr;
        // The expansion location is where a macro is used, so a function whose head is a
        // SYSCALL_DEFINE macro still counts as the source's own although the macro is the
        // prelude's.
        clang_getExpansionLocation(clang_getCursorLocation(cursor), &file, nullptr, nullptr,
                                   nullptr);
        return file != nullptr && clang_File_isEqual(file, file_) != 0;
    }

    std::uint32_t lineOf(CXSourceLocation location) const {
        unsigned line = 0;
        clang_getExpansionLocation(location, nullptr, &line, nullptr, nullptr);
        return line > 0 ? line - 1 : 0;
    }
    std::uint32_t startLine(CXCursor cursor) const {
        return lineOf(clang_getRangeStart(clang_getCursorExtent(cursor)));
    }
    std::uint32_t endLine(CXCursor cursor) const {
        return lineOf(clang_getRangeEnd(clang_getCursorExtent(cursor)));
    }

    CodeNode build(CXCursor cursor, int depth = 0) {
        CodeNode node;
        node.line = startLine(cursor);
        // Each level of nesting counts, casts and parentheses included, though they leave no node.
        // The node that is cut has no kids.
        if (depth > kMaxDepth) {
            node.op = "other";
            return node;
        }
        const std::vector<CXCursor> kids = children(cursor);
        // Fills `node` itself and returns a copy of it. A case can therefore go on changing `node`
        // afterwards, as the if does, but a name has to be set before a `return all(...)`.
        const auto all = [&](std::string op) {
            node.op = std::move(op);
            for (const CXCursor kid : kids) {
                node.kids.push_back(build(kid, depth + 1));
            }
            return node;
        };
        switch (clang_getCursorKind(cursor)) {
        case CXCursor_CompoundStmt: {
            node.op = "block";
            for (const CXCursor kid : kids) {
                CodeNode built = build(kid, depth + 1);
                // `int a = 1, b = 2;` is one statement to clang. Its variables are lifted into the
                // block as two decl nodes, the same as if they had been declared on separate
                // lines.
                if (built.op == "decls") {
                    for (CodeNode& one : built.kids) {
                        node.kids.push_back(std::move(one));
                    }
                } else {
                    node.kids.push_back(std::move(built));
                }
            }
            return node;
        }
        case CXCursor_DeclStmt:
            node.op = "decls";
            for (const CXCursor kid : kids) {
                // Types declared inside a function are dropped here; only variables go on.
                if (clang_getCursorKind(kid) == CXCursor_VarDecl) {
                    node.kids.push_back(build(kid, depth + 1));
                }
            }
            return node;
        case CXCursor_VarDecl:
        case CXCursor_ParmDecl:
            node.op = "decl";
            node.name = text(clang_getCursorSpelling(cursor));
            if (const CXCursor* init = initialiser(cursor, kids)) {
                node.kids.push_back(build(*init, depth + 1));
            }
            return node;
        case CXCursor_IfStmt:
            all("if");
            // Adds the missing else, so that later code can read kids[2] of any complete if.
            if (node.kids.size() == 2) {
                node.kids.push_back(none(node.line));
            }
            return node;
        case CXCursor_WhileStmt:
            return all("while");
        case CXCursor_DoStmt:
            return all("do");
        case CXCursor_ForStmt:
            return forLoop(cursor, kids, depth);
        case CXCursor_SwitchStmt:
            return all("switch");
        case CXCursor_CaseStmt:
            node.op = "case";
            // A case holds its value and the one statement right after the label; in `case 1: a();
            // b();` the call of b is the next kid of the enclosing block. A range such as `case 1
            // ... 5:` has a middle kid, its upper bound, which is left out.
            if (!kids.empty()) {
                node.kids.push_back(build(kids.front(), depth + 1));
                node.kids.push_back(kids.size() > 1 ? build(kids.back(), depth + 1)
                                                    : none(node.line));
            }
            return node;
        case CXCursor_DefaultStmt:
            return all("default");
        case CXCursor_LabelStmt:
            node.name = text(clang_getCursorSpelling(cursor));
            return all("label");
        case CXCursor_GotoStmt:
            node.op = "goto";
            for (const CXCursor kid : kids) {
                // The only child of a goto is the reference to its label, whose spelling is the
                // label's name.
                node.name = text(clang_getCursorSpelling(kid));
            }
            return node;
        case CXCursor_ReturnStmt:
            return all("return");
        case CXCursor_BreakStmt:
            node.op = "break";
            return node;
        case CXCursor_ContinueStmt:
            node.op = "continue";
            return node;
        case CXCursor_NullStmt:
            node.op = "none";
            return node;
        case CXCursor_DeclRefExpr:
            node.op = "ref";
            node.name = text(clang_getCursorSpelling(cursor));
            node.kernelName = declaredElsewhere(cursor, node.name);
            return node;
        case CXCursor_IntegerLiteral:
        case CXCursor_FloatingLiteral:
        case CXCursor_CharacterLiteral:
            node.op = "num";
            // The spelling is kept so that two numbers can be told apart although they emit the
            // same token. A literal that comes out of a macro takes the macro's name: NULL gives
            // `NULL`, not `0`.
            node.name = spellingAt(tokenFrom(startOf(cursor)));
            return node;
        case CXCursor_StringLiteral:
            node.op = "str";
            return node;
        case CXCursor_BinaryOperator:
        case CXCursor_CompoundAssignOperator:
            all("bin:" + operatorAfter(kids));
            return node;
        case CXCursor_UnaryOperator:
            return unary(cursor, kids, depth);
        case CXCursor_CallExpr:
            node.name = text(clang_getCursorSpelling(cursor));
            return all("call");
        case CXCursor_MemberRefExpr:
            node.name = text(clang_getCursorSpelling(cursor));
            node.kernelName = declaredElsewhere(cursor, node.name);
            return all("member");
        case CXCursor_ArraySubscriptExpr:
            return all("index");
        case CXCursor_ConditionalOperator:
            return all("cond");
        case CXCursor_UnaryExpr:
            return all("sizeof");
        case CXCursor_InitListExpr:
            return all("init");
        case CXCursor_ParenExpr:
        case CXCursor_UnexposedExpr:
        case CXCursor_CStyleCastExpr:
        case CXCursor_CompoundLiteralExpr: {
            // Casts, parentheses and implicit conversions change no shape.
            const CXCursor* inner = lastExpression(kids);
            // The type named in a cast can be a child too, and it comes before the operand, so the
            // last expression is the one wanted. The wrapper's own line is lost with it.
            if (inner != nullptr) {
                return build(*inner, depth + 1);
            }
            node.op = "other";
            return node;
        }
        default:
            return all("other");
        }
    }

  private:
    // Declared by the prelude or the second pass (the kernel's headers would
    // have), or implicitly by a call: not a name the student gave. Their own
    // macros' constants are theirs, though the second pass declared them.
    bool declaredElsewhere(CXCursor cursor, const std::string& name) const {
        if (constants_.contains(name)) {
            return false;
        }
        const CXCursor declaration = clang_getCursorReferenced(cursor);
        // A function known only from a call has a declaration without an extent, so `printk` ends
        // here and keeps its name in the tokens.
        if (clang_Cursor_isNull(declaration) != 0 ||
            clang_Range_isNull(clang_getCursorExtent(declaration)) != 0) {
            return true;
        }
        CXFile file = nullptr;
        clang_getExpansionLocation(clang_getCursorLocation(declaration), &file, nullptr, nullptr,
                                   nullptr);
        // A member of a struct the source defines is found in the unit and counts as its own; one
        // that only proclog_any holds is found in the prelude and does not.
        return file == nullptr || text(clang_getFileName(file)) != kUnitPath;
    }

    static CodeNode none(std::uint32_t line) {
        CodeNode node;
        node.op = "none";
        node.line = line;
        return node;
    }

    // Direct children only, in the order libclang visits them.
    static std::vector<CXCursor> children(CXCursor cursor) {
        std::vector<CXCursor> kids;
        clang_visitChildren(
            cursor,
            [](CXCursor kid, CXCursor, CXClientData data) {
                static_cast<std::vector<CXCursor>*>(data)->push_back(kid);
                return CXChildVisit_Continue;
            },
            &kids);
        return kids;
    }

    static const CXCursor* lastExpression(const std::vector<CXCursor>& kids) {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (clang_isExpression(clang_getCursorKind(*it)) != 0) {
                // Points into `kids`, so it is good only while the caller keeps that vector
                // unchanged.
                return &*it;
            }
        }
        return nullptr;
    }

    unsigned offsetOf(CXSourceLocation location) const {
        unsigned offset = 0;
        // Code that comes out of a macro is placed where the macro is used, which puts cursors and
        // the main file's tokens on the same scale.
        clang_getExpansionLocation(location, nullptr, nullptr, nullptr, &offset);
        return offset;
    }
    unsigned startOf(CXCursor cursor) const {
        return offsetOf(clang_getRangeStart(clang_getCursorExtent(cursor)));
    }
    unsigned endOf(CXCursor cursor) const {
        return offsetOf(clang_getRangeEnd(clang_getCursorExtent(cursor)));
    }
    // The first token at or after `offset`.
    std::size_t tokenFrom(unsigned offset) const {
        // Gives tokens_.size() when nothing follows, which spellingAt answers with `?`.
        return static_cast<std::size_t>(
            std::partition_point(tokens_.begin(), tokens_.end(),
                                 [&](const Token& t) { return t.offset < offset; }) -
            tokens_.begin());
    }
    std::string spellingAt(std::size_t at) const {
        return at < tokens_.size() ? tokens_[at].spelling : "?";
    }

    std::string operatorAfter(const std::vector<CXCursor>& kids) const {
        // libclang's cursor does not give the operator here, so it is read as the first token
        // after the left operand. In `a += 2` that operand ends at offset 1 and the next token is
        // `+=`, which makes the op `bin:+=`.
        return kids.empty() ? "?" : spellingAt(tokenFrom(endOf(kids.front())));
    }

    CodeNode unary(CXCursor cursor, const std::vector<CXCursor>& kids, int depth) {
        CodeNode node;
        node.line = startLine(cursor);
        // The first token tells the side: `-x` starts with punctuation and becomes `pre:-`, while
        // `x++` starts with a word and takes its last token, giving `post:++`.
        const std::string first = spellingAt(tokenFrom(startOf(cursor)));
        const bool prefix =
            !first.empty() && (std::ispunct(static_cast<unsigned char>(first[0])) != 0);
        if (prefix) {
            node.op = "pre:" + first;
        } else {
            const std::size_t after = tokenFrom(endOf(cursor));
            node.op = "post:" + (after > 0 ? spellingAt(after - 1) : std::string("?"));
        }
        for (const CXCursor kid : kids) {
            node.kids.push_back(build(kid, depth + 1));
        }
        return node;
    }

    // A declaration's initialiser comes after its "=" at the top level; an
    // array's length does not.
    const CXCursor* initialiser(CXCursor cursor, const std::vector<CXCursor>& kids) const {
        const unsigned start = startOf(cursor), end = endOf(cursor);
        int depth = 0;
        unsigned equals = 0;
        for (std::size_t at = tokenFrom(start); at < tokens_.size() && tokens_[at].offset < end;
             ++at) {
            const std::string& s = tokens_[at].spelling;
            depth += (s == "(" || s == "[") ? 1 : (s == ")" || s == "]") ? -1 : 0;
            // Keeps the end of the `=`, not its start. A token's end is at least 1, so 0 is free
            // to mean that none was found.
            if (depth == 0 && s == "=") {
                equals = tokens_[at].end;
                break;
            }
        }
        if (equals == 0) {
            return nullptr;
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            // In `int a[4] = {1}` both the 4 and the list are expressions, but only the list
            // starts after the `=`. Plain `int a[4];` has no `=` and so no initialiser.
            if (clang_isExpression(clang_getCursorKind(*it)) != 0 && startOf(*it) >= equals) {
                return &*it;
            }
        }
        return nullptr;
    }

    // libclang visits only the parts of a for that are there: which they are
    // is read from the tokens between its parentheses.
    CodeNode forLoop(CXCursor cursor, const std::vector<CXCursor>& kids, int depth) {
        CodeNode node;
        node.op = "for";
        node.line = startLine(cursor);
        // This is the opening bracket; the `++at` that starts the loop below moves on to the first
        // token inside it.
        std::size_t at = tokenFrom(startOf(cursor)) + 1; // past "for"
        bool present[3] = {false, false, false};
        int slot = 0, nesting = 0;
        for (++at; at < tokens_.size() && slot < 3; ++at) {
            const std::string& s = tokens_[at].spelling;
            // Semicolons and closing brackets inside a nested pair belong to an expression and
            // must not end a part or the whole header.
            if (s == "(" || s == "[" || s == "{") {
                ++nesting;
            } else if (s == ")" || s == "]" || s == "}") {
                if (nesting == 0) {
                    break;
                }
                --nesting;
            } else if (s == ";" && nesting == 0) {
                // A third semicolon would make slot 3 and end the loop, so present[slot] stays in
                // range.
                ++slot;
                continue;
            }
            present[slot] = true;
        }
        std::size_t next = 0;
        for (const bool there : present) {
            // The last kid is held back for the body. `for (; i < n;)` has only the middle part,
            // so its two kids become none, condition, none, body, and a for node has four kids
            // whatever was left out.
            if (there && next + 1 < kids.size()) {
                node.kids.push_back(build(kids[next++], depth + 1));
            } else {
                node.kids.push_back(none(node.line));
            }
        }
        node.kids.push_back(kids.empty() ? none(node.line) : build(kids.back(), depth + 1));
        return node;
    }

    CXFile file_;
    const std::set<std::string>& constants_;
    std::vector<Token> tokens_;
};

std::vector<CodeUnit> unitsOf(CXTranslationUnit unit, const std::set<std::string>& constants) {
    // The handle belongs to this unit, and the builder uses it to tell the source's cursors from
    // the prelude's.
    CXFile file = clang_getFile(unit, kUnitPath);
    if (file == nullptr) {
        return {};
    }
    TreeBuilder builder(unit, file, constants);
    std::vector<CXCursor> top;
    clang_visitChildren(
        clang_getTranslationUnitCursor(unit),
        [](CXCursor kid, CXCursor, CXClientData data) {
            static_cast<std::vector<CXCursor>*>(data)->push_back(kid);
            return CXChildVisit_Continue;
        },
        &top);
    std::vector<CodeUnit> units;
    for (const CXCursor cursor : top) {
        const CXCursorKind kind = clang_getCursorKind(cursor);
        // Leaves out what the prelude declares, prototypes, and types of any sort.
        if (!builder.inMain(cursor) || clang_isCursorDefinition(cursor) == 0 ||
            (kind != CXCursor_FunctionDecl && kind != CXCursor_VarDecl)) {
            continue;
        }
        CodeUnit code;
        code.isStatic = clang_Cursor_getStorageClass(cursor) == CX_SC_Static;
        code.firstLine = builder.startLine(cursor);
        code.lastLine = builder.endLine(cursor);
        if (kind == CXCursor_VarDecl) {
            code.node = builder.build(cursor);
            if (code.node.kids.empty()) {
                continue; // no initialiser: a declaration, as written is enough
            }
        } else {
            code.node.op = "fn";
            code.node.name = text(clang_getCursorSpelling(cursor));
            code.node.line = code.firstLine;
            std::pair<TreeBuilder*, CodeUnit*> state{&builder, &code};
            clang_visitChildren(
                cursor,
                [](CXCursor kid, CXCursor, CXClientData data) {
                    auto* into = static_cast<std::pair<TreeBuilder*, CodeUnit*>*>(data);
                    const CXCursorKind k = clang_getCursorKind(kid);
                    // Other children, such as the type a function returns, would upset the layout:
                    // parameters first, the body last.
                    if (k == CXCursor_ParmDecl || k == CXCursor_CompoundStmt) {
                        into->second->node.kids.push_back(into->first->build(kid));
                    }
                    return CXChildVisit_Continue;
                },
                &state);
            // Without a body at the end the function is dropped rather than handed on half read.
            if (code.node.kids.empty() || code.node.kids.back().op != "block") {
                continue;
            }
        }
        units.push_back(std::move(code));
    }
    return units;
}

} // namespace

// `readWhole` may be null. If libclang fails, the result is empty and *readWhole is left as the
// caller set it, so it needs a value beforehand.
std::vector<CodeUnit> parseUnits(std::string_view source, bool* readWhole) {
    const std::string blanked = withoutDirectives(source);
    std::string prelude(kPrelude);
    std::unique_ptr<Unit> unit = parse(blanked, prelude);
    if (unit == nullptr) {
        return {};
    }
    NameUses uses = nameUses(blanked);
    // Taken from `source`, because the #define lines are blank in the copy.
    uses.constants = definedConstants(source);
    if (const std::string more = fixups(unit->unit, uses, blanked); !more.empty()) {
        // `more` no longer depends on the first unit, which is disposed of when the new one takes
        // its place. There is no third reading: errors that remain now only count against
        // readWhole.
        unit = parse(blanked, prelude + more);
        if (unit == nullptr) {
            return {};
        }
    }
    if (readWhole != nullptr) {
        *readWhole = true;
        // Looks at the last reading only. Errors that the added declarations cured do not count,
        // and warnings never do.
        for (unsigned i = 0; i < clang_getNumDiagnostics(unit->unit); ++i) {
            CXDiagnostic diagnostic = clang_getDiagnostic(unit->unit, i);
            *readWhole = *readWhole && clang_getDiagnosticSeverity(diagnostic) < CXDiagnostic_Error;
            clang_disposeDiagnostic(diagnostic);
        }
    }
    return unitsOf(unit->unit, uses.constants);
}

} // namespace proclog::similar
