/*
 * Grades submission folders in parallel and writes the rows as CSV, a text table or JSON. gradeAll
 * lists and sorts the folders; worker threads then take one index after another and fill that row
 * through gradeFolder, while the calling thread reports progress until all are done. gradeFolder
 * opens a submission, reads its transcript, checks it and turns failures into the row's error
 * text. All three writers keep a submission that did not open apart from one that is inconsistent.
 */
#include "grade/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <mutex>
#include <string_view>
#include <thread>

#include "grade/check.h"
#include "grade/open_submission.h"
#include "grade/text_escape.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> patchOf(const fs::path& folder) {
    for (const fs::path& candidate : {folder / "PATCH_HERE" / "p1.diff", folder / "p1.diff"}) {
        // With an error_code, exists does not throw: a path that cannot be examined counts as
        // missing and the next one is tried.
        std::error_code ignored;
        if (fs::exists(candidate, ignored)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Folder names and error texts come from the submitters: a cell that a
// spreadsheet would take for a formula is kept as text by a leading quote.
std::string csvField(const std::string& text) {
    // The leading quote goes on before the CSV quoting, so both can apply: =1,"a" becomes '=1,"a"
    // and is written as "'=1,""a""".
    const bool formulaLike =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    const std::string cell = formulaLike ? "'" + text : text;
    if (cell.find_first_of(",\"\n\r") == std::string::npos) {
        return cell;
    }
    std::string quotedText = "\"";
    for (const char c : cell) {
        quotedText += c;
        if (c == '"') {
            quotedText += '"';
        }
    }
    return quotedText + "\"";
}

std::string sumText(const std::optional<Tally>& tally) {
    // A missing tally gives an empty cell, which cannot be mistaken for a sum of 0.
    return tally ? std::to_string(tally->sum) : "";
}

std::string countText(const std::optional<Tally>& tally) {
    return tally ? std::to_string(tally->count) : "";
}

std::string consistentText(const GradeRow& row) {
    // The empty cell is a third answer: a submission that did not open has no verdict.
    if (!row.opened) {
        return "";
    }
    return row.consistent ? "yes" : "no";
}

} // namespace

GradeRow gradeFolder(const fs::path& folder, const SubmissionIv& iv) {
    GradeRow row;
    row.name = folder.filename().string();
    // gradeAll runs this on worker threads, where an exception leaving the thread's function would
    // end the whole program.
    try {
        const std::optional<fs::path> patch = patchOf(folder);
        if (!patch) {
            row.error = "no patch (PATCH_HERE/p1.diff or p1.diff)";
            return row;
        }
        const OpenedSubmission opened =
            openSubmissionFile((folder / "submission.bin").string(), patch->string(), iv);
        if (!opened.opened) {
            row.error = opened.error;
            return row;
        }
        row.opened = true;
        const Transcript transcript = readTranscript(opened.transcript);
        const CheckResult result = checkTranscript(transcript);
        row.consistent = result.consistent();
        for (const Side side : kSides) {
            // checkTranscript recomputes nothing after a structure error; the row then shows what
            // the transcript claims.
            row.tallies[side] =
                result.recomputed[side] ? result.recomputed[side] : transcript.claimed[side];
        }
        if (!result.consistent()) {
            // checkTranscript lists problems of records before those of tallies, so a wrong tally
            // is named here only when no record was at fault.
            const Problem& first = result.problems.front();
            row.error = "line " + std::to_string(first.line) + ": " + first.reason;
        }
    } catch (const std::exception& error) {
        // One folder never stops the batch, whatever it holds.
        row.opened = false;
        row.error = error.what();
    }
    return row;
}

bool gradeAll(const fs::path& dir, const SubmissionIv& iv, unsigned workers,
              const std::function<void(std::size_t, std::size_t)>& progress,
              std::vector<GradeRow>& rows, std::string& error) {
    std::vector<fs::path> folders;
    std::error_code code;
    fs::directory_iterator entries(dir, code);
    if (code) {
        error = "cannot list " + dir.string() + ": " + code.message();
        return false;
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        if (entry.is_directory(ignored)) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());

    // The rows get their full number before any thread starts. Each worker then writes only to its
    // own element, which needs no lock as long as the vector is not resized.
    rows.assign(folders.size(), GradeRow{});
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&] {
        // The atomic increment hands out each index once; a worker stops at the first one past the
        // end.
        for (std::size_t i = next++; i < folders.size(); i = next++) {
            rows[i] = gradeFolder(folders[i], iv);
            if (++done == folders.size()) {
                // The waiting thread holds the mutex from its test of `done` until it sleeps.
                // Taking it here keeps the notice from falling in between, where it would be
                // missed until the timeout.
                const std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    };
    // No workers becomes 1, and 8 workers for 3 folders become 3. The inner max keeps the upper
    // bound at 1 for an empty list, as clamp needs bounds in order.
    const std::size_t threadCount =
        std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(folders.size(), 1));
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back(work);
    }
    {
        std::unique_lock lock(mutex);
        // Wakes at least about every 100 ms to report, or at once when the last row is done. With
        // no folders the loop is skipped.
        while (done < folders.size()) {
            if (progress) {
                progress(done, folders.size());
            }
            finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return done == folders.size(); });
        }
    }
    // The workers use this function's local variables, and the last one may still be notifying
    // when the loop above ends, so all have to finish before the return.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The loop can end without having reported the full count, so it is reported here.
    if (progress) {
        progress(folders.size(), folders.size());
    }
    return true;
}

void writeRowsCsv(const std::vector<GradeRow>& rows, std::ostream& out) {
    out << "name,library_sum,library_count,harness_sum,harness_count,consistent,error\n";
    for (const GradeRow& row : rows) {
        // Only name and error go through csvField. Sums are written bare, so a negative one stays
        // a number and gets no leading quote.
        out << csvField(row.name) << "," << sumText(row.tallies[kLibrary]) << ","
            << countText(row.tallies[kLibrary]) << "," << sumText(row.tallies[kHarness]) << ","
            << countText(row.tallies[kHarness]) << "," << consistentText(row) << ","
            << csvField(row.error) << "\n";
    }
}

void writeRowsTable(const std::vector<GradeRow>& rows, std::ostream& out) {
    std::size_t nameWidth = 4;
    for (const GradeRow& row : rows) {
        // Measures the name escaped as it is printed below. The column is at least as wide as its
        // heading, 4, and at most 43.
        nameWidth = std::max(nameWidth, std::min<std::size_t>(escaped(row.name, 40).size(), 43));
    }
    out << std::left << std::setw(static_cast<int>(nameWidth)) << "name" << std::right
        << "   library    harness  consistent   (sum/count)\n";
    for (const GradeRow& row : rows) {
        const auto tally = [](const std::optional<Tally>& t) {
            return t ? std::to_string(t->sum) + "/" + std::to_string(t->count) : "-";
        };
        // setw holds for one output only, so each cell sets its own. The widths 10, 11 and 12 are
        // those of "library", "harness" and "consistent" with the spaces before them in the
        // heading.
        out << std::left << std::setw(static_cast<int>(nameWidth)) << escaped(row.name, 40)
            << std::right << std::setw(10) << tally(row.tallies[kLibrary]) << std::setw(11)
            << tally(row.tallies[kHarness]) << std::setw(12)
            << (row.opened ? consistentText(row) : "unopened");
        if (!row.error.empty()) {
            out << "  " << escaped(row.error, 200, false);
        }
        out << "\n";
    }
}

nlohmann::json rowsJson(const std::vector<GradeRow>& rows) {
    nlohmann::json document = nlohmann::json::array();
    for (const GradeRow& row : rows) {
        nlohmann::json entry = {{"name", row.name}, {"opened", row.opened}};
        for (const Side side : kSides) {
            const std::string key(sideName(side));
            // Each side's key is present in every entry, with null for a missing tally, so readers
            // need not test for the key.
            entry[key] = row.tallies[side] ? nlohmann::json{{"sum", row.tallies[side]->sum},
                                                            {"count", row.tallies[side]->count}}
                                           : nlohmann::json(nullptr);
        }
        // Null when the submission did not open, since false would claim that it was checked.
        entry["consistent"] = row.opened ? nlohmann::json(row.consistent) : nullptr;
        entry["error"] = row.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(row.error);
        document.push_back(std::move(entry));
    }
    return document;
}

} // namespace proclog
