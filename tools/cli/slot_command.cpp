/*
 * Runs one internal step of a kernel build per invocation: parsing fills one shared SlotOptions,
 * runSlot finds the subcommand that was parsed, and its handler calls the slot library and turns
 * the result into output lines and an exit status. Answers go to `out` and messages to `err`, so a
 * script can read the output as data. The actions also feed one another through files: what
 * `changes` prints is the format `table` and `drop-objects` read, and the objects `drop-objects`
 * prints are what `check-build` takes as --objects.
 */
#include "cli/slot_command.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bounded_file.h"
#include "cli/exit_status.h"
#include "patch/patch_reader.h"
#include "slots/base_manifest.h"
#include "slots/slot_plan.h"
#include "slots/slot_tree.h"
#include "text/text_escape.h"
#include "verify/inputs.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// The manifest's statuses: holds, objects alone differ (built again to
// mend), anything else differs or there is no manifest.
constexpr int kManifestMendable = 1;
// Leaves out 2, which the help below gives to a file that could not be read or written.
constexpr int kManifestBroken = 3;

constexpr const char* kSlotHelp =
    "Exit status (each action says more): 0 done, 1 the answer is no (a fault, a difference),\n"
    "2 a file could not be read or written, 64 usage error.";

// The folders of the base's manifest.
const std::vector<std::string> kManifestFolders = {"src", "obj", "pristine"};

// One struct serves all the actions: only the options of the parsed action are filled, the rest
// keep their defaults. The parser holds references to these fields, so an object must stay at its
// address from addActions until the line is parsed.
struct SlotOptions {
    std::string base, tree, paths, changes, slot, obj, folder, table, patch, map, objects;
    std::string image = "vmlinux", progressName;
    bool clean = false;
    // hardware_concurrency may return 0 when the count is unknown; the floor keeps at least one
    // thread.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

// Non-owning pointers: the CLI::App the actions were added to owns them, so they are valid only
// while it lives. A new action needs a member here, its registration in addActions and a branch in
// runSlot.
struct SlotActions {
    CLI::App *listing, *reset, *keepPristine, *stage, *checkStage, *changes, *table, *sameGenerated,
        *dropObjects, *checkBuild, *writeManifest, *checkManifest;
};

// Reads the whole file in one go. An empty file counts as read and gives empty text: inserting no
// characters sets the fail bit of `content`, while the test looks at `file`, which fails when it
// cannot be opened.
bool readText(const std::string& path, std::string& text, std::ostream& err) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file) {
        err << "proclog-grade: slot: cannot read " << escaped(path) << "\n";
        return false;
    }
    text = content.str();
    return true;
}

// Appends to `lines` without clearing it and drops empty lines, so "a\n\nb" adds a and b, and a
// missing newline at the end makes no difference.
bool readLines(const std::string& path, std::vector<std::string>& lines, std::ostream& err) {
    std::string text;
    if (!readText(path, text, err)) {
        return false;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return true;
}

// Writes beside the target and then renames over it, so a reader finds the old file or the
// complete new one, never half of it. The temporary name is in the same folder, which keeps the
// rename within one file system. The inner block closes the stream before the rename.
bool writeText(const fs::path& path, const std::string& text, std::ostream& err) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushed by hand, because an error that shows only when the buffer is written, such as a
        // full disk, would be lost in the destructor.
        if (!file.flush()) {
            err << "proclog-grade: slot: cannot write " << escaped(part.string()) << "\n";
            return false;
        }
    }
    std::error_code error;
    fs::rename(part, path, error);
    if (error) {
        err << "proclog-grade: slot: cannot write " << escaped(path.string()) << "\n";
        return false;
    }
    return true;
}

// The base and the patch's paths the stage's actions read; nothing when
// either cannot be read.
std::optional<std::pair<SlotBase, std::vector<std::string>>>
baseAndPaths(const SlotOptions& options, std::ostream& err) {
    std::optional<SlotBase> base = readSlotBase(options.base);
    if (!base) {
        err << "proclog-grade: slot: no reference.paths in the base " << escaped(options.base)
            << "\n";
        return std::nullopt;
    }
    std::vector<std::string> paths;
    if (!readLines(options.paths, paths, err)) {
        return std::nullopt;
    }
    return std::pair{std::move(*base), std::move(paths)};
}

// Parses the lines `changes` prints, splitting each at its first tab: "fs/a.c<TAB>/t/fs/a.c"
// becomes the path fs/a.c and the file /t/fs/a.c. An empty second part means that no file is
// wanted at the path, and a line without a tab is read the same way.
bool readChanges(const std::string& path, std::vector<SlotChange>& changes, std::ostream& err) {
    std::vector<std::string> lines;
    if (!readLines(path, lines, err)) {
        return false;
    }
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        changes.push_back(tab == std::string::npos
                              ? SlotChange{line, ""}
                              : SlotChange{line.substr(0, tab), line.substr(tab + 1)});
    }
    return true;
}

// Lines every few seconds while a long check runs: no caller sits silent.
std::function<void(std::size_t, std::size_t)> progressLines(const std::string& name,
                                                            std::ostream& err) {
    // Without a name no progress is wanted, and the caller gets an empty std::function.
    if (name.empty()) {
        return nullptr;
    }
    // Held by shared_ptr because a std::function may be copied: all copies then share one time and
    // keep one pace between them.
    auto last =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // The name is copied, but the stream is captured by reference, so the function must not
    // outlive `err`.
    return [name, last, &err](std::size_t done, std::size_t total) {
        const auto now = std::chrono::steady_clock::now();
        // The first line comes four seconds after the function was made at the earliest, so a
        // short check prints none, and the final count is never reported.
        if (done < total && now - *last >= std::chrono::seconds(4)) {
            *last = now;
            err << name << ":     " << done << " of " << total << " files checked\n" << std::flush;
        }
    };
}

int listing(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    const std::optional<std::string> listed = treeListing(options.tree);
    if (!listed) {
        err << "proclog-grade: slot: cannot list " << escaped(options.tree) << "\n";
        return kGradeCannotOpen;
    }
    out << *listed;
    // Output may sit in the buffer until now; testing the flush turns a listing that could not be
    // written into a failure status instead of a short listing with status 0.
    return out.flush() ? kGradeConsistent : kGradeCannotOpen;
}

int reset(const SlotOptions& options, std::ostream& err) {
    std::string error;
    if (!refreshSlot(options.base, options.slot, error)) {
        err << "proclog-grade: slot: " << error << "\n";
        return kGradeCannotOpen;
    }
    return kGradeConsistent;
}

int keepPristineFiles(const SlotOptions& options, std::ostream& err) {
    const std::optional<SlotBase> base = readSlotBase(options.base);
    std::string error;
    // Without a base keepPristine is not run and `error` stays empty, which is why the message
    // below is chosen by `base`.
    if (!base || !keepPristine(*base, error)) {
        err << "proclog-grade: slot: "
            << (base ? error : "no reference.paths in the base " + escaped(options.base)) << "\n";
        return kGradeCannotOpen;
    }
    return kGradeConsistent;
}

int stage(const SlotOptions& options, std::ostream& err) {
    const auto read = baseAndPaths(options, err);
    if (!read) {
        return kGradeCannotOpen;
    }
    const auto& [base, paths] = *read;
    std::string error;
    if (!stagePristine(base, paths, options.tree, error)) {
        err << "proclog-grade: slot: " << error << "\n";
        return kGradeCannotOpen;
    }
    return kGradeConsistent;
}

// Keeps two kinds of bad news apart: a stage that cannot be used is the answer, printed on `out`
// with status 1, while inputs that cannot be read are a message on `err` with status 2.
int checkStage(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    const auto read = baseAndPaths(options, err);
    if (!read) {
        return kGradeCannotOpen;
    }
    const auto& [base, paths] = *read;
    if (const std::optional<std::string> fault = stageFault(base, paths, options.tree)) {
        out << *fault << "\n";
        return kGradeInconsistent;
    }
    return kGradeConsistent;
}

// Differences are not a "no" here: the status is 0 with or without lines, so the caller has to
// look at the output. A change with an empty `want` still prints its tab, and readChanges gets the
// same pair back.
int changes(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    const auto read = baseAndPaths(options, err);
    if (!read) {
        return kGradeCannotOpen;
    }
    const auto& [base, paths] = *read;
    for (const SlotChange& change : slotChanges(base, paths, options.tree)) {
        out << change.path << "\t" << change.want << "\n";
    }
    return out.flush() ? kGradeConsistent : kGradeCannotOpen;
}

int table(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<SlotChange> changed;
    if (!readChanges(options.changes, changed, err)) {
        return kGradeCannotOpen;
    }
    const std::optional<std::string> file = changedTable(changed, options.table);
    // Table not replaced: nothing is printed and the status is still 0, so the empty output is the
    // answer.
    if (!file) {
        return kGradeConsistent;
    }
    const std::optional<std::string> digest = fileDigest(*file);
    if (!digest) {
        err << "proclog-grade: slot: cannot read " << escaped(*file) << "\n";
        return kGradeCannotOpen;
    }
    out << *digest << "\t" << *file << "\n";
    return out.flush() ? kGradeConsistent : kGradeCannotOpen;
}

// Splits the objects the changes touch into two lists: those in `removed` are deleted here, so
// that make has to build them again, and those in `checked` are printed for check-build to look at
// after the build.
int dropObjects(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<SlotChange> changed;
    if (!readChanges(options.changes, changed, err)) {
        return kGradeCannotOpen;
    }
    const StaleObjects stale = staleObjects(changed, options.obj);
    for (const std::string& object : stale.removed) {
        std::error_code error;
        // An object that is already gone is no error for fs::remove, so the action can be repeated
        // after it stopped half way. The first real failure ends it before any object is printed.
        fs::remove(fs::path(options.obj) / object, error);
        if (error) {
            err << "proclog-grade: slot: cannot remove " << escaped(object) << "\n";
            return kGradeCannotOpen;
        }
    }
    for (const std::string& object : stale.checked) {
        out << object << "\n";
    }
    return out.flush() ? kGradeConsistent : kGradeCannotOpen;
}

// Gathers what missingFromBuild compares: the system calls the patch defines, the text of
// System.map, the objects to check and the image in the object tree. Each line it returns is
// printed as a reason.
int checkBuild(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    std::string patch;
    std::string error;
    // The patch is read with an upper bound, so a huge file ends in an error instead of filling
    // memory.
    if (!readBoundedFile(options.patch, kMaxPatchBytes, patch, error)) {
        err << "proclog-grade: slot: " << escaped(options.patch) << ": " << error << "\n";
        return kGradeCannotOpen;
    }
    std::string map;
    std::vector<std::string> checked;
    // With --clean there is no list from drop-objects, so `checked` stays empty and --objects is
    // not read. Without --clean the list is needed, although the parser does not insist on it.
    if (!readText(options.map, map, err) ||
        (!options.clean && !readLines(options.objects, checked, err))) {
        return kGradeCannotOpen;
    }
    const std::vector<std::string> missing = missingFromBuild(
        definedSyscalls(parsePatch(patch)), map, checked, options.obj, options.image);
    // The lines are printed from clean as well, where the status stays 0, so the reasons are not
    // lost.
    for (const std::string& line : missing) {
        out << line << "\n";
    }
    out.flush();
    // From clean, a missing call is the patch's own doing (its file is not
    // built) and the VM shows it; on the fast path it may be a stale tree.
    return missing.empty() || options.clean ? kGradeConsistent : kGradeInconsistent;
}

int writeManifest(const SlotOptions& options, std::ostream& err) {
    const std::optional<std::string> manifest =
        baseManifest(options.base, kManifestFolders, options.jobs);
    if (!manifest) {
        err << "proclog-grade: slot: cannot read the base " << escaped(options.base) << "\n";
        return kGradeCannotOpen;
    }
    // The manifest lies beside the folders it covers, not inside one of them, so writing it does
    // not change what it records.
    return writeText(fs::path(options.base) / "manifest", *manifest, err) ? kGradeConsistent
                                                                          : kGradeCannotOpen;
}

// Hashes the base again and compares the result with the stored manifest. A missing manifest and a
// base that cannot be read both give 3 without any path printed, so status 3 with empty output
// means there was nothing to compare.
int checkManifest(const SlotOptions& options, std::ostream& out, std::ostream& err) {
    std::string expected;
    std::ifstream file(fs::path(options.base) / "manifest", std::ios::binary);
    // Tested before the hashing, so a base without a manifest is answered at once.
    if (!file) {
        return kManifestBroken;
    }
    std::ostringstream content;
    content << file.rdbuf();
    expected = content.str();
    // Said at once, since progressLines stays silent for its first seconds.
    if (!options.progressName.empty()) {
        err << options.progressName << ": checking the base against its manifest\n" << std::flush;
    }
    const std::optional<std::string> actual = baseManifest(
        options.base, kManifestFolders, options.jobs, progressLines(options.progressName, err));
    if (!actual) {
        return kManifestBroken;
    }
    const std::vector<std::string> damaged = manifestDifferences(expected, *actual);
    for (const std::string& path : damaged) {
        out << path << "\n";
    }
    out.flush();
    // Tested first, so that mendableByBuilding is only asked about real differences. Damaged
    // objects alone then give 1, and a single damaged path of another kind turns the answer into
    // 3.
    if (damaged.empty()) {
        return kGradeConsistent;
    }
    return mendableByBuilding(damaged) ? kManifestMendable : kManifestBroken;
}

CLI::App* action(CLI::App& slot, const std::string& name, const std::string& what) {
    CLI::App* command = slot.add_subcommand(name, what);
    // An empty group name hides the subcommand from CLI11's help listing; it can still be called.
    command->group("");
    return command;
}

// Positional arguments are filled in the order they were added, so this call comes before the
// action's other positionals: `reset BASE SLOT`.
void addBase(CLI::App* command, SlotOptions& options) {
    command->add_option("base", options.base, "The base (BASE/src, BASE/pristine, ...)")
        ->type_name("BASE")
        ->required();
}

// Registers the actions and binds their arguments to `options`. Nothing is read here: the fields
// get their values when the app parses the line.
SlotActions addActions(CLI::App& slot, SlotOptions& options) {
    SlotActions actions{};
    actions.listing = action(slot, "listing", "Print a tree's listing: paths, kinds, inodes");
    actions.listing->add_option("tree", options.tree, "The tree")->type_name("TREE")->required();

    actions.reset = action(slot, "reset",
                           "Make SLOT/src the base's tree again (by BASE/listing; afresh when "
                           "SLOT/ready is not BASE/ready)");
    addBase(actions.reset, options);
    actions.reset->add_option("slot", options.slot, "The slot's folder")
        ->type_name("SLOT")
        ->required();

    actions.keepPristine =
        action(slot, "keep-pristine",
               "Copy BASE/src's file of each path of BASE/reference.paths into BASE/pristine");
    addBase(actions.keepPristine, options);

    // These three actions take the same BASE PATHS TREE, so they are registered from one table.
    // The pointer to member says which field of `actions` receives each command.
    for (auto [member, name, what] :
         {std::tuple{&SlotActions::stage, "stage",
                     "Put plain Linux's files of the paths into TREE"},
          std::tuple{&SlotActions::checkStage, "check-stage",
                     "Print why TREE cannot replace the base's files (status 1), if it cannot"},
          std::tuple{&SlotActions::changes, "changes",
                     "Print PATH<TAB>FILE for each path whose file differs from the base's "
                     "(FILE empty: none)"}}) {
        CLI::App* command = action(slot, name, what);
        addBase(command, options);
        command->add_option("paths", options.paths, "The patch's paths, one a line")
            ->type_name("PATHS")
            ->required();
        command->add_option("tree", options.tree, "The tree the patch made")
            ->type_name("TREE")
            ->required();
        actions.*member = command;
    }

    actions.table = action(slot, "table",
                           "Print DIGEST<TAB>FILE when the changes replace TABLE_PATH (its base)");
    actions.table->add_option("changes", options.changes, "The changes")->required();
    actions.table->add_option("table", options.table, "The table's path in the tree")->required();

    actions.sameGenerated = action(slot, "same-generated",
                                   "Status 0 when FOLDER's files of BASE_OBJ are OBJ's, else 1");
    // Stored in `base` although it names an object tree here; a run carries out one action, so the
    // two uses do not meet.
    actions.sameGenerated->add_option("base-obj", options.base, "The base's objects")->required();
    actions.sameGenerated->add_option("obj", options.obj, "The other objects")->required();
    actions.sameGenerated->add_option("folder", options.folder, "The folder compared")->required();

    actions.dropObjects = action(
        slot, "drop-objects",
        "Remove the changed C and assembly files' objects; print those to check after the build");
    actions.dropObjects->add_option("changes", options.changes, "The changes")->required();
    actions.dropObjects->add_option("obj", options.obj, "The object tree")->required();

    actions.checkBuild =
        action(slot, "check-build",
               "Print why the kernel does not carry the patch (status 1 on the fast path)");
    actions.checkBuild->add_option("--patch", options.patch, "The patch")->required();
    actions.checkBuild->add_option("--map", options.map, "The kernel's System.map")->required();
    actions.checkBuild->add_option("--obj", options.obj, "The object tree")->required();
    actions.checkBuild->add_option("--objects", options.objects,
                                   "The objects drop-objects printed");
    actions.checkBuild->add_option("--image", options.image, "The image's name in OBJ");
    actions.checkBuild->add_flag("--clean", options.clean, "Built from an empty object tree");

    actions.writeManifest = action(slot, "write-manifest",
                                   "Write BASE/manifest: every file of the base with its digest");
    addBase(actions.writeManifest, options);
    actions.checkManifest = action(
        slot, "check-manifest",
        "Print the base's paths that differ from BASE/manifest: status 0 none, 1 objects alone "
        "(build them again), 3 others or no manifest");
    addBase(actions.checkManifest, options);
    actions.checkManifest->add_option("--progress", options.progressName,
                                      "Show progress on standard error under this name");
    // Only the actions that hash take --jobs. The check refuses 0, so the thread count stays at
    // least one.
    for (CLI::App* command : {actions.writeManifest, actions.checkManifest}) {
        command->add_option("--jobs", options.jobs, "Threads that hash")
            ->check(CLI::PositiveNumber);
    }
    return actions;
}

// Asks the actions one after another which of them was parsed. The order does not matter, as the
// command demands exactly one subcommand.
int runSlot(const SlotActions& actions, const SlotOptions& options, std::ostream& out,
            std::ostream& err) {
    if (actions.listing->parsed()) {
        return listing(options, out, err);
    }
    if (actions.reset->parsed()) {
        return reset(options, err);
    }
    if (actions.keepPristine->parsed()) {
        return keepPristineFiles(options, err);
    }
    if (actions.stage->parsed()) {
        return stage(options, err);
    }
    if (actions.checkStage->parsed()) {
        return checkStage(options, out, err);
    }
    if (actions.changes->parsed()) {
        return changes(options, out, err);
    }
    if (actions.table->parsed()) {
        return table(options, out, err);
    }
    if (actions.sameGenerated->parsed()) {
        // The status is the whole answer: this action prints nothing.
        return sameGeneratedFiles(options.base, options.obj, options.folder) ? kGradeConsistent
                                                                             : kGradeInconsistent;
    }
    if (actions.dropObjects->parsed()) {
        return dropObjects(options, out, err);
    }
    if (actions.checkBuild->parsed()) {
        return checkBuild(options, out, err);
    }
    if (actions.writeManifest->parsed()) {
        return writeManifest(options, err);
    }
    if (actions.checkManifest->parsed()) {
        return checkManifest(options, out, err);
    }
    // A fallback: a line without an action is already refused while parsing, by
    // require_subcommand(1).
    return kGradeUsage;
}

} // namespace

Subcommand addSlotCommand(CLI::App& app) {
    // On the heap and shared with the returned function: the parser writes into these options
    // after this function has returned, and `run` reads them later still.
    auto options = std::make_shared<SlotOptions>();
    CLI::App* command = app.add_subcommand(
        "slot", "Internal: the decisions of verify's kernel builds, for its scripts");
    command->group(""); // the scripts' own
    command->require_subcommand(1);
    command->footer(kSlotHelp);
    auto actions = std::make_shared<SlotActions>(addActions(*command, *options));
    return {command, [options, actions](std::ostream& out, std::ostream& err) {
                return runSlot(*actions, *options, out, err);
            }};
}

} // namespace proclog
