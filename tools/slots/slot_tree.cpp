/*
 * Makes a slot's source tree match the base's again by replacing just the entries that differ.
 * Files in the slot are hard links to the base's, so an untouched file has the base's inode
 * number, and comparing two listings finds the changes without reading contents. refreshSlot
 * empties a slot whose stamp is not the base's, then resetSlot lists the slot, has slotReset
 * compare the listings, and removes and links. Files in a slot must be replaced and never written
 * in place: a write would reach the base's file through the shared inode and leave the listing
 * unchanged.
 */
#include "slots/slot_tree.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace proclog {

namespace fs = std::filesystem;

namespace {

// The views point into `text`, which must outlive them. Empty lines are dropped.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

std::string_view pathOf(std::string_view line) {
    return line.substr(0, line.find('\t'));
}

// A file's bytes, or nothing when it cannot be read.
std::optional<std::string> contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Asks the input's state, not that of `content`: inserting an empty file's buffer sets the
    // fail bit on `content` alone, so an empty file gives an empty string and not nothing.
    return in ? std::optional(content.str()) : std::nullopt;
}

} // namespace

std::optional<std::string> treeListing(const fs::path& tree) {
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; it != end; it.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        const std::string path = it->path().lexically_relative(tree).generic_string();
        struct stat status {};
        // lstat describes a link itself, not its target, so a link put in place of a file shows a
        // different inode.
        if (lstat(it->path().c_str(), &status) != 0) {
            return std::nullopt;
        }
        if (S_ISDIR(status.st_mode)) {
            // Folders carry no inode number, as they cannot be shared by hard links and would
            // differ between base and slot.
            lines.push_back(path + "\td");
        } else {
            lines.push_back(path + "\tf " + std::to_string(status.st_ino));
        }
    }
    if (error) {
        return std::nullopt;
    }
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines) {
        listing += line + "\n";
    }
    return listing;
}

SlotReset slotReset(const std::string& baseListing, const std::string& slotListing) {
    const std::vector<std::string_view> base = linesOf(baseListing);
    const std::vector<std::string_view> slot = linesOf(slotListing);
    const std::set<std::string_view> inBase(base.begin(), base.end());
    const std::set<std::string_view> inSlot(slot.begin(), slot.end());
    SlotReset reset;
    for (const std::string_view line : slot) {
        if (!inBase.contains(line)) {
            // Whole lines are compared, so a replaced file is in both lists: with "a.c" at inode 7
            // in the base and 9 in the slot, "a.c" is removed and the line with 7 is added. The
            // added entries keep the full line because resetSlot needs the kind after the tab.
            reset.removed.emplace_back(pathOf(line));
        }
    }
    for (const std::string_view line : base) {
        if (!inSlot.contains(line)) {
            reset.added.emplace_back(line);
        }
    }
    // A folder's line ("PATH\td") sorts before its children's ("PATH/..."),
    // as a tab sorts before a slash: the listing's order creates parents first.
    return reset;
}

bool resetSlot(const fs::path& baseSrc, const std::string& baseListing, const fs::path& slotSrc,
               std::string& error) {
    const std::optional<std::string> slotListing = treeListing(slotSrc);
    if (!slotListing) {
        error = "cannot list the slot's tree " + slotSrc.string();
        return false;
    }
    const SlotReset reset = slotReset(baseListing, *slotListing);
    std::error_code failed;
    for (const std::string& path : reset.removed) {
        // Removals all come before additions, as a hard link cannot be made over an existing path.
        // A path that already went with its folder is no error here.
        fs::remove_all(slotSrc / path, failed);
        if (failed) {
            error = "cannot remove " + path + " from the slot: " + failed.message();
            return false;
        }
    }
    for (const std::string& line : reset.added) {
        const std::string path(pathOf(line));
        const bool folder = std::string_view(line).substr(path.size()) == "\td";
        if (folder) {
            fs::create_directories(slotSrc / path, failed);
        } else {
            // The link brings back the base's inode number, so the next listing matches again. It
            // needs base and slot on the same file system.
            fs::create_hard_link(baseSrc / path, slotSrc / path, failed);
        }
        if (failed) {
            error = "cannot bring " + path + " back into the slot: " + failed.message();
            return false;
        }
    }
    return true;
}

bool refreshSlot(const fs::path& base, const fs::path& slot, std::string& error) {
    const std::optional<std::string> ready = contentOf(base / "ready");
    const std::optional<std::string> listing = contentOf(base / "listing");
    if (!ready || !listing) {
        error = "the base " + base.string() + " has no ready stamp or listing";
        return false;
    }
    std::error_code failed;
    // A new slot has no stamp, which also differs from the base's, so it is set up the same way.
    // Emptying removes the old stamp as well.
    if (contentOf(slot / "ready") != ready) {
        fs::remove_all(slot, failed);
        if (!failed) {
            fs::create_directories(slot / "src", failed);
        }
        if (failed) {
            error = "cannot empty the slot " + slot.string() + ": " + failed.message();
            return false;
        }
    }
    // Runs for an emptied slot too: its listing is empty, so the base's whole tree is linked in.
    if (!resetSlot(base / "src", *listing, slot / "src", error)) {
        return false;
    }
    // Stamped last: a slot whose linking stopped halfway is emptied next time.
    fs::copy_file(base / "ready", slot / "ready", fs::copy_options::overwrite_existing, failed);
    if (failed) {
        error = "cannot stamp the slot " + slot.string() + ": " + failed.message();
        return false;
    }
    return true;
}

} // namespace proclog
