// The folder of feedback pages: the class overview and each student's page
// and text, written over the cores.
#include <filesystem>
#include <sstream>

#include "grade/class_reports.h"
#include "grade/output_file.h"

namespace proclog {

bool writeClassPages(const std::string& dir, const std::vector<GradeRow>& rows, unsigned workers,
                     const std::vector<OverviewColumn>& extraColumns, std::string& error) {
    std::error_code code;
    // A folder that already exists is no error, so a second run writes into the same place.
    std::filesystem::create_directories(dir, code);
    if (code) {
        error = "cannot make " + dir + ": " + code.message();
        return false;
    }
    std::vector<std::string> stems(rows.size());
    std::vector<std::string> pages(rows.size());
    // Names are settled before the threads start, so the files and the links in the overview come
    // from the same stems.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        stems[i] = pageFileStem(rows[i], i);
        pages[i] = stems[i] + ".html";
    }
    // No page goes to standard output; the stream only fills the signature.
    std::ostringstream unused;
    // Each row has its own error slot, so the threads never write to the same string and need no
    // lock.
    std::vector<std::string> errors(rows.size());
    forEachParallel(rows.size(), workers, [&](std::size_t i) {
        const std::string base = (std::filesystem::path(dir) / stems[i]).string();
        const std::string page = studentPageHtml(rows[i], "index.html");
        const std::string text = studentFeedbackText(rows[i]);
        // The text file is tried only once the page is written, so a page's error is not
        // overwritten.
        if (writeOutput(
                base + ".html", [&](std::ostream& s) { s << page; }, unused, errors[i])) {
            writeOutput(
                base + ".txt", [&](std::ostream& s) { s << text; }, unused, errors[i]);
        }
    });
    // The first failure in row order is reported, whichever thread failed first. Pages already
    // written stay in the folder.
    for (const std::string& failed : errors) {
        if (!failed.empty()) {
            error = failed;
            return false;
        }
    }
    // The overview comes last, so it is written only after every page it links to.
    const std::string index = classIndexHtml(rows, pages, extraColumns);
    return writeOutput((std::filesystem::path(dir) / "index.html").string(),
                       [&](std::ostream& s) { s << index; }, unused, error);
}

} // namespace proclog
