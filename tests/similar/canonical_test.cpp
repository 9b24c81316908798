// The canonical form: each disguise a copy wears gives the same tokens as
// the code it was made from; code that does something else does not.
#include <gtest/gtest.h>

#include <filesystem>

#include "scratch_dir.h"
#include "similar/compare.h"

namespace proclog::similar {
namespace {

// Wraps code in a patch that adds all its lines, so the tests go the way a student's patch goes.
// The head must give the true number of lines, because the reader takes a hunk by its lengths;
// hence the count kept while the body is built. "a\nb" and "a\nb\n" both give "+a", "+b" and "@@
// -0,0 +1,2 @@", and an empty text gives a hunk of no lines.
std::string newFile(const std::string& path, const std::string& text) {
    std::string body;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        // find returns npos when the last line has no newline. min turns that into the end of the
        // text, so the line is kept, and at then becomes size + 1, which ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        body += "+" + text.substr(at, end - at) + "\n";
        ++lines;
        at = end + 1;
    }
    return "--- a/" + path + "\n+++ b/" + path + "\n@@ -0,0 +1," + std::to_string(lines) + " @@\n" +
           body;
}

// Only the kinds are compared, so two spellings laid out on different lines can be equal. The path
// has to end in .c: a file that is not C, such as the Makefile case below, is compared as written.
std::vector<std::uint32_t> canonical(const std::string& code) {
    return tokenize(parsePatch(newFile("kernel/k.c", code))).kinds;
}

// Two whole files to hold against each other. In kSameCode they must give equal tokens, in
// kOtherCode different ones, and disguise names the pair when a check fails. The first pair meets
// because !(a > b) is a <= b and 8 > b is b < 8.
struct Spellings {
    const char* disguise;
    std::string original, copy;
};

// Every function is whole, as in a new file; the kernel's names are not
// declared, as in a patch.
const Spellings kSameCode[] = {
    {"a comparison turned round and negated", "int f(int a, int b) { return a <= b && b < 8; }",
     "int f(int a, int b) { return !(a > b) && 8 > b; }"},
    {"negations pushed in", "int f(int a, int b) { if (!(a < 0 || b == 0)) return 1; return 0; }",
     "int f(int a, int b) { if (a >= 0 && b != 0) return 1; return 0; }"},
    {"increments and compound assignments", "void f(int x, int y) { x++; y = y * 3; g(x, y); }",
     "void f(int x, int y) { x += 1; y *= 3; g(x, y); }"},
    {"x + 1 as ++x", "int f(int x) { return x + 1; }", "int f(int x) { return ++x; }"},
    {"a for as a while",
     "int f(int *a, int n) { int i, s = 0; for (i = 0; i < n; i++) s += a[i]; return s; }",
     "int f(int *a, int n) {\n int s = 0;\n int i = 0;\n while (n > i) {\n  s = s + a[i];\n"
     "  ++i;\n }\n return s;\n}"},
    {"a for that declares its counter",
     "int f(int n) { int s = 0; for (int i = 0; i < n; i++) s += g(i); return s; }",
     "int f(int n) { int s = 0, i = 0; while (i < n) { s += g(i); i++; } return s; }"},
    {"a conditional expression as an if",
     "int f(int a) { int m; if (a > 3) m = g(a); else m = 3; return h(m); }",
     "int f(int a) { int m = a > 3 ? g(a) : 3; return h(m); }"},
    {"a boolean returned through an if", "int f(int a) { if (a < 0 || a > 7) return 0; return 1; }",
     "int f(int a) { return a >= 0 && a <= 7; }"},
    {"a loop that breaks at its top",
     "int f(char *s) { int n = 0; while (s[n] != 0) n++; return n; }",
     "int f(char *s) { int n = 0; for (;;) { if (!s[n]) break; ++n; } return n; }"},
    {"pointer arithmetic and arrows", "int f(int *a, struct p *q) { return a[2] + a[0] + q->x; }",
     "int f(int *a, struct p *q) { return *(a + 2) + *a + (*q).x; }"},
    {"a length computed before the loop that uses it",
     "void f(char *s) { int i; for (i = 0; i < strlen(s); i++) g(s[i]); }",
     "void f(char *s) { int i, len = strlen(s); for (i = 0; i < len; i++) g(s[i]); }"},
    {"an endless for as while (1)", "void f(void) { for (;;) { if (g()) break; } }",
     "void f(void) { while (1) { if (g()) break; } }"},
    {"an if inverted", "void f(int ok) { if (ok) { a = 1; } else { b = g(2); } }",
     "void f(int ok) { if (!ok) b = g(2); else a = 1; }"},
    {"an early return turned into an if around the rest",
     "long f(char *p) { if (!p) return -EINVAL; use(p); kfree(p); return 0; }",
     "long f(char *p) { if (p) { use(p); kfree(p); return 0; } return -EINVAL; }"},
    {"a goto turned into if/else",
     "long f(int n) { long err = check(n); if (err) goto out; work(n); more(n); out:\n"
     " cleanup(n); return err; }",
     "long f(int n) { long err = check(n); if (!err) { work(n); more(n); } cleanup(n);\n"
     " return err; }"},
    {"a switch as a table lookup",
     "const char *name(int l) { const char *s = \"?\"; switch (l) { case 0: s = \"A\"; break;\n"
     " case 1: s = \"B\"; break; case 2: s = \"C\"; break; } return s; }",
     "static const char *const names[] = {\"A\", \"B\", \"C\"};\n"
     "const char *name(int l) { return names[l]; }"},
    {"a switch as an if chain",
     "void f(int c) { switch (c) { case 1: a(); break; case 2: case 3: b(c); break;\n"
     " default: d(c, c); } }",
     "void f(int c) { if (c == 1) a(); else if (c == 2 || c == 3) b(c); else d(c, c); }"},
    {"an if chain of returns as a switch",
     "const char *n(int l) { if (l == 0) return \"A\"; else if (l == 1) return \"B\";\n"
     " else if (l == 2) return \"C\"; return \"D\"; }",
     "const char *n(int l) { switch (l) { case 0: return \"A\"; case 1: return \"B\";\n"
     " case 2: return \"C\"; default: return \"D\"; } }"},
    {"a switch with a case 0 as an if chain",
     "void f(int c) { switch (c) { case 0: a(); break; case 2: b(c); break; } }",
     "void f(int c) { if (!c) a(); else if (c == 2) b(c); }"},
    {"a static helper inlined",
     "static int level_ok(int l) { return l >= 0 && l <= 7; }\n"
     "long f(int l) { if (!level_ok(l)) return -EINVAL; g(l); return l; }",
     "long f(int l) { if (l < 0 || l > 7) return -EINVAL; g(l); return l; }"},
    {"statements split out into a helper",
     "long f(int l) { char *m = kmalloc(l, GFP_KERNEL); m[0] = 0; show(m, l); kfree(m);\n"
     " return 0; }",
     "static void emit(char *m, int l) { m[0] = 0; show(m, l); }\n"
     "long f(int l) { char *m = kmalloc(l, GFP_KERNEL); emit(m, l); kfree(m); return 0; }"},
    {"independent statements reordered",
     "int f(int p, int q) { int a = p * 2; int b = q - 1; int c = a % 3; return a + b + c; }",
     "int f(int p, int q) { int b, a, c; a = p * 2; c = a % 3; b = q - 1; return b + c + a; }"},
    {"an extra local", "long f(int l) { return g(l * 4 + 1); }",
     "long f(int l) { int scaled = l * 4; long r; r = g(scaled + 1); return r; }"},
    {"dead code behind a debug switch left off", "long f(int l) { g(l); return l; }",
     "static int debug = 0;\nstatic void trace(const char *s) { if (debug) pr_info(\"%s\", s); }\n"
     "long f(int l) { trace(\"in\"); g(l); trace(\"out\"); return l; }"},
    {"functions in another order",
     "int f(int a) { return a * 3; }\nint g(int b) { while (b) b = h(b); return b; }",
     "int g(int b) { while (b != 0) b = h(b); return b; }\nint f(int a) { return 3 * a; }"},
    {"the kernel's macros and headers",
     "#include <linux/syscalls.h>\n#define MAX 1023\nSYSCALL_DEFINE1(x, int, level)\n"
     "{\n\tif (level > MAX)\n\t\treturn -EINVAL;\n\tprintk(KERN_INFO \"%d %s\\n\", level,"
     " current->comm);\n\treturn 0;\n}",
     "#include <linux/syscalls.h>\n#define MAX 1023\nSYSCALL_DEFINE1(x, int, lvl)\n{\n\tif (lvl <= "
     "MAX) {\n\t\tprintk(KERN_INFO \"%d"
     " %s\\n\", lvl, current->comm);\n\t\treturn 0;\n\t}\n\treturn -EINVAL;\n}"},
    {"a local of a type the kernel's headers give, renamed",
     "long f(void) { kuid_t id = current_euid(); if (!uid_eq(id, GLOBAL_ROOT_UID)) return 1;\n"
     " return g(id); }",
     "long f(void) { kuid_t caller = current_euid(); if (!uid_eq(caller, GLOBAL_ROOT_UID))\n"
     " return 1; return g(caller); }"},
    {"the student's own names: macros, a struct's members, helpers",
     "#define LEVELS 8\nstruct req { int level; char text[LEVELS]; };\n"
     "static int ok(int l) { return l < LEVELS; }\n"
     "long f(struct req *r) { if (!ok(r->level)) return -EINVAL; return r->text[0]; }",
     "#define NLEVELS 8\nstruct request { int lvl; char msg[NLEVELS]; };\n"
     "static int valid(int n) { return n < NLEVELS; }\n"
     "long f(struct request *q) { if (!valid(q->lvl)) return -EINVAL; return q->msg[0]; }"},
};

// Near misses that bound the rewrites: a rule loose enough to merge one of these would match
// students who wrote different code. With y at 5, "x = y; y = 0;" calls g(5, 0) and the other
// order calls g(0, 0). The range check does turn away the same values, as a negative l becomes a
// huge unsigned one, yet it stays apart: the form undoes certain rewrites and does not work out
// what code computes.
const Spellings kOtherCode[] = {
    {"< is not <=", "int f(int a, int b) { return a < b; }",
     "int f(int a, int b) { return a <= b; }"},
    {"a negation kept", "int f(int a) { if (a) return g(a); return 0; }",
     "int f(int a) { if (!a) return g(a); return 0; }"},
    {"statements that depend on each other keep their order",
     "void f(int x, int y) { x = y; y = 0; g(x, y); }",
     "void f(int x, int y) { y = 0; x = y; g(x, y); }"},
    {"calls keep their order", "void f(int *p) { p[0] = 1; g(p); p[1] = 2; }",
     "void f(int *p) { g(p); p[0] = 1; p[1] = 2; }"},
    {"another way of checking the range",
     "long f(int l) { if (l < 0 || l > 7) return -EINVAL; return l; }",
     "long f(unsigned int l) { if (l >= 8) return -EINVAL; return l; }"},
    {"the branches swapped, not the condition", "void f(int ok) { if (ok) a = 1; else b = g(2); }",
     "void f(int ok) { if (ok) b = g(2); else a = 1; }"},
    {"a debug switch that can be turned on is code",
     "static int debug = 0;\nvoid on(void) { debug = 1; }\n"
     "long f(int l) { if (debug) pr_info(\"in\"); g(l); return l; }",
     "static int debug = 0;\nvoid on(void) { debug = 1; }\nlong f(int l) { g(l); return l; }"},
    {"a switch that falls through is no if chain",
     "void f(int c) { switch (c) { case 1: a(); case 2: b(c); break; } }",
     "void f(int c) { if (c == 1) a(); else if (c == 2) b(c); }"},
    // What the kernel names a copy cannot rename and still build.
    {"another of the kernel's functions",
     "long f(int n) { char *p = kzalloc(n, GFP_KERNEL); return !p; }",
     "long f(int n) { char *p = kmalloc(n, GFP_KERNEL); return !p; }"},
    {"another of the kernel's members", "int f(void) { return current->pid; }",
     "int f(void) { return current->tgid; }"},
    {"another member of what a kernel call returns",
     "int f(void) { if (current_uid().val != 0) return -EACCES; return 0; }",
     "int f(void) { if (current_uid().gid != 0) return -EACCES; return 0; }"},
    {"another error", "long f(int l) { if (l < 0) return -EINVAL; return l; }",
     "long f(int l) { if (l < 0) return -EFAULT; return l; }"},
    // A table sized by a constant of the file is a table: what reads it is
    // code, not an error libclang drops.
    {"a statement reading a table sized by a macro",
     "#define LEVELS 8\nstatic const char *const names[LEVELS] = {\"A\", \"B\"};\n"
     "long f(int l) { if (l < 2) printk(\"%s\", names[l]); return l; }",
     "#define LEVELS 8\nstatic const char *const names[LEVELS] = {\"A\", \"B\"};\n"
     "long f(int l) { return l; }"},
};

TEST(CanonicalForm, EachDisguiseGivesTheOriginalsTokens) {
    for (const Spellings& pair : kSameCode) {
        EXPECT_EQ(canonical(pair.copy), canonical(pair.original)) << pair.disguise;
        // Code that libclang does not read falls back to its raw tokens, so this check shows that
        // the match above comes from the canonical form. A new pair therefore needs a copy that
        // the form changes; one already in canonical spelling would fail here.
        EXPECT_NE(canonical(pair.copy),
                  rawTokens(parsePatch(newFile("kernel/k.c", pair.copy))).kinds)
            << pair.disguise << ": not read by libclang";
    }
}

TEST(CanonicalForm, CodeThatDoesSomethingElseStaysApart) {
    for (const Spellings& pair : kOtherCode) {
        EXPECT_NE(canonical(pair.copy), canonical(pair.original)) << pair.disguise;
    }
}

// One hunk with an old line on either side of two added ones. The 2 and 4 in its head count them,
// so each argument must be a single line without its newline. The function's own closing brace is
// not in the hunk, so the added lines have to stand as C by themselves.
std::string hunkInside(const std::string& first, const std::string& second) {
    return "--- a/kernel/sys.c\n+++ b/kernel/sys.c\n@@ -10,2 +10,4 @@\n int f(void) {\n+" + first +
           "\n+" + second + "\n \treturn 0;\n";
}

// Statements added inside a function are read as a body of their own when
// their braces close among them.
TEST(CanonicalForm, StatementsAddedInsideAFunctionAreReadToo) {
    // The copy turns the comparison round and adds braces, opened on one added line and closed on
    // the other. Neither line is whole C alone, so the two must be read together.
    const ParsedPatch original = parsePatch(hunkInside("\tif (x > 1)", "\t\treturn g(x);"));
    const ParsedPatch copy = parsePatch(hunkInside("\tif (1 < x) {", "\t\treturn g(x); }"));
    EXPECT_EQ(tokenize(copy).kinds, tokenize(original).kinds);
    EXPECT_NE(tokenize(copy).kinds, rawTokens(copy).kinds);
    // A switch added inside a function is the table it would be.
    const std::string table = "\tswitch (l) { case 0: s = \"A\"; break; case 1: s = \"B\"; break;";
    // The first line opens the switch's brace and the second closes it. On the other side "!l"
    // stands for case 0, and the else-if chain runs over both lines too.
    const ParsedPatch lookup = parsePatch(hunkInside(table, "\tcase 2: s = \"C\"; break; }"));
    const ParsedPatch chain = parsePatch(hunkInside(
        "\tif (!l) s = \"A\"; else if (l == 1) s = \"B\";", "\telse if (l == 2) s = \"C\";"));
    EXPECT_EQ(tokenize(lookup).kinds, tokenize(chain).kinds);
    EXPECT_NE(tokenize(lookup).kinds, rawTokens(lookup).kinds);
}

// What libclang is not given whole is compared as written: lines added
// inside a function that open what they do not close, files that are not
// C, and what no student writes by hand (nesting deep enough to be an
// attack on the parser).
TEST(CanonicalForm, WhatIsNotWholeCIsComparedAsWritten) {
    // The brace opened here is closed in neither added line, so there is no whole statement to
    // parse.
    const std::string inside = hunkInside("\tif (x > 1) {", "\t\tx = g(x);");
    const std::string deep =
        "int f(void) { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
    // A repeats its argument 8 times and B nests A six deep, which makes 8^6 or 262,144 copies.
    // Three nested Bs make 8^18, about 18 million billion, so a parser that expanded them would
    // run out of time or memory long before the end.
    const std::string bomb = "#define A(x) x x x x x x x x\n#define B(x) A(A(A(A(A(A(x))))))\n"
                             "int f(void) { return B(B(B(1))); }";
    // Chains that libclang's parser would recurse on until its stack ran
    // out: an else-if chain of 8,500, 4,000 negations, 40,000 assignments.
    std::string elses = "int f(int x) {\nif (x == 0) x = 1;\n";
    // Counts from 1 because the test for 0 is already written: 8,499 rounds and that one make
    // 8,500.
    for (int i = 1; i < 8500; ++i) {
        elses += "else if (x == " + std::to_string(i) + ") x = 2;\n";
    }
    elses += "return x; }";
    const std::string negations = "int f(int x) { return " + std::string(4000, '!') + "x; }";
    std::string assignments = "int f(int x) { ";
    // All of them land in one statement, "x = x = ... = 1;". Assignment groups to the right, so
    // each is nested inside the one before it.
    for (int i = 0; i < 40000; ++i) {
        assignments += "x = ";
    }
    assignments += "1; return x; }";
    // Each of these must end as raw tokens. The last repeats the 4,000 negations among lines added
    // inside a function, because such lines are read as a body of their own and the limit on
    // nesting has to hold there as well.
    const std::string cases[] = {inside,
                                 newFile("kernel/Makefile", "obj-y += proclog.o"),
                                 newFile("kernel/k.c", deep),
                                 newFile("kernel/k.c", elses),
                                 newFile("kernel/k.c", negations),
                                 newFile("kernel/k.c", assignments),
                                 hunkInside("\t" + std::string(4000, '!') + "x;", "\ty = 1;")};
    for (const std::string& patch : cases) {
        const ParsedPatch parsed = parsePatch(patch);
        // The message shows the first 80 characters, since the longest patch runs to more than
        // 160,000.
        EXPECT_EQ(tokenize(parsed).kinds, rawTokens(parsed).kinds) << patch.substr(0, 80);
    }
    // A student's macros are never expanded: one that would blow up is a
    // function called, and the function is still read.
    const ParsedPatch parsed = parsePatch(newFile("kernel/k.c", bomb));
    EXPECT_NE(tokenize(parsed).kinds, rawTokens(parsed).kinds);
}

// Each fingerprint knows whether the lines it stands for were also written
// the same way: a renamed copy matches as written, a rewritten one does not.
TEST(CanonicalForm, AFingerprintTellsATextualMatchFromACanonicalOne) {
    // The same settings serve all three versions, so their fingerprints can be set side by side by
    // index.
    const auto prints = [](const std::string& code) {
        return winnow(tokenize(parsePatch(newFile("kernel/k.c", code))), WinnowSettings{6, 4});
    };
    const std::string original = "int f(int *a, int n)\n{\n\tint i, s = 0;\n\tfor (i = 0; i < n;"
                                 " i++)\n\t\ts += a[i] * 2;\n\treturn s;\n}";
    const std::string renamed = "int g(int *b, int m)\n{\n\tint j, t = 0;\n\tfor (j = 0; j < m;"
                                " j++)\n\t\tt += b[j] * 2;\n\treturn t;\n}";
    const std::string rewritten = "int f(int *a, int n)\n{\n\tint s = 0;\n\tint i = 0;\n\twhile "
                                  "(n > i) {\n\t\ts = s + a[i] * 2;\n\t\t++i;\n\t}\n\treturn s;\n}";
    const std::vector<Fingerprint> a = prints(original);
    const std::vector<Fingerprint> b = prints(renamed);
    const std::vector<Fingerprint> c = prints(rewritten);
    // Equal tokens give equally many fingerprints in the same order. The loop indexes all three
    // lists by a's length, so a shorter one has to stop the test here.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    bool someRawDiffers = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // hash follows the canonical tokens and rawHash the code as written. Renaming i to j or s
        // to t leaves both as they were, so even the raw form does not depend on such names.
        // Turning the for into a while leaves hash alone but must change some rawHash.
        EXPECT_EQ(a[i].hash, b[i].hash);
        EXPECT_EQ(a[i].hash, c[i].hash);
        EXPECT_EQ(a[i].rawHash, b[i].rawHash);
        // One difference is enough, as parts such as the return are written alike in both
        // versions. If winnow gave no fingerprints at all, the flag would stay false and the last
        // check would fail, so an empty result cannot pass.
        someRawDiffers = someRawDiffers || a[i].rawHash != c[i].rawHash;
        EXPECT_LE(a[i].firstLine, a[i].lastLine);
    }
    EXPECT_TRUE(someRawDiffers);
}

// Whole files rewritten from a fixture student's, each a fifth or less of
// its fingerprints shared with the original as written (less than honest
// pairs share): ann's with every statement touched (renamed, reordered,
// the helper inlined, ifs inverted, comparisons turned round, extra
// locals, a goto to a shared exit, NULL for !), and cat's with its if
// chains as switches, its one-call helper inlined, a read under a lock
// split out, a while as a for and its checks nested the other way.
TEST(CanonicalForm, ACopyWithEveryStatementTouchedStillMatchesWhole) {
    namespace fs = std::filesystem;
    const fs::path rewritten = fs::path(SIMILAR_CLASS_DIR).parent_path() / "rewritten";
    const std::pair<const char*, const char*> copies[] = {{"ann", "ann-every-statement.diff"},
                                                          {"cat", "cat-switches-and-helpers.diff"}};
    for (const auto& [original, file] : copies) {
        // Built anew for each copy, so the two rewritten files do not meet in one comparison.
        std::vector<Author> authors;
        for (const char* name : {"ann", "bob", "cat", "dan", "eve", "fay"}) {
            // The reference holds only until the next emplace_back, which may move the vector's
            // elements, so each author is filled in before another is added.
            Author& author = authors.emplace_back();
            author.id = author.name = name;
            readAuthorPatch(author,
                            testing::readFile(fs::path(SIMILAR_CLASS_DIR) / name / "p1.diff"),
                            WinnowSettings{}, {});
        }
        // The copy joins after the six students and so has the highest index. The check below
        // expects it as the second of its pair, as in "ann/copy".
        Author& copy = authors.emplace_back();
        copy.id = copy.name = "copy";
        readAuthorPatch(copy, testing::readFile(rewritten / file), WinnowSettings{}, {});
        CompareSettings settings;
        // With the floor at zero, weak pairs are listed too, and the loop at the end has them to
        // check.
        settings.minScore = 0;
        const Comparison comparison = compareAuthors(authors, settings);
        ASSERT_FALSE(comparison.pairs.empty());
        // The first pair is taken to be the strongest. Its weight is divided by what each side
        // holds, and the smaller share must reach 0.9: a weight of 90 against 100 and 150 gives
        // 0.9 and 0.6, which fails. A copy that makes up only part of a longer patch would not
        // pass.
        const Pair& top = comparison.pairs.front();
        EXPECT_EQ(authors[top.a].name + "/" + authors[top.b].name, std::string(original) + "/copy");
        // Each side's code nearly all in the other, whatever its length.
        EXPECT_GE(
            std::min(top.weight / comparison.held[top.a], top.weight / comparison.held[top.b]), 0.9)
            << file;
        // The remaining pairs are the students with each other and the copy with those it was not
        // made from. The larger of the two scores must stay under 0.3, so neither side may look
        // copied from the other.
        for (std::size_t i = 1; i < comparison.pairs.size(); ++i) {
            EXPECT_LT(std::max(comparison.pairs[i].scoreA, comparison.pairs[i].scoreB), 0.3)
                << file;
        }
    }
}

} // namespace
} // namespace proclog::similar
