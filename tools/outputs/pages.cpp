// The folder of feedback pages: the class overview and each student's page
// and text, written over the cores.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/output_file.h"
#include "base/parallel.h"
#include "outputs/feedback_text.h"
#include "outputs/html.h"
#include "outputs/pages.h"

namespace proclog {

namespace {

// Every file made in one folder waits for that folder's lock, so more
// threads than this only queue on it.
constexpr unsigned kPageWriters = 4;

bool writeWhole(const std::string& path, const std::string& content, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Renders and writes the pages into `folder`, each page written as soon as
// it is rendered so that a class's pages are never all in memory. A folder
// made for this run is filled in place (it only becomes the grader's folder
// when whole); into a folder of older pages, each file replaces its namesake
// whole.
bool writePageFiles(const std::string& folder, bool inPlace, const std::vector<GradeRow>& rows,
                    const std::vector<std::string>& stems, const std::string& index,
                    unsigned writers, std::string& error) {
    std::ostringstream unused;
    std::vector<std::string> errors(stems.size());
    const auto write = [&](const std::string& path, const std::string& content, std::string& e) {
        return inPlace ? writeWhole(path, content, e)
                       : writeOutput(
                             path, [&](std::ostream& s) { s << content; }, unused, e);
    };
    forEachParallel(stems.size(), writers, [&](std::size_t i) {
        const std::string base = (std::filesystem::path(folder) / stems[i]).string();
        if (write(base + ".html", studentPageHtml(rows[i]), errors[i])) {
            write(base + ".txt", studentFeedbackText(rows[i]), errors[i]);
        }
    });
    for (const std::string& failed : errors) {
        if (!failed.empty()) {
            error = failed;
            return false;
        }
    }
    return write((std::filesystem::path(folder) / "index.html").string(), index, error);
}

} // namespace

bool writeClassPages(const std::string& dir, const std::vector<GradeRow>& rows, unsigned workers,
                     const std::vector<OverviewColumn>& extraColumns, std::string& error) {
    std::vector<std::string> stems(rows.size());
    std::vector<std::string> pages(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        stems[i] = pageFileStem(rows[i], i);
        pages[i] = stems[i] + ".html";
    }
    return writeFolder(
        dir,
        [&](const std::string& folder, bool fresh, std::string& failed) {
            return writePageFiles(folder, fresh, rows, stems,
                                  classIndexHtml(rows, pages, extraColumns),
                                  std::min(workers, kPageWriters), failed);
        },
        error);
}

} // namespace proclog
