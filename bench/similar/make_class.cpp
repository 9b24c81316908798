// Lays out a class of generated patches for the similarity benchmark: each
// patch adds the system-call table lines and the Makefile line every
// student writes, and a C file of random functions; one student in twenty
// hands in another's file with the names changed and a few lines added.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The hunk counts must agree with the lines below them: three context lines before, and the same
// three plus three additions after, hence 343,3 and 343,6.
constexpr const char* kBoilerplate =
    "diff -ruN a/arch/x86/entry/syscalls/syscall_64.tbl b/arch/x86/entry/syscalls/syscall_64.tbl\n"
    "--- a/arch/x86/entry/syscalls/syscall_64.tbl\n"
    "+++ b/arch/x86/entry/syscalls/syscall_64.tbl\n"
    "@@ -343,3 +343,6 @@\n"
    " 332\tcommon\tstatx\t\t\tsys_statx\n"
    " 333\tcommon\tio_pgetevents\t\tsys_io_pgetevents\n"
    " 334\tcommon\trseq\t\t\tsys_rseq\n"
    "+335\tcommon\tproc_log_message\tsys_proc_log_message\n"
    "+336\tcommon\tset_proc_log_level\tsys_set_proc_log_level\n"
    "+337\tcommon\tget_proc_log_level\tsys_get_proc_log_level\n"
    "diff -ruN a/kernel/Makefile b/kernel/Makefile\n"
    "--- a/kernel/Makefile\n"
    "+++ b/kernel/Makefile\n"
    "@@ -13,1 +13,1 @@\n"
    "-\t    async.o range.o smpboot.o ucount.o regset.o\n"
    "+\t    async.o range.o smpboot.o ucount.o regset.o proclog.o\n";

// Code from two sources of chance: `shape` decides the tokens, `names` the
// identifiers, so that two writers with one shape differ only in names. The
// code builds as a kernel file would: every variable is declared, and a
// call is to a function of the file or of the kernel; a copy renames its
// own names, not the kernel's, or it would not build.
struct Writer {
    std::mt19937 shape;
    std::mt19937 names;
    std::string out;
    std::vector<std::string> variables; // the function's: its parameters and locals
    std::vector<std::string> arrays;    // its local arrays
    std::vector<std::string> functions; // the file's, written so far

    unsigned pick(unsigned count) { return static_cast<unsigned>(shape() % count); }
    std::string name() {
        static const char* const parts[] = {"lvl", "msg", "buf", "len", "log", "cur",  "tmp",
                                            "val", "ret", "idx", "cnt", "ptr", "flag", "text"};
        return std::string(parts[names() % 14]) + "_" + std::to_string(names() % 100);
    }
    std::string variable() { return variables[pick(static_cast<unsigned>(variables.size()))]; }
    std::string callee() {
        static const char* const kernel[] = {
            "kmalloc",      "kzalloc",     "kfree",       "copy_from_user", "strncpy_from_user",
            "strnlen_user", "spin_lock",   "spin_unlock", "printk",         "capable",
            "uid_eq",       "current_uid", "memset",      "strlen",         "snprintf"};
        if (functions.empty() || pick(2) == 0) {
            return kernel[pick(15)];
        }
        return functions[pick(static_cast<unsigned>(functions.size()))];
    }
    std::string expression(int depth) {
        switch (depth <= 0 ? pick(2) : pick(5)) {
        case 0:
            return variable();
        case 1:
            return std::to_string(shape() % 1024);
        case 2: {
            static const char* const ops[] = {" + ", " - ", " * ", " & ", " | ", " << ", " >> "};
            return "(" + expression(depth - 1) + ops[pick(7)] + expression(depth - 1) + ")";
        }
        case 3: {
            std::string call = callee() + "(";
            for (unsigned i = 0, n = pick(4); i < n; ++i) {
                call += (i ? ", " : "") + expression(depth - 1);
            }
            return call + ")";
        }
        default:
            return arrays[pick(static_cast<unsigned>(arrays.size()))] + "[" +
                   expression(depth - 1) + "]";
        }
    }
    std::string condition() {
        static const char* const ops[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
        return expression(1) + ops[pick(6)] + expression(1);
    }
    void statement(const std::string& indent, int depth) {
        switch (depth <= 0 ? pick(3) : pick(6)) {
        case 0:
            out += indent + variable() + " = " + expression(2) + ";\n";
            break;
        case 1:
            out += indent + expression(2) + ";\n";
            break;
        case 2:
            out += indent + "return " + expression(1) + ";\n";
            break;
        case 3:
            out += indent + "if (" + condition() + ") {\n";
            block(indent + "\t", depth - 1);
            out += indent + "}\n";
            break;
        case 4: {
            const std::string i = variable();
            out +=
                indent + "for (" + i + " = 0; " + i + " < " + expression(0) + "; " + i + "++) {\n";
            block(indent + "\t", depth - 1);
            out += indent + "}\n";
            break;
        }
        default:
            out += indent + "while (" + condition() + ")\n";
            statement(indent + "\t", 0);
        }
    }
    void block(const std::string& indent, int depth) {
        for (unsigned i = 0, n = 1 + pick(4); i < n; ++i) {
            statement(indent, depth);
        }
    }
    // Locals are declared whether used or not, as the students' often are.
    void declareLocals(const std::string& indent) {
        for (int i = 0; i < 6; ++i) {
            variables.push_back(name());
            out += indent + "long " + variables.back() + ";\n";
        }
        arrays.clear();
        for (int i = 0; i < 2; ++i) {
            arrays.push_back(name());
            out += indent + "long " + arrays.back() + "[1024];\n";
        }
        out += "\n";
    }
    void function() {
        const std::string fn = name();
        variables = {name(), name()};
        out += "static long " + fn + "(long " + variables[0] + ", long " + variables[1] + ")\n{\n";
        declareLocals("\t");
        block("\t", 2);
        out += "}\n\n";
        functions.push_back(fn);
    }
};

std::string cFile(unsigned shapeSeed, unsigned nameSeed, unsigned extraLines) {
    Writer writer{std::mt19937(shapeSeed), std::mt19937(nameSeed), {}, {}, {}, {}};
    writer.out = "// SPDX-License-Identifier: GPL-2.0\n#include <linux/syscalls.h>\n\n";
    for (int i = 0; i < 10; ++i) {
        writer.function();
    }
    Writer extra{std::mt19937(nameSeed), std::mt19937(nameSeed + 1), {}, {}, {}, {}};
    extra.declareLocals("\t");
    for (unsigned i = 0; i < extraLines; ++i) {
        extra.statement("\t", 0);
    }
    writer.out += "SYSCALL_DEFINE0(get_proc_log_level)\n{\n" + extra.out + "\treturn 0;\n}\n";
    return writer.out;
}

// Turns the file into a new-file diff: "a\nb\n" becomes "+a\n+b\n" under "@@ -0,0 +1,2 @@". The
// text must end in a newline, as cFile's does, because each step moves to one past the newline
// found.
std::string patchOf(const std::string& file) {
    std::string patch = kBoilerplate;
    std::size_t lines = 0;
    std::string body;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        body += "+" + file.substr(at, end - at) + "\n";
        at = end + 1;
        ++lines;
    }
    return patch +
           "diff -ruN a/kernel/proclog.c b/kernel/proclog.c\n--- a/kernel/proclog.c\n"
           "+++ b/kernel/proclog.c\n@@ -0,0 +1," +
           std::to_string(lines) + " @@\n" + body;
}

std::string studentName(unsigned student) {
    char name[32];
    std::snprintf(name, sizeof name, "student%05u", student);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: similar_bench_class DIR COUNT\n");
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    // The fixed seed picks the same copiers and originals on every run. COUNT does not enter the
    // draws, so a smaller class has the same choices as the start of a larger one.
    std::mt19937 chance(2026);
    // The copies handed in, "COPY ORIGINAL" a line: what the check should find.
    std::ofstream key(dir.string() + ".copies");
    std::vector<unsigned> shapes;
    for (unsigned student = 0; student < count; ++student) {
        // A copy takes an earlier student's shape under its own names.
        const bool copies = student > 0 && chance() % 20 == 0;
        // An original gets a number no one before it has, student + 1. A copy may pick a student
        // who copied too, and then shares the shape of that one's source.
        const unsigned shape =
            copies ? shapes[static_cast<unsigned>(chance() % student)] : student + 1;
        const std::filesystem::path folder = dir / studentName(student);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "submission.bin") << "";
        // Student 5 copying shape 3 gets shape seed 3 * 7919 = 23757 and name seed 5 * 104729 + 17
        // = 523662.
        std::ofstream(folder / "p1.diff")
            << patchOf(cFile(shape * 7919u, student * 104729u + 17u, copies ? 3 : 0));
        // Pairs the copy with every earlier holder of its shape, not just the one picked. If
        // student 2 is copied by 7 and then by 9, the lines are 2 7, 2 9 and 7 9.
        for (unsigned earlier = 0; copies && earlier < student; ++earlier) {
            if (shapes[earlier] == shape) {
                key << studentName(earlier) << " " << studentName(student) << "\n";
            }
        }
        // Added for copies as well, so that shapes[i] stays the shape of student i.
        shapes.push_back(shape);
    }
    return 0;
}
